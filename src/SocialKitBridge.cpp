#include "SocialKitBridge.h"

#include "player/ProgressSnapshot.h"
#include "server/GetDataHelper.h"
#include "social/FacebookManager.h"

namespace nectar {

void SocialKitBridge::OnGameStateCreated() { CreateSharedProgressSnapshot(app_); }

void SocialKitBridge::SetFirstLaunch(bool firstLaunch) { GetDataHelper::firstLaunch(app_) = firstLaunch; }

void SocialKitBridge::OnLevelSceneStart() {
  if (auto* manager = FacebookManager::instance(app_)) manager->CallFBInit();
}

void SocialKitBridge::LogIn() {
  if (auto* manager = FacebookManager::instance(app_)) manager->CallFBLogin();
}

void SocialKitBridge::LogOut() {
  if (auto* manager = FacebookManager::instance(app_)) manager->CallFBLogout();
}

std::vector<FriendData>* SocialKitBridge::PlayerFriendData() {
  auto* reads = GetDataHelper::instance(app_);
  return reads ? &reads->playerFriendData : nullptr;
}

std::vector<FriendData>* SocialKitBridge::Friends() { return &FacebookManager::Friends(app_); }

void InstallSocialKitBridge(engine::App& app) { kit::InstallSocialLayer(app, std::make_shared<SocialKitBridge>(app)); }

}  // namespace nectar
