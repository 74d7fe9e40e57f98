#pragma once
// Relay for the board's opening animation: when it ends, play begins.
#include <string_view>

#include "platform/engine/App.h"

namespace nectar {

class GameFieldAnim final : public engine::ComponentOf<GameFieldAnim> {
 public:
  // The animation event at the end of the board's animation: the level controller's game state
  // becomes Playing. Nothing happens without a level controller.
  void EndAnimGamField();

  bool Invoke(std::string_view operation) override;
};

}  // namespace nectar
