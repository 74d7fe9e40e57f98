#pragma once
// AcceptedFriendRequests: a gift row of the inbox. A friend answered one of the player's own
// requests; accepting gives the player the item through the game state object (1 life or 10 gems,
// whatever count the payload holds) and prepares the record that marks it collected (FLAG 2, the
// payload unchanged).
//
// A life is collected only while it can be added: with 5000 or more stored lives, or with the
// lives already at the game state object's maximum (where its add would clamp and the life be
// lost while the record said collected), the row stays shown, prepares no record and does not act
// again until the list is rebuilt; the record stays answered on the server, so the gift comes back.
#include <memory>
#include <string>
#include <string_view>

#include "screens/requests/InboxRow.h"

namespace nectar {

class AcceptedFriendRequests final : public InboxRow {
 public:
  static constexpr std::int32_t kMaxStoredLifes = 4999;  // at most this many stored lives to collect one
  static constexpr std::int32_t kGiftGems = 10;

  AcceptedFriendRequests() = default;
  AcceptedFriendRequests(const AcceptedFriendRequests&) = default;

  void OnAcceptRequest();

  bool Invoke(std::string_view operation) override;
  std::shared_ptr<engine::Component> Clone() const override { return std::make_shared<AcceptedFriendRequests>(*this); }

 protected:
  std::string_view MiddleText() const override { return " Sent You "; }
  // The friend who answered is known by id even when not among the player's friends.
  std::string UnknownFriendId() const override { return to_id; }

 private:
  void Prepare();
};

}  // namespace nectar
