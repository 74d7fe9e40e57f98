#include "screens/Background.h"

#include <algorithm>

#include "platform/engine/Widgets.h"
#include "platform/kit/LevelController.h"

namespace nectar {

std::int32_t Background::PictureIndex(std::int32_t level) {
  const float position = static_cast<float>(level) / 200.0f - 0.01f;
  return static_cast<std::int32_t>(position);  // |position| < 2^24: always representable
}

void Background::OnEnable() {
  const auto* controller = kit::LevelController::Instance(app());
  auto* image = GetComponent<engine::Image>();
  if (!controller || !image || pictures.empty()) return;
  // Levels past the last stretch keep the last picture; a level number below 1 takes the first.
  const auto last = static_cast<std::int32_t>(pictures.size() - 1);
  const auto index = std::clamp(PictureIndex(controller->currentLevel), 0, last);
  image->sprite = pictures[static_cast<std::size_t>(index)];
}

}  // namespace nectar
