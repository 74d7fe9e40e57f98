#include "gameserver/identity/TokenDigest.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace nectar::gameserver {

std::string TokenDigest(std::string_view token) {
  // Looked up once: finding the algorithm by name on every call cost as much as the digest.
  static const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> sha256(EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                                                      &EVP_MD_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (!sha256 || !EVP_Digest(token.data(), token.size(), digest, &length, sha256.get(), nullptr))
    throw std::runtime_error("SHA-256 is not available");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace nectar::gameserver
