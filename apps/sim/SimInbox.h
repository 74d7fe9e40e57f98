#pragma once
// The requests and gifts the game server's reads handed to a device, kept for the scenario's
// steps until the game has an inbox screen of its own: answering a request sends the life (or
// gems) back with its count raised, collecting a gift adds the life through the game kit and
// marks the record collected, as the inbox's rows do.
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/App.h"
#include "server/ReadReceivers.h"

namespace nectar::sim {

class SimInbox final : public engine::ComponentOf<SimInbox>, public InboxReceiver {
 public:
  static SimInbox* Of(engine::App& app);

  void MyAppRequests(const std::vector<RequestRow>& rows) override { requests = rows; }
  void MyGiftRequests(const std::vector<GiftRow>& rows) override { gifts = rows; }

  // Answers the request `reqId` (every shown request when none) in one bulk update; returns how
  // many rows were answered.
  std::size_t Answer(const std::optional<std::string>& reqId);
  // Collects the gift `reqId` (every shown gift when none); returns how many were collected.
  std::size_t Collect(const std::optional<std::string>& reqId);

  std::vector<RequestRow> requests;
  std::vector<GiftRow> gifts;

 protected:
  void Awake() override;
};

}  // namespace nectar::sim
