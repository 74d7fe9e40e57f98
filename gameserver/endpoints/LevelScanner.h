#pragma once
// A strict single-pass reader of the per-level texts ({"1":"120","2":0}), the hottest input of
// the server: no JSON tree is built. It accepts JSON whitespace but no escapes, so every text it
// accepts is valid JSON of exactly that shape.
#include <optional>
#include <string>
#include <string_view>

#include "gameserver/rules/Progress.h"

namespace nectar::gameserver {

// The values of levels 1 to n; nullopt with `why` set (" is not a JSON object", ...) otherwise.
std::optional<LevelValues> ScanLevels(std::string_view text, std::string* why);

}  // namespace nectar::gameserver
