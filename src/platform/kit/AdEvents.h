#pragma once
// One rule of when to show an advert.
#include <cstdint>

#include "platform/kit/GameState.h"

namespace nectar::kit {

// Two interstitial kinds and a video kind.
enum class AdType { Interstitial = 0, PartnerInterstitial = 1, Video = 2 };

struct AdEvents {
  GameState gameEvent;  // the game state at which the advert shows
  AdType adType;
  std::int32_t everyLevel;  // every how many levels
  std::int32_t calls;       // how often the rule has come up
};

}  // namespace nectar::kit
