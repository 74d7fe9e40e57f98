#pragma once
// The level-complete menu's stars: each time the menu is shown its children "Star1" to "Star3"
// are hidden, then the stars earned on the won level appear one by one. After the last earned
// star, the saved game is written when nobody is signed in.
#include "platform/engine/App.h"

namespace nectar::kit {

class StarAnimation final : public engine::ComponentOf<StarAnimation> {
 public:
  double starDelay = 0.5;  // seconds before each star

 protected:
  void OnEnable() override;

 private:
  engine::Routine ShowStars();
};

}  // namespace nectar::kit
