#pragma once
// The two pictures of a striped board item.
#include "platform/engine/Texture.h"

namespace nectar::kit {

struct StripedItem {
  engine::SpriteRef horizontal;
  engine::SpriteRef vertical;
};

}  // namespace nectar::kit
