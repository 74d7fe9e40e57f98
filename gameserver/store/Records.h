#pragma once
// The rows the stores keep, and the write operations the server applies to them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gameserver/endpoints/Payload.h"
#include "gameserver/rules/Progress.h"

namespace nectar::gameserver {

// One player. The progress members hold canonical JSON texts (Progress.h).
struct PlayerRow {
  std::string fbId;
  std::string name;
  std::string email;
  std::string scores = "{}";
  std::string stars = "{}";
  std::string counters = "{}";
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
  // The indexes of `scores` and `stars` where a merge or a read made them; null where none did.
  // Each is set only together with the text it indexes, and dropped when that text changes.
  std::shared_ptr<const LevelIndex> scoresIndex = nullptr;
  std::shared_ptr<const LevelIndex> starsIndex = nullptr;
};

// One entry of a player's friends list, with the friend's record where there is one.
struct FriendEntry {
  std::string fbId;
  bool hasRecord = false;
  std::string name;
  std::string scores;
};

// A friend as the friend reads show it: its position in the owner's list, id, name and scores.
struct ConfirmedFriend {
  std::int64_t position = 0;
  std::string fbId;
  std::string name;
  std::string scores;
};

// A confirmed friend whose texts belong to the store.
struct ConfirmedFriendView {
  std::int64_t position = 0;
  std::string_view fbId;
  std::string_view name;
  std::string_view scores;
  // When set, the entry's element as the friend reads send it after the element before it (a
  // comma, then {"fb_id":...,"name":...,"score_data":...}), which the store keeps ready.
  std::string_view element;
  // When set, keeps the texts valid for as long as it is held (the store's own copy of them);
  // otherwise they last only while the entry is visited.
  std::shared_ptr<const void> holder;
};

// One app request. `recipients` is the comma-separated list it was sent to; `answerer` the
// recipient who answered (empty before); `payload` the canonical payload text.
struct AppRequestRow {
  std::string reqId;
  std::string asker;
  std::string recipients;
  std::string answerer;
  std::string payload;
  int flag = 0;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
};

struct LogRow {
  std::string fbId;  // empty when the caller was not identified
  std::string text;
  std::int64_t at = 0;
};

// --- write operations -------------------------------------------------------------------------

// Sent levels merged into a stored level text before the write reaches the single writer:
// `merged` is the text MergeMax of the sent levels into `base` gives, `changed` whether it
// differs from `base`. The writer takes it as it is while the stored text is still `base`.
struct PreparedLevels {
  std::shared_ptr<const std::string> base;  // the stored text itself, held, not a copy of it
  std::string merged;                       // empty when nothing changed
  bool changed = false;
  std::shared_ptr<const LevelIndex> index;  // of `merged`, where the merge made one
};

// A player-record write: name and e-mail replace the stored ones when not empty; scores and stars
// keep the higher value per level; counters are replaced; the friends list is replaced whole.
struct PlayerWrite {
  std::string fbId;
  std::string name;
  std::string email;
  std::optional<LevelValues> scores;
  std::optional<LevelValues> stars;
  std::optional<Counters> counters;
  std::optional<std::vector<std::string>> friends;
  // The merges of `scores` and `stars`, when they were made ahead of the writer (PrepareWrite).
  std::optional<PreparedLevels> preparedScores;
  std::optional<PreparedLevels> preparedStars;
};

struct AppRequestCreate {
  std::string reqId;
  std::string asker;
  std::vector<std::string> recipients;
  Payload payload;
};

// An answer (flag 1, by a recipient) or a collection (flag 2, by the asker). `caller` is the
// verified caller, nullopt when identity checks are off; `asker` the body's FBID (may be empty).
struct AppRequestUpdate {
  std::string reqId;
  std::string asker;
  std::string toId;
  Payload payload;
  int flag = 0;
  std::optional<std::string> caller;
};

struct LogWrite {
  std::string fbId;
  std::string text;
};

using WriteOp = std::variant<PlayerWrite, AppRequestCreate, AppRequestUpdate, LogWrite>;

enum class WriteOutcome { Applied, Unchanged, Refused, Failed };

struct WriteResult {
  WriteOutcome outcome = WriteOutcome::Failed;
  int status = 200;    // for Refused: the HTTP status a single write answers with
  std::string reason;  // for Refused
};

}  // namespace nectar::gameserver
