#pragma once
// A level button of the level map. When the scene starts it opens (lock hidden, number shown)
// once the level before has a best score, and shows one "Star<i>" child per star earned.
#include <cstdint>
#include <string_view>

#include "platform/engine/App.h"
#include "platform/engine/Widgets.h"

namespace nectar {

class Level final : public engine::ComponentOf<Level> {
 public:
  std::int32_t number = 0;          // the level this button stands for (1 = first level)
  engine::Ref<engine::Text> label;  // shows the number once the level is open
  engine::ObjectRef lockimage;      // shown while the level is closed

  void StartLevel() {}

  bool Invoke(std::string_view operation) override;
  void RemapReferences(const engine::ReferenceMap& map) override;

 protected:
  void Start() override;

 private:
  void ShowStars(std::int32_t count) const;
};

}  // namespace nectar
