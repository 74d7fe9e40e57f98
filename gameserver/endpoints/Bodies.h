#pragma once
// The request bodies of the endpoints, parsed and checked. Every parser throws RequestError
// (400) with a short reason for a body that is not what the client sends.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gameserver/endpoints/Payload.h"
#include "gameserver/store/Records.h"

namespace nectar::gameserver {

// Which parts of the player record an endpoint takes (a bit set).
enum RecordPart : unsigned { kScores = 1, kStars = 2, kBoosts = 4, kFriends = 8 };

inline constexpr std::size_t kMaxFriends = 5000;
inline constexpr std::size_t kMaxBulkRecords = 200;
inline constexpr std::int32_t kMaxStars = 3;  // stars per level

// A player record: the seven members "NAME", "FBID", "SCORE_DATA", "LEVELSTARS", "BOOSTS",
// "FRIEND", "FBEMAIL", all texts; a part's text is "" when not sent, and a part outside `allowed`
// must be "". Stars are 0 to kMaxStars. The FBID is returned as sent, for the caller check.
PlayerWrite ParsePlayerRecord(std::string_view body, unsigned allowed);

// {"FBID":"101"}
std::string ParsePlayerIdBody(std::string_view body);

// {"REQID":"'111','222'","FBID":"101"} or, for the deep-link read, {"REQID":"111,222"}.
struct RequestIdsBody {
  std::vector<std::string> reqIds;
  std::optional<std::string> fbId;
};
RequestIdsBody ParseRequestIdsBody(std::string_view body, bool fbIdRequired);

// {"111":"9001","112":"9002"}: request id → the friend who received it. Returns the request ids.
std::vector<std::string> ParseRequestFriendMap(std::string_view body);

// One app-request record: "FBID", "REQID", "TOID", "REQDATA" texts and the number "FLAG".
struct AppRequestRecord {
  std::string fbId;
  std::string reqId;
  std::string toId;
  Payload payload;
  int flag = 0;
};
AppRequestRecord ParseAppRequestBody(std::string_view body);

// The bulk update: a JSON array whose elements are records, each written as a JSON text (or as
// an object). Each element is parsed on its own: a bad one becomes its reason.
std::vector<std::variant<AppRequestRecord, std::string>> ParseBulkBody(std::string_view body);

}  // namespace nectar::gameserver
