#include "SocialKitBridge.h"

#include "player/ProgressSnapshot.h"

namespace nectar {

void SocialKitBridge::OnGameStateCreated() { CreateSharedProgressSnapshot(app_); }

void InstallSocialKitBridge(engine::App& app) { kit::InstallSocialLayer(app, std::make_shared<SocialKitBridge>(app)); }

}  // namespace nectar
