#include "platform/facebook/TokenSigner.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>
#include <utility>

#include <boost/json.hpp>

#include "platform/facebook/Base64Url.h"

namespace nectar::fb {
namespace {

constexpr std::string_view kPrefix = "NS1.";
constexpr std::size_t kMaxTokenLength = 2048;
constexpr std::size_t kMaxUserIdLength = 256;
constexpr unsigned kMacLength = 32;

}  // namespace

TokenSigner::TokenSigner(std::string secret) : secret_(std::move(secret)) {
  if (secret_.empty()) throw std::invalid_argument("the token secret must not be empty");
}

std::string TokenSigner::Mac(std::string_view signedPart) const {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (!HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
            reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size(), mac, &length) ||
      length != kMacLength)
    return {};
  return std::string(reinterpret_cast<const char*>(mac), length);
}

std::string TokenSigner::Sign(std::string_view userId, std::int64_t expiresAt) const {
  boost::json::object payload;
  payload["uid"] = userId;
  payload["exp"] = expiresAt;
  std::string signedPart = std::string(kPrefix) + Base64UrlEncode(boost::json::serialize(payload));
  return signedPart + "." + Base64UrlEncode(Mac(signedPart));
}

std::optional<std::string> TokenSigner::Verify(std::string_view token, std::int64_t now) const {
  if (token.size() > kMaxTokenLength || !token.starts_with(kPrefix)) return std::nullopt;
  auto dot = token.rfind('.');
  if (dot < kPrefix.size()) return std::nullopt;
  std::string_view signedPart = token.substr(0, dot);
  std::string_view payloadText = signedPart.substr(kPrefix.size());
  if (payloadText.find('.') != std::string_view::npos) return std::nullopt;

  auto mac = Base64UrlDecode(token.substr(dot + 1));
  std::string expected = Mac(signedPart);
  if (!mac || mac->size() != kMacLength || expected.size() != kMacLength ||
      CRYPTO_memcmp(mac->data(), expected.data(), kMacLength) != 0)
    return std::nullopt;

  auto payloadJson = Base64UrlDecode(payloadText);
  if (!payloadJson) return std::nullopt;
  boost::system::error_code ec;
  boost::json::value payload = boost::json::parse(*payloadJson, ec);
  if (ec || !payload.is_object()) return std::nullopt;
  const auto& object = payload.get_object();
  const auto* uid = object.if_contains("uid");
  const auto* exp = object.if_contains("exp");
  if (object.size() != 2 || !uid || !exp || !uid->is_string() || !exp->is_int64()) return std::nullopt;
  const auto& id = uid->get_string();
  if (id.empty() || id.size() > kMaxUserIdLength || exp->get_int64() <= now) return std::nullopt;
  return std::string(id);
}

}  // namespace nectar::fb
