#pragma once
// The eight boosts the player can own, the preference key that counts each, and the ten counters
// of the progress (lives, gems, the boosts). These names are the one source that the kit, the
// social layer, the game server and its stores share.
#include <array>
#include <cstddef>
#include <string_view>

namespace nectar::kit {

enum class BoostType { ExtraMoves, Stripes, ExtraTime, Bomb, ColorfulBomb, Hand, RandomColor, Packages };

inline constexpr std::array<std::string_view, 8> kBoostKeys = {"ExtraMoves",    "Stripes", "ExtraTime",    "Bomb",
                                                               "Colorful_bomb", "Hand",    "Random_color", "Packages"};

constexpr std::string_view BoostKey(BoostType boost) { return kBoostKeys[static_cast<std::size_t>(boost)]; }

// The ten counters, in the order every list of them uses: "Lifes", "Gems", then the boosts.
inline constexpr std::array<std::string_view, 10> kCounterKeys = [] {
  std::array<std::string_view, 10> keys{"Lifes", "Gems"};
  for (std::size_t i = 0; i < kBoostKeys.size(); ++i) keys[i + 2] = kBoostKeys[i];
  return keys;
}();

}  // namespace nectar::kit
