#pragma once
// Verifies the simulated Facebook's signed access tokens with the shared secret.
#include <cstdint>
#include <functional>
#include <string>

#include "gameserver/identity/Identity.h"
#include "platform/facebook/TokenSigner.h"

namespace nectar::gameserver {

class SimVerifier final : public Verifier {
 public:
  using Clock = std::function<std::int64_t()>;  // seconds since the epoch
  // Throws std::invalid_argument for an empty secret.
  SimVerifier(std::string secret, Clock clock);
  void Verify(std::string_view token, std::function<void(Identity)> done) override;
  std::string_view name() const override { return "sim"; }

 private:
  fb::TokenSigner signer_;
  Clock clock_;
};

}  // namespace nectar::gameserver
