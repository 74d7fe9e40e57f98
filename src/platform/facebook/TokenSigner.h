#pragma once
// Access tokens of the simulated Facebook: opaque texts that a game server can verify with the
// shared secret.
//
//   "NS1." + base64url({"uid":"<user id>","exp":<seconds since the epoch>}) + "." +
//   base64url(HMAC-SHA256(secret, everything before the second dot))
#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nectar::fb {

class TokenSigner {
 public:
  // The secret comes from a setting; an empty one is refused (std::invalid_argument).
  explicit TokenSigner(std::string secret);

  std::string Sign(std::string_view userId, std::int64_t expiresAt) const;
  // The token's user id when it is well formed, signed with this secret and not expired at
  // `now`; nullopt for anything else.
  std::optional<std::string> Verify(std::string_view token, std::int64_t now) const;

  struct Claims {
    std::string userId;
    std::int64_t expiresAt = 0;  // seconds since the epoch
  };
  // What a well-formed token signed with this secret says, expired or not; nullopt otherwise.
  std::optional<Claims> Read(std::string_view token) const;

 private:
  std::string Mac(std::string_view signedPart) const;
  std::string secret_;
  // HMAC-SHA256 set up with the secret once, copied for each MAC: a server checks a token on every
  // request, and looking the algorithm up and keying it each time cost more than the MAC itself.
  // Shared by copies of the signer; only ever read, so any thread may copy it.
  std::shared_ptr<const EVP_MAC_CTX> keyed_;
};

}  // namespace nectar::fb
