#pragma once
// GetDataHelper: the game server's reads. The full fetch at sign-in keeps the player's and the
// friends' records as the leaderboard cache, rebuilds the friends list from them and merges the
// player's own record into the local progress.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "platform/engine/App.h"
#include "platform/kit/FriendData.h"
#include "server/LeaderboardCache.h"
#include "server/LeadboardPlayerData.h"
#include "server/ReadReceivers.h"

namespace nectar {

class GetDataHelper final : public engine::ComponentOf<GetDataHelper> {
 public:
  // The most request ids the game server reads in one call (its id-list limit).
  static constexpr std::size_t kRequestIdsPerRead = 200;

  static GetDataHelper* instance(engine::App& app);
  // Merge mode, class-wide: true for the first fetch of this installation. The kit sets it when
  // its game state object is created.
  static bool& firstLaunch(engine::App& app);

  GetDataHelper() = default;
  GetDataHelper(const GetDataHelper&) = default;

  boost::json::object playerObject;                 // the record of the last GetPlayer read
  std::optional<LeaderboardCache> leaderBoardData;  // the leaderboard cache; none until a fetch
  std::vector<FriendRef> playerFriendData;          // the friends list rebuilt from the cache
  std::vector<RequestRow> plyerRequests;            // the last requests read: what the player can answer
  std::vector<GiftRow> acceptedPlyerRequests;       // the last gifts read: what the player can collect
  std::vector<std::string> acceptedReqs;            // the last answered-ids read

  // Starters: each logs its "is called" line and starts its routine.
  void GetPlayerAllData(std::string fb_id);
  void GetPlayer(std::string fb_id);
  void GetPlayerScore(std::string fb_id);
  void GetPlayerGameData(std::string fb_id);
  void GetPlayerFriends(std::string fb_id);
  // Rebuilds playerFriendData from the cache and hands each new record to the PlayerReadReceiver,
  // which shares it.
  void GetPlayerFriends();

  // App-request reads. `req_id` is a list such as '111','222', `fb_id` the player's own id;
  // `reqDict` the text of a JSON object mapping request ids to the friend who received each.
  // The server reads at most kRequestIdsPerRead ids in one call: a longer list or map is read in
  // parts, all sent at once, and handled as one reply once every part came back (a part that
  // fails fails the read).
  // The requests and gifts go to the InboxReceiver, the answered ids to the PlayerReadReceiver,
  // the deep link's record (`req_id` as the link gave it) to the DeepLinkReceiver.
  void GetApprequest(std::string req_id, std::string fb_id);
  void GetAcceptedAppRequest(std::string req_id, std::string fb_id);
  void GetFriendsApprequest(std::string reqDict);
  void SingleGetApprequest(std::string req_id);
  // The handling of each read's content reply; a reply that cannot be read is logged and hands
  // nothing on.
  void HandleAppRequests(const std::string& reply);
  void HandleAcceptedAppRequests(const std::string& reply);
  void HandleFriendsAppRequests(const std::string& reply);
  void HandleSingleAppRequest(const std::string& reply);

  // Merges of the server's per-level and counter objects into the local progress. Each checks
  // the whole object first: one that cannot be read throws std::runtime_error and changes nothing.
  void MergeScores(const boost::json::object& playerScores);
  void MergeStars(const boost::json::object& playerStars);
  void MergeBoosts(const boost::json::object& playerBoosts);

  // The full fetch's handling of a non-empty reply, up to the one-frame wait: the server-error
  // answer, then parse, cache, friends list and merge. True when the record set was merged;
  // false (failure logged) otherwise. The fetch itself reads its reply off the main thread and
  // takes the same steps.
  bool HandlePlayerAllData(const std::string& reply);

  // Leaderboards (Leaderboard.cpp).
  // Fetches the player's and the friends' records into the cache, then rebuilds the friends list.
  // The receiver's friends are reported not loaded while the fetch is on its way; a failed fetch
  // keeps the previous cache and leaves the flag down.
  void GetLeaderBoard(std::string fb_id);
  // The fetch's handling of a content reply (neither empty nor "Error"): check, store, friends
  // list; a reply that cannot be stored is logged and changes nothing. The fetch reads its reply
  // off the main thread and takes the same steps.
  void HandleLeaderBoard(const std::string& reply);
  // Sets the opened level's score in the player's own cache entry to the stored best score. Any
  // failure (no cache, not exactly one own entry, no "score_data" object) is logged and changes
  // nothing.
  void updateLeaderBoard();
  // The rows of entries that have a score on `level`, highest first, with their positions; none
  // (failure logged) when there is no cache or an entry cannot be read.
  std::optional<std::vector<LeadboardPlayerData>> GetLevelWiseLeaderboard(std::int32_t level);
  // -1 when x scored higher than y, 1 when lower, 0 when equal.
  static std::int32_t CompareByScore(const LeadboardPlayerData& x, const LeadboardPlayerData& y);

 protected:
  void Awake() override;
  // The cache goes to the releasing thread with the scene (a sign-out frees it with the scene).
  void OnDestroy() override;

 private:
  engine::Routine GetPlayerAllData(std::string url, std::string fb_id);
  engine::Routine GetLeaderBoard(std::string url, std::string fb_id);
  engine::Routine GetSingleRecord(std::string operation, std::string url, std::string fb_id);
  engine::Routine AppRequestRead(std::string url, std::vector<std::string> bodies,
                                 void (GetDataHelper::*handle)(const std::string&));
  void HandleSingleRecord(std::string_view operation, const std::string& fb_id, boost::json::object record);
  void FetchFailed();
  struct FullFetchReply;
  class FullFetchStream;
  bool HandleFullFetchReply(FullFetchReply& read);
  struct LeaderboardReply;
  class LeaderboardStream;
  static std::shared_ptr<LeaderboardReply> ReadLeaderboardReply(std::string_view text);
  void StoreLeaderBoard(LeaderboardReply& read);
  bool HandleRecordSet(struct RecordSet records);
  // Replaces the cache; the previous one is freed off the main thread.
  void StoreCache(LeaderboardCache cache);
  void ApplyScores(const std::vector<std::int32_t>& scores);
  void ApplyStars(const std::vector<std::int32_t>& stars);
};

}  // namespace nectar
