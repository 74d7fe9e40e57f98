#pragma once
// A diagnostic component: when its scene starts it logs a fixed score map and a fixed friends
// array, each as its compact JSON text written as a JSON string.
#include <cstdint>
#include <map>
#include <string>

#include "platform/engine/App.h"

namespace nectar {

class ScoreData final : public engine::ComponentOf<ScoreData> {
 protected:
  void Start() override;

 private:
  std::map<std::int32_t, std::string> scoreData_;
};

}  // namespace nectar
