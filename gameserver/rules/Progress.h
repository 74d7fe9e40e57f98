#pragma once
// A player's progress as the server keeps it: per-level values (scores, stars) that never go
// down, and counters (lives, gems, boosts) that are replaced. Parsed from the texts the client
// sends and kept as canonical JSON texts: {"1":120,"2":0} and {"Lifes":5,"Gems":10,...}.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/Boosts.h"

namespace nectar::gameserver {

inline constexpr std::size_t kMaxLevels = 10000;

// Index 0 holds level 1.
using LevelValues = std::vector<std::int32_t>;

// The client's per-level text: an object whose members are "1" to "n" in that order, each a
// whole number from 0 to 2^31-1 written as a number or as a text of digits. Throws RequestError
// (400) naming `member` otherwise.
LevelValues ParseLevelText(std::string_view text, std::string_view member);
// A stored canonical text; throws std::runtime_error when it is damaged.
LevelValues ParseStoredLevels(std::string_view json);
// Raises every stored level to the sent value where that is higher and adds the levels beyond
// the stored ones; true when anything changed.
bool MergeMax(LevelValues& stored, const LevelValues& sent);
std::string LevelsJson(const LevelValues& values);
// What is known of a level text in LevelsJson's form: each level's value and the offset just past
// its digits. A merge that wrote a text hands its index on with it, so the next merge against that
// text compares values and copies runs instead of reading every level's name and digits again.
struct LevelIndex {
  LevelValues values;
  std::vector<std::uint32_t> ends;
};
// The index of a text in LevelsJson's form (levels "1" to "n" in order, each a value of digits
// without a leading zero, at most 2^31-1, no blanks); nullopt for a text of any other form.
std::optional<LevelIndex> IndexLevels(std::string_view text);

// The sent levels merged into a stored text without parsing it into values: where the text is in
// LevelsJson's form, `text` is LevelsJson of MergeMax of the two and `changed` what MergeMax
// returns (`text` is left empty then), and `index` the index of the merged text (null when
// nothing changed). nullopt for a text of any other form, which only the full merge
// (ParseStoredLevels, MergeMax, LevelsJson) reads, and for new levels sent with values below 0.
struct MergedLevels {
  bool changed = false;
  std::string text;
  std::shared_ptr<const LevelIndex> index;
};
std::optional<MergedLevels> MergeLevelsText(std::string_view stored, const LevelValues& sent);
// The same merge against a stored text whose index is `index` (IndexLevels of it, or the index a
// merge handed on with it).
std::optional<MergedLevels> MergeIndexedLevels(std::string_view stored, const LevelIndex& index,
                                               const LevelValues& sent);

inline constexpr const std::array<std::string_view, 10>& kCounterNames = kit::kCounterKeys;

// Per name of kCounterNames, in that order; nullopt where the player never sent that counter.
using Counters = std::array<std::optional<std::int32_t>, kCounterNames.size()>;

// The client's boosts text: an object whose members are counter names, each a whole number
// from 0 to 2^31-1 (number or text of digits). Throws RequestError (400) otherwise.
Counters ParseCountersText(std::string_view text, std::string_view member);
Counters ParseStoredCounters(std::string_view json);
// Replaces every counter that `sent` holds; true when anything changed.
bool ReplaceCounters(Counters& stored, const Counters& sent);
std::string CountersJson(const Counters& counters);

}  // namespace nectar::gameserver
