#pragma once
// The JSON replies of the reads. Stored progress texts are canonical JSON and are spliced in
// unchanged; texts are escaped. Nobody's e-mail is ever part of a reply.
#include <string>
#include <string_view>
#include <vector>

#include "gameserver/store/Records.h"

namespace nectar::gameserver {

// `text` as a JSON string. Bytes that are no valid UTF-8 become U+FFFD, so the result is valid
// JSON whatever `text` holds.
void AppendJsonString(std::string& out, std::string_view text);

// The first element of the full-record read: "fb_id", "name", "score_data", "level_stars",
// "boosts" and "friends_id" (the caller's list as last sent).
std::string FullRecordElement(const PlayerRow& own, const std::vector<std::string>& friendIds);
// An element of the leaderboard, and of the full-record read for a friend: "fb_id", "name",
// "score_data".
void AppendScoreElement(std::string& out, std::string_view fbId, std::string_view name, std::string_view scores);

// The single-record reads.
std::string PlayerDataJson(const PlayerRow& row);      // "fb_id", "name", "score_data"
std::string PlayerScoreJson(const PlayerRow& row);     // "fb_id", "score_data"
std::string PlayerGameDataJson(const PlayerRow& row);  // "fb_id", "level_stars", "boosts"
std::string PlayerFriendsJson(const PlayerRow& row,
                              const std::vector<std::string>& friendIds);  // "fb_id", "friends_id"

// App-request records as the reads return them: "req_id", "fb_id" (asker), "to_id", "req_data"
// (an object) and "flag". `toIds` gives each record's "to_id".
std::string AppRequestsJson(const std::vector<const AppRequestRow*>& rows, const std::vector<std::string>& toIds);
// The answered-ids read: [{"req_id":"111"}, ...].
std::string RequestIdsJson(const std::vector<const AppRequestRow*>& rows);

}  // namespace nectar::gameserver
