#pragma once
// The rewards a rewarded video can give.
namespace nectar::kit {

enum class RewardedAdsType { GetLifes = 0, GetGems = 1, GetGoOn = 2 };

}  // namespace nectar::kit
