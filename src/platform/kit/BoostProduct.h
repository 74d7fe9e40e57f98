#pragma once
// One boost offer of the shop: packs of boosts and their gem prices.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Texture.h"

namespace nectar::kit {

struct BoostProduct {
  engine::SpriteRef icon;
  std::string description;
  std::vector<std::int32_t> count;
  std::vector<std::int32_t> GemPrices;
};

}  // namespace nectar::kit
