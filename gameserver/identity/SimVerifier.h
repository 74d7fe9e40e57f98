#pragma once
// Verifies the simulated Facebook's signed access tokens with the shared secret. A client sends
// the same token with every request, so a verified token is remembered (by its digest, with its
// user and expiry) and its signature is not checked again; its expiry is, on every request.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "gameserver/identity/Identity.h"
#include "platform/facebook/TokenSigner.h"

namespace nectar::gameserver {

class SimVerifier final : public Verifier {
 public:
  using Clock = std::function<std::int64_t()>;  // seconds since the epoch
  // Throws std::invalid_argument for an empty secret. At most `maxRemembered` tokens are
  // remembered; when that many are, they are all forgotten.
  SimVerifier(std::string secret, Clock clock, std::size_t maxRemembered = 100000);
  void Verify(std::string_view token, std::function<void(Identity)> done) override;
  std::string_view name() const override { return "sim"; }

 private:
  fb::TokenSigner signer_;
  Clock clock_;
  std::size_t maxRemembered_;
  std::mutex mutex_;
  std::unordered_map<std::string, fb::TokenSigner::Claims> remembered_;  // by TokenDigest
};

}  // namespace nectar::gameserver
