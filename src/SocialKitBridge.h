#pragma once
// The social layer behind the game kit's seam: the kit's calls reach the social layer's
// components here.
#include <memory>

#include "platform/engine/App.h"
#include "platform/kit/SocialLayer.h"

namespace nectar {

class SocialKitBridge : public kit::SocialLayer {
 public:
  explicit SocialKitBridge(engine::App& app) : app_(app) {}

  // Creates the progress snapshot that the game state object keeps for the run.
  void OnGameStateCreated() override;

 private:
  engine::App& app_;
};

// Installs a SocialKitBridge as the App's social layer.
void InstallSocialKitBridge(engine::App& app);

}  // namespace nectar
