#pragma once
// A rewarded-video button that hides itself once the game state object reports the
// rewarded-video limit of its kind reached. It checks when the kit has given it its kind
// (SetEnabled) and at each enabling after that; it never shows a hidden button again.
#include <string_view>

#include "platform/engine/App.h"
#include "platform/kit/RewardedAdsType.h"

namespace nectar {

class RewardedButton final : public engine::ComponentOf<RewardedButton> {
 public:
  kit::RewardedAdsType type = kit::RewardedAdsType::GetLifes;  // which reward the button's video gives
  bool typeSet = false;                                        // `type` given: checks run from now on

  // A kit menu is shown with its rewarded-video button: a button without a RewardedButton gets
  // one of the menu's kind, checked at once; a button that has one is left to its own check.
  static void MenuShown(engine::GameObject& button, kit::RewardedAdsType type);

  // From the kit, once `type` is set: marks the kind as given, then checks the limit.
  void SetEnabled();
  using Component::SetEnabled;  // the component's own enable switch stays reachable

  bool Invoke(std::string_view operation) override;

 protected:
  void OnEnable() override;

 private:
  void CheckLimit();
};

}  // namespace nectar
