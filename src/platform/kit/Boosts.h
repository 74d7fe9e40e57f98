#pragma once
// The eight boosts the player can own, and the preference key that counts each.
#include <array>
#include <cstddef>
#include <string_view>

namespace nectar::kit {

enum class BoostType { ExtraMoves, Stripes, ExtraTime, Bomb, ColorfulBomb, Hand, RandomColor, Packages };

inline constexpr std::array<std::string_view, 8> kBoostKeys = {
    "ExtraMoves", "Stripes", "ExtraTime", "Bomb", "Colorful_bomb", "Hand", "Random_color", "Packages"};

constexpr std::string_view BoostKey(BoostType boost) { return kBoostKeys[static_cast<std::size_t>(boost)]; }

}  // namespace nectar::kit
