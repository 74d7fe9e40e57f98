#pragma once
// A kit menu (level start, level complete, pre-failed). Each time it is shown it hands its
// rewarded-video button to the social layer and, when it shows a leaderboard, asks for the rows.
#include "platform/engine/App.h"
#include "platform/kit/RewardedAdsType.h"

namespace nectar::kit {

class KitMenu final : public engine::ComponentOf<KitMenu> {
 public:
  bool showsLeaderboard = false;
  engine::ObjectRef rewardedButton;  // none: the menu has no rewarded video
  RewardedAdsType rewardType = RewardedAdsType::GetGoOn;

 protected:
  void OnEnable() override;
};

}  // namespace nectar::kit
