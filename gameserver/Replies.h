#pragma once
// The JSON replies of the reads. Stored progress texts are canonical JSON and are spliced in
// unchanged; texts are escaped. Nobody's e-mail is ever part of a reply.
#include <string>
#include <string_view>
#include <vector>

#include "gameserver/Records.h"

namespace nectar::server {

void AppendJsonString(std::string& out, std::string_view text);

// The full-record read: the caller's element with "fb_id", "name", "score_data", "level_stars",
// "boosts" and "friends_id", then one element per friend with a record: "fb_id", "name",
// "score_data".
std::string FullRecordSetJson(const PlayerRow& own, const std::vector<FriendEntry>& friends);
// The leaderboard: the caller and each friend with a record, "fb_id", "name", "score_data".
std::string LeaderboardJson(const PlayerRow& own, const std::vector<FriendEntry>& friends);

// The single-record reads.
std::string PlayerDataJson(const PlayerRow& row);      // "fb_id", "name", "score_data"
std::string PlayerScoreJson(const PlayerRow& row);     // "fb_id", "score_data"
std::string PlayerGameDataJson(const PlayerRow& row);  // "fb_id", "level_stars", "boosts"
std::string PlayerFriendsJson(const PlayerRow& row, const std::vector<FriendEntry>& friends);  // "fb_id", "friends_id"

// App-request records as the reads return them: "req_id", "fb_id" (asker), "to_id", "req_data"
// (an object) and "flag". `toIds` gives each record's "to_id".
std::string AppRequestsJson(const std::vector<const AppRequestRow*>& rows, const std::vector<std::string>& toIds);
// The answered-ids read: [{"req_id":"111"}, ...].
std::string RequestIdsJson(const std::vector<const AppRequestRow*>& rows);

}  // namespace nectar::server
