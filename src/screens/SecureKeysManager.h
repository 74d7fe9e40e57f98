#pragma once
// Hands the scene's keys to the kit's encrypted preferences store when it is created, then
// removes itself from its object.
#include <string>
#include <vector>

#include "platform/engine/App.h"

namespace nectar {

class SecureKeysManager final : public engine::ComponentOf<SecureKeysManager> {
 public:
  SecureKeysManager() = default;
  // The keys come with the component, as the scene sets them, so they are there when it wakes.
  explicit SecureKeysManager(std::vector<std::string> keyList) : keys(std::move(keyList)) {}

  std::vector<std::string> keys;

 protected:
  void Awake() override;
};

}  // namespace nectar
