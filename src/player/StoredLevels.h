#pragma once
// The per-level values of the preferences store ("Score" + level, "Level" + level) in one ordered
// pass over its keys rather than one look-up per level: for 10,000 levels the look-ups, each with
// its key built, cost milliseconds.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/engine/Preferences.h"

namespace nectar {

// The integers stored under `prefix` + level for levels 1 to `count` (index level - 1). A level
// without an integer stored reads as 0, as a look-up would give.
std::vector<std::int32_t> StoredLevelValues(const engine::Preferences& prefs, std::string_view prefix,
                                            std::int32_t count);

}  // namespace nectar
