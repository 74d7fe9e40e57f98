#pragma once
// Relay for a board item's animation: the animation's event reaches the item it belongs to.
#include <string_view>

#include "platform/engine/App.h"
#include "platform/kit/Item.h"

namespace nectar {

class ItemAnimEvents final : public engine::ComponentOf<ItemAnimEvents> {
 public:
  engine::Ref<kit::Item> item;

  // Passed on to the item's operation of the same name; nothing when the item is gone.
  void SetAnimationDestroyingFinished() {
    if (auto* target = item.get()) target->SetAnimationDestroyingFinished();
  }

  bool Invoke(std::string_view operation) override {
    if (operation != "SetAnimationDestroyingFinished") return false;
    SetAnimationDestroyingFinished();
    return true;
  }
  void RemapReferences(const engine::ReferenceMap& map) override { map.Remap(item); }
};

}  // namespace nectar
