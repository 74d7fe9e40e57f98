#include "gameserver/identity/SimVerifier.h"

#include "gameserver/endpoints/Ids.h"

namespace nectar::gameserver {

SimVerifier::SimVerifier(std::string secret, Clock clock) : signer_(std::move(secret)), clock_(std::move(clock)) {}

void SimVerifier::Verify(std::string_view token, std::function<void(Identity)> done) {
  if (token.empty()) return done(Identity{Identity::Status::Missing, {}});
  auto user = signer_.Verify(token, clock_());
  if (!user || !IsValidId(*user)) return done(Identity{Identity::Status::Invalid, {}});
  done(Identity{Identity::Status::Verified, std::move(*user)});
}

}  // namespace nectar::gameserver
