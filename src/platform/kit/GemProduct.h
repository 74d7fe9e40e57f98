#pragma once
// One gem pack of the shop.
#include <cstdint>

namespace nectar::kit {

struct GemProduct {
  std::int32_t count;
  float price;
};

}  // namespace nectar::kit
