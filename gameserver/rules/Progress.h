#pragma once
// A player's progress as the server keeps it: per-level values (scores, stars) that never go
// down, and counters (lives, gems, boosts) that are replaced. Parsed from the texts the client
// sends and kept as canonical JSON texts: {"1":120,"2":0} and {"Lifes":5,"Gems":10,...}.
#include <array>
#include <cstddef>
#include <cstdint>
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
// The sent levels merged into a stored text in one walk, without parsing it into values: where
// the text is in LevelsJson's form (levels "1" to "n" in order, each a value of digits without a
// leading zero, at most 2^31-1, no blanks), `text` is LevelsJson of MergeMax of the two and
// `changed` what MergeMax returns (`text` is left empty then). nullopt for a text of any other
// form, which only the full merge (ParseStoredLevels, MergeMax, LevelsJson) reads.
struct MergedLevels {
  bool changed = false;
  std::string text;
};
std::optional<MergedLevels> MergeLevelsText(std::string_view stored, const LevelValues& sent);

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
