#pragma once
// What the game server's reads hand on, and to whom. A read reports its outcome through one of
// these interfaces; the component that implements it (FacebookManager, the inbox, the deep-link
// pop-up) sets its own fields. The reads never include or write the receivers themselves, so the
// arrows between folders point one way: social and screens -> server.
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "platform/engine/App.h"
#include "platform/kit/FriendData.h"

namespace nectar {

// The sign-in side of the player-record reads: the full fetch and the leaderboard fetch.
class PlayerReadReceiver {
 public:
  virtual ~PlayerReadReceiver() = default;
  // A full fetch starts, or ended without a usable record set.
  virtual void OnFetchStarted() = 0;
  virtual void OnFetchFailed() = 0;
  // Whether the server knows the player: set before the merge, read by the counters' merge.
  virtual void OnPlayerRegistered(bool registered) = 0;
  virtual bool PlayerRegistered() const = 0;
  // The fetch ended normally (with or without a record).
  virtual void OnFetchComplete() = 0;
  // The friends list is rebuilt: emptied, one friend at a time, then done (or, at a leaderboard
  // fetch's start, not loaded until its reply arrives). Each friend is a new record, which the
  // reads keep in their own list too; the receiver shares it (never copies it) and starts the
  // download of its picture into it.
  virtual void OnFriendsCleared() = 0;
  virtual void OnFriendLoaded(const FriendRef& friendData) = 0;
  virtual void OnFriendsLoaded(bool loaded) = 0;
  // The friends the reads look senders and answerers up in.
  virtual const std::vector<FriendRef>& KnownFriends() = 0;
  // The ids of requests the game server reports as answered, to remove from Facebook.
  virtual void OnAnsweredRequests(const std::vector<std::string>& requestIds) = 0;
};

// A request the player can answer, as the requests read hands it to the inbox.
struct RequestRow {
  std::string req_id;
  boost::json::object req_data;  // the payload, such as {"life":0}
  FriendRef friendData;          // the asking friend's record; null when no friend matched
};

// An answered request the player can collect, as the gifts read hands it to the inbox.
struct GiftRow {
  std::string req_id;
  boost::json::object req_data;
  std::string to_id;     // the friend who answered
  FriendRef friendData;  // that friend's record; null when no friend matched
};

// The requests and gifts inbox: each read's reply replaces one list, also when it is empty.
class InboxReceiver {
 public:
  virtual ~InboxReceiver() = default;
  virtual void MyAppRequests(const std::vector<RequestRow>& rows) = 0;
  virtual void MyGiftRequests(const std::vector<GiftRow>& rows) = 0;
};

// The request a deep link opened, as the single read hands it to the pop-up.
struct DeepLinkRecord {
  std::string req_id;
  boost::json::object req_data;
  std::string to_id;
  FriendRef fd;  // the asking friend's record; null when the record names no known friend
};

class DeepLinkReceiver {
 public:
  virtual ~DeepLinkReceiver() = default;
  virtual void ShowRequest(const DeepLinkRecord& record) = 0;
};

// Registers `receiver` as the App's receiver of type R while `owner` lives; a destroyed owner
// reads as no receiver.
template <typename R>
struct ReceiverSlot {
  engine::Ref<engine::Component> owner;
  R* receiver = nullptr;
};

template <typename R>
R* ReceiverOf(engine::App& app) {
  auto& slot = app.Shared<ReceiverSlot<R>>();
  return slot.owner ? slot.receiver : nullptr;
}

template <typename R, typename C>
void SetReceiver(C& component) {
  auto& slot = component.app().template Shared<ReceiverSlot<R>>();
  slot.owner = engine::Ref<engine::Component>(&component);
  slot.receiver = &component;
}

}  // namespace nectar
