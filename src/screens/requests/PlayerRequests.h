#pragma once
// PlayerRequests: a request row of the inbox. A friend asked the player for a life or for gems;
// answering prepares the record that tells the game server the player has sent the item (FLAG 1,
// the count raised by 1 for a life, by 10 for gems). Sending takes nothing from the player.
#include <memory>
#include <string>
#include <string_view>

#include "screens/requests/InboxRow.h"

namespace nectar {

class PlayerRequests final : public InboxRow {
 public:
  PlayerRequests() = default;
  PlayerRequests(const PlayerRequests&) = default;

  // Called for every row of the list at an accept: a ticked row with an unanswered item prepares
  // its record and hides; any other row does nothing and keeps what it holds.
  void OnSendRequest();

  bool Invoke(std::string_view operation) override;
  std::shared_ptr<engine::Component> Clone() const override { return std::make_shared<PlayerRequests>(*this); }

 protected:
  std::string_view MiddleText() const override { return " Asked for "; }
  // The request reads carry no id of a sender who is not a friend.
  std::string UnknownFriendId() const override { return {}; }

 private:
  void Prepare();
};

}  // namespace nectar
