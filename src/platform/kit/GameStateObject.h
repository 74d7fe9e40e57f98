#pragma once
// The game state object: the player's lives, gems and boosts, rewarded-video limits, and the
// screen objects the social layer shows and hides. Every operation that changes a stored count
// stores it first, then pushes the boosts form of the player record and writes the offline saved
// game through the social layer.
#include <array>
#include <cstdint>

#include "platform/engine/App.h"
#include "platform/engine/Texture.h"
#include "platform/kit/Boosts.h"
#include "platform/kit/RewardedAdsType.h"

namespace nectar::kit {

class GameStateObject final : public engine::ComponentOf<GameStateObject> {
 public:
  static GameStateObject* Instance(engine::App& app);
  // Class-wide: the gem count and the player's profile picture outlive scene loads.
  static std::int32_t& gems(engine::App& app);
  static engine::SpriteRef& profilePicture(engine::App& app);

  std::int32_t lives = 0;
  std::int32_t maxLife = 5;
  std::int32_t startLives = 5;  // stored on the first run
  std::int32_t startGems = 20;  // stored on the first run
  // False: a won level gives back the life its start took.
  bool losingLifeEveryGame = false;
  std::array<std::int32_t, 3> rewardedVideoLimits{3, 3, 3};  // per RewardedAdsType

  // Set in the scene.
  engine::SpriteRef lifeSprite;
  engine::SpriteRef gemSprite;
  engine::ObjectRef loginButton1;  // the two log-in buttons besides FacebookManager's own
  engine::ObjectRef loginButton2;
  engine::ObjectRef toastPanel;
  engine::ObjectRef requestsMarker;  // the requests notification marker
  engine::ObjectRef loadingIndicator;

  // Raised by the sign-in sequence; a fresh object starts lowered.
  bool appLaunch = false;

  // Lives: adding clamps to 0..maxLife; spending needs a life left.
  void AddLife(std::int32_t count);
  void RestoreLifes();
  bool SpendLife();

  // Gems. Adding an amount that would leave the count below zero resets it to 0 instead, which
  // is stored and saved but not pushed; setting the count outright does not push either.
  void AddGems(std::int32_t count);
  bool SpendGems(std::int32_t count);
  void SetGems(std::int32_t count);

  std::int32_t BoostCount(BoostType boost) const;
  bool BuyBoost(BoostType boost, std::int32_t count, std::int32_t price);
  bool SpendBoost(BoostType boost);

  bool IsRewardedLimitReached(RewardedAdsType type) const;
  void RewardedVideoWatched(RewardedAdsType type);

 protected:
  void Awake() override;

 private:
  void StoreLives();
  void StoreGems();
  void Publish(bool push);
  std::array<std::int32_t, 3> rewardedVideoViews_{};
};

}  // namespace nectar::kit
