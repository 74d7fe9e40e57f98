/*
 * Reveals the won level's stars one at a time through a coroutine started whenever the menu is
 * enabled.
 */
#include "platform/kit/StarAnimation.h"

#include "platform/engine/Format.h"
#include "platform/kit/LevelController.h"
#include "platform/kit/NetworkFacade.h"
#include "platform/kit/SocialLayer.h"
#include "platform/kit/SoundBank.h"

namespace nectar::kit {

void StarAnimation::OnEnable() {
  for (int i = 1; i <= 3; ++i)
    if (auto* star = gameObject().FindChild(engine::Str("Star", i))) star->SetActive(false);
  StartCoroutine(ShowStars());
}

engine::Routine StarAnimation::ShowStars() {
  const auto* controller = LevelController::Instance(app());
  // Copied before the first wait, so `stars` must be set before the menu is shown.
  const std::int32_t earned = controller ? controller->stars : 0;
  for (std::int32_t i = 1; i <= earned; ++i) {
    // With a delay of 0.5, three stars appear about 0.5, 1 and 1.5 seconds after the start.
    co_await engine::WaitSeconds(starDelay);
    if (auto* star = gameObject().FindChild(engine::Str("Star", i))) star->SetActive(true);
    if (auto* sounds = SoundBank::Instance(app())) sounds->PlayOneShot(sounds->star);
  }
  if (earned <= 0) co_return;
  const auto* facade = NetworkFacade::Instance(app());
  // A missing facade counts as nobody signed in.
  if (!facade || !facade->IsLoggedIn()) Social(app()).SaveGame();
}

}  // namespace nectar::kit
