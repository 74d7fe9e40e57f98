/*
 * When enabled, registers the rewarded button if it still exists, then requests leaderboard rows
 * if configured and a display is present.
 */
#include "platform/kit/KitMenu.h"

#include "platform/kit/LeaderboardDisplay.h"
#include "platform/kit/SocialLayer.h"

namespace nectar::kit {

void KitMenu::OnEnable() {
  if (auto* button = rewardedButton.get()) Social(app()).RewardedButtonShown(*button, rewardType);
  if (!showsLeaderboard) return;
  if (auto* display = LeaderboardDisplay::Instance(app())) display->Request();
}

}  // namespace nectar::kit
