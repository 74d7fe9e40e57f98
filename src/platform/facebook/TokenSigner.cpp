/*
 * Signs and checks user tokens with HMAC-SHA256. The constructor keys one MAC context, and each
 * Mac call works on a duplicate of it, so the const methods share no changing state. Sign builds
 * the prefix and payload and appends their MAC; Read undoes this, checking the MAC before it
 * parses the payload, and Verify adds the expiry test to Read.
 */
#include "platform/facebook/TokenSigner.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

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

std::shared_ptr<const EVP_MAC_CTX> KeyedHmac(const std::string& secret) {
  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> hmac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), &EVP_MAC_free);
  if (!hmac) throw std::runtime_error("HMAC is not available");
  // The context holds its own reference to the algorithm, so `hmac` may be freed on return.
  std::shared_ptr<EVP_MAC_CTX> context(EVP_MAC_CTX_new(hmac.get()), &EVP_MAC_CTX_free);
  // A writable array because the OSSL_PARAM constructor takes a non-const char pointer; the length
  // 0 passed with it makes OpenSSL measure the string.
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  if (!context ||
      !EVP_MAC_init(context.get(), reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), params))
    throw std::runtime_error("HMAC-SHA256 cannot be keyed");
  return context;
}

}  // namespace

TokenSigner::TokenSigner(std::string secret) : secret_(std::move(secret)) {
  if (secret_.empty()) throw std::invalid_argument("the token secret must not be empty");
  keyed_ = KeyedHmac(secret_);
}

// Returns the 32 raw MAC bytes, or an empty string when OpenSSL fails, which Read detects by
// length.
std::string TokenSigner::Mac(std::string_view signedPart) const {
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> context(EVP_MAC_CTX_dup(keyed_.get()), &EVP_MAC_CTX_free);
  unsigned char mac[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  if (!context ||
      !EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size()) ||
      !EVP_MAC_final(context.get(), mac, &length, sizeof mac) || length != kMacLength)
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
  auto claims = Read(token);
  // The expiry second itself is too late: a token with exp 1000 passes at 999 and is refused at
  // 1000.
  if (!claims || claims->expiresAt <= now) return std::nullopt;
  return std::move(claims->userId);
}

std::optional<TokenSigner::Claims> TokenSigner::Read(std::string_view token) const {
  if (token.size() > kMaxTokenLength || !token.starts_with(kPrefix)) return std::nullopt;
  auto dot = token.rfind('.');
  // With one dot only, as in "NS1.abc", rfind lands on the prefix's own dot at index 3, below the
  // prefix length 4.
  if (dot < kPrefix.size()) return std::nullopt;
  std::string_view signedPart = token.substr(0, dot);
  std::string_view payloadText = signedPart.substr(kPrefix.size());
  if (payloadText.find('.') != std::string_view::npos) return std::nullopt;

  auto mac = Base64UrlDecode(token.substr(dot + 1));
  std::string expected = Mac(signedPart);
  // Both lengths are checked first so that the comparison stays within 32 bytes. CRYPTO_memcmp
  // takes the same time wherever the bytes differ.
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
  // Exactly these two members are accepted; a fractional exp, or one beyond the int64 range,
  // parses as another kind and is refused.
  if (object.size() != 2 || !uid || !exp || !uid->is_string() || !exp->is_int64()) return std::nullopt;
  const auto& id = uid->get_string();
  if (id.empty() || id.size() > kMaxUserIdLength) return std::nullopt;
  return Claims{std::string(id), exp->get_int64()};
}

}  // namespace nectar::fb
