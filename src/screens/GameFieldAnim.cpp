/*
 * Turns the operation named "EndAnimGamField" into a change to the Playing game state, and reports
 * other operation names as not handled.
 */
#include "screens/GameFieldAnim.h"

#include "platform/kit/LevelController.h"

namespace nectar {

void GameFieldAnim::EndAnimGamField() {
  if (auto* controller = kit::LevelController::Instance(app())) controller->SetGameStatus(kit::GameState::Playing);
}

bool GameFieldAnim::Invoke(std::string_view operation) {
  if (operation != "EndAnimGamField") return false;
  EndAnimGamField();
  return true;
}

}  // namespace nectar
