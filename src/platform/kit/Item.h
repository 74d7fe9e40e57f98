#pragma once
// A board item. Its destroy animation reports its end here; the item then leaves the board.
#include "platform/engine/App.h"

namespace nectar::kit {

class Item final : public engine::ComponentOf<Item> {
 public:
  bool destroyAnimationFinished = false;

  void SetAnimationDestroyingFinished() {
    destroyAnimationFinished = true;
    app().Destroy(gameObject());
  }
};

}  // namespace nectar::kit
