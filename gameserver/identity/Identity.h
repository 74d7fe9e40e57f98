#pragma once
// Who is calling: the access token of the Authorization header resolved to a Facebook user id
// by a verifier. Tokens are only ever passed to the verifier, never logged or stored.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nectar::gameserver {

struct Identity {
  enum class Status { Verified, Unchecked, Missing, Invalid, Unavailable };
  Status status = Status::Missing;
  std::string userId;  // for Verified
};

class Verifier {
 public:
  virtual ~Verifier() = default;
  // Calls `done` once, on this thread or on another. `token` is "" when the request has none.
  virtual void Verify(std::string_view token, std::function<void(Identity)> done) = 0;
  virtual std::string_view name() const = 0;
};

// No check: every request is Unchecked and bodies name the player. Only for legacy clients.
class OffVerifier final : public Verifier {
 public:
  void Verify(std::string_view, std::function<void(Identity)> done) override {
    done(Identity{Identity::Status::Unchecked, {}});
  }
  std::string_view name() const override { return "off"; }
};

}  // namespace nectar::gameserver
