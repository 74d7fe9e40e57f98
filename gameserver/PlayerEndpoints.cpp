// The player-record endpoints: the writes of the record's forms, the log text, and the reads.
#include <algorithm>

#include "gameserver/Bodies.h"
#include "gameserver/RequestError.h"
#include "gameserver/Replies.h"
#include "gameserver/Service.h"

namespace nectar::server {
namespace {

// A friends list never holds its owner: the reads list the owner once.
std::vector<FriendEntry> FriendsOf(Store& store, const std::string& fbId) {
  auto friends = store.Friends(fbId);
  std::erase_if(friends, [&](const FriendEntry& f) { return f.fbId == fbId; });
  return friends;
}

}  // namespace

// `parts` is the set of record parts the endpoint takes; the parser refuses a text for a part
// outside it. The record goes to Submit as a single operation, hence results.at(0) in the reply.
void Service::WritePlayer(Call& call, unsigned parts) {
  auto write = ParsePlayerRecord(call.body, parts);
  CheckPlayer(write.fbId, call.caller);
  // No list sent leaves `friends` unset; a list naming just the owner becomes an empty list, which
  // is not the same.
  if (write.friends) std::erase(*write.friends, write.fbId);
  std::vector<WriteOp> ops;
  ops.emplace_back(std::move(write));
  Submit(std::move(call), std::move(ops), [](std::vector<WriteResult>& results) { return WriteReply(results.at(0)); });
}

void Service::WriteLog(Call& call) {
  if (call.body.empty()) BadRequest("the log text is empty");
  if (call.body.find('\0') != std::string::npos) BadRequest("the log text holds a NUL character");
  std::vector<WriteOp> ops;
  // The caller is copied and the body moved out here, before the next line gives the call away.
  // Without a caller the entry carries an empty id.
  ops.emplace_back(LogWrite{call.caller.value_or(""), std::move(call.body)});
  Submit(std::move(call), std::move(ops), [](std::vector<WriteResult>& results) { return WriteReply(results.at(0)); });
}

void Service::ReadPlayer(Call& call) {
  std::string fbId = ParsePlayerIdBody(call.body);
  CheckPlayer(fbId, call.caller);
  Read(std::move(call), [this, fbId = std::move(fbId)](const Call& c) {
    auto own = store_.Player(fbId);
    // Friends are loaded inside the cases below, so an unknown player or a read without friends
    // costs no friends query.
    if (!own) return NoRecordReply();
    switch (c.endpoint) {
      case Endpoint::GetPlayerAll: return JsonReply(FullRecordSetJson(*own, FriendsOf(store_, fbId)));
      case Endpoint::GetLeaderboard: return JsonReply(LeaderboardJson(*own, FriendsOf(store_, fbId)));
      case Endpoint::GetPlayerFriends: return JsonReply(PlayerFriendsJson(*own, FriendsOf(store_, fbId)));
      case Endpoint::GetPlayerScore: return JsonReply(PlayerScoreJson(*own));
      case Endpoint::GetPlayerGameData: return JsonReply(PlayerGameDataJson(*own));
      default: return JsonReply(PlayerDataJson(*own));
    }
  });
}

}  // namespace nectar::server
