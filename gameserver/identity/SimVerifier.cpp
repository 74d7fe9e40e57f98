/*
 * Checks a token on the calling thread and calls `done` before Verify returns. Claims come from
 * the remembered ones or, on a miss, from the signer, and both paths meet at the expiry check.
 */
#include "gameserver/identity/SimVerifier.h"

#include <algorithm>
#include <optional>

#include "gameserver/endpoints/Ids.h"
#include "gameserver/identity/TokenDigest.h"

namespace nectar::gameserver {

SimVerifier::SimVerifier(std::string secret, Clock clock, std::size_t maxRemembered)
    : signer_(std::move(secret)), clock_(std::move(clock)), maxRemembered_(std::max<std::size_t>(1, maxRemembered)) {}

void SimVerifier::Verify(std::string_view token, std::function<void(Identity)> done) {
  if (token.empty()) return done(Identity{Identity::Status::Missing, {}});
  const auto now = clock_();
  auto key = TokenDigest(token);
  std::optional<fb::TokenSigner::Claims> claims;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = remembered_.find(key); it != remembered_.end()) claims = it->second;
  }
  if (!claims) {
    // Read outside the lock, so one caller's signature check does not hold up the others.
    claims = signer_.Read(token);
    if (!claims || !IsValidId(claims->userId)) return done(Identity{Identity::Status::Invalid, {}});
    std::lock_guard lock(mutex_);
    if (remembered_.size() >= maxRemembered_) remembered_.clear();
    remembered_.emplace(std::move(key), *claims);
  }
  // The expiry second itself is too late: a token expiring at 1000 passes at 999 and is refused at
  // 1000.
  if (claims->expiresAt <= now) return done(Identity{Identity::Status::Invalid, {}});
  done(Identity{Identity::Status::Verified, std::move(claims->userId)});
}

}  // namespace nectar::gameserver
