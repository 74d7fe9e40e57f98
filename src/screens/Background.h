#pragma once
// A background that follows the level number: each time it is enabled, the image widget on its
// object shows the picture for the level controller's current level, one picture per stretch of
// 200 levels. Without a level controller the picture stays as it is.
#include <cstdint>
#include <vector>

#include "platform/engine/App.h"
#include "platform/engine/Texture.h"

namespace nectar {

class Background final : public engine::ComponentOf<Background> {
 public:
  std::vector<engine::SpriteRef> pictures;

  // The position in `pictures` for a level: level / 200 - 0.01 in 32-bit floating point,
  // truncated toward zero, so levels up to 201 take the first picture and each next picture
  // starts at 202, 402, 602, ... Not bounded by the list.
  static std::int32_t PictureIndex(std::int32_t level);

 protected:
  void OnEnable() override;
};

}  // namespace nectar
