/*
 * Hides the button's object through CheckLimit, which SetEnabled calls directly and OnEnable calls
 * once the kind is known.
 */
#include "screens/RewardedButton.h"

#include "platform/kit/GameStateObject.h"

namespace nectar {

void RewardedButton::MenuShown(engine::GameObject& button, kit::RewardedAdsType type) {
  if (button.isDestroyed() || button.GetComponent<RewardedButton>()) return;
  auto& added = button.AddComponent<RewardedButton>();
  // The kind must be stored before SetEnabled, which checks that kind's limit at once.
  added.type = type;
  added.SetEnabled();
}

void RewardedButton::SetEnabled() {
  typeSet = true;
  CheckLimit();
}

bool RewardedButton::Invoke(std::string_view operation) {
  if (operation != "SetEnabled") return false;
  SetEnabled();
  return true;
}

void RewardedButton::OnEnable() {
  // Before that, `type` is still its default, GetLifes, and the check could test another kind's
  // limit.
  if (typeSet) CheckLimit();
}

void RewardedButton::CheckLimit() {
  const auto* gameState = kit::GameStateObject::Instance(app());
  if (gameState && gameState->IsRewardedLimitReached(type)) gameObject().SetActive(false);
}

}  // namespace nectar
