#pragma once
// The preference keys the game kit reads and writes (shared with the social layer by name).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/engine/Format.h"

namespace nectar::kit::keys {

inline constexpr std::string_view Lauched = "Lauched";  // the kit's own first-run mark
inline constexpr std::string_view firstLaunch = "firstLaunch";
inline constexpr std::string_view Lifes = "Lifes";
inline constexpr std::string_view Gems = "Gems";
inline constexpr std::string_view LevelsPlayed = "LevelsPlayed";
inline constexpr std::string_view OpenLevel = "OpenLevel";
inline constexpr std::string_view fbID = "fbID";

inline std::string Score(std::int32_t level) { return engine::Str("Score", level); }
inline std::string Level(std::int32_t level) { return engine::Str("Level", level); }

}  // namespace nectar::kit::keys
