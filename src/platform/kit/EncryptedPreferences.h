#pragma once
// The kit's encrypted preferences store, as far as the game uses it: it is handed its keys at
// start (by a scene component) and keeps them for the run.
#include <string>
#include <vector>

#include "platform/engine/App.h"

namespace nectar::kit {

class EncryptedPreferences {
 public:
  static EncryptedPreferences& Of(engine::App& app) { return app.Shared<EncryptedPreferences>(); }

  void SetKeys(std::vector<std::string> keys) { keys_ = std::move(keys); }
  const std::vector<std::string>& keys() const { return keys_; }

 private:
  std::vector<std::string> keys_;
};

}  // namespace nectar::kit
