/*
 * Carries the kit's social calls over to this App's Facebook, server and storage code. The bridge
 * keeps nothing but the App reference: components are looked up through it at the time of the
 * call, so no component pointer is held between calls. A lookup that gives null turns a command
 * into a no-op and a query into null or nullopt, so the kit may call while no such component is
 * alive.
 */
#include "SocialKitBridge.h"

#include "player/ProgressRecovery.h"
#include "player/ProgressSnapshot.h"
#include "player/StorageHandler.h"
#include "screens/RewardedButton.h"
#include "server/GetDataHelper.h"
#include "server/UpdateDataHelper.h"
#include "social/FacebookManager.h"

namespace nectar {

void SocialKitBridge::OnGameStateCreated() {
  CreateSharedProgressSnapshot(app_);
  RestoreProgressIfPreferencesLost(app_);
}

void SocialKitBridge::SetFirstLaunch(bool firstLaunch) { GetDataHelper::firstLaunch(app_) = firstLaunch; }

void SocialKitBridge::OnLevelSceneStart() {
  if (auto* manager = FacebookManager::instance(app_)) manager->CallFBInit();
}

void SocialKitBridge::PushBoosts() {
  if (auto* updates = UpdateDataHelper::instance(app_)) updates->UpdatePlayerBoosts();
}

void SocialKitBridge::PushScore() {
  if (auto* updates = UpdateDataHelper::instance(app_)) updates->UpdatePlayerScore();
}

void SocialKitBridge::PushStars() {
  if (auto* updates = UpdateDataHelper::instance(app_)) updates->UpdatePlayerStars();
}

void SocialKitBridge::FetchLeaderboard(const std::string& fbId) {
  if (auto* reads = GetDataHelper::instance(app_)) reads->GetLeaderBoard(fbId);
}

// Two cases give nullopt: no live GetDataHelper, and a lookup that has no rows to give. A
// leaderboard that exists but is empty comes back as an empty vector instead, so the caller can
// tell the two apart.
std::optional<std::vector<kit::LeaderboardEntry>> SocialKitBridge::LevelRows(std::int32_t level) {
  auto* reads = GetDataHelper::instance(app_);
  if (!reads) return std::nullopt;
  auto rows = reads->GetLevelWiseLeaderboard(level);
  if (!rows) return std::nullopt;
  std::vector<kit::LeaderboardEntry> entries;
  entries.reserve(rows->size());
  // Names, pictures and friend records are moved out of the rows, so `rows` must not be read again
  // after this loop.
  for (auto& row : *rows) {
    kit::LeaderboardEntry entry;
    entry.name = std::move(row.Name);
    entry.userID = std::move(row.userID);
    entry.position = row.position;
    entry.score = row.score;
    entry.picture = std::move(row.picture);
    entry.friendData = std::move(row.friendData);
    entries.push_back(std::move(entry));
  }
  return entries;
}

void SocialKitBridge::SaveOfflineGame() { StorageHandler::SaveOfflineGame(app_); }

void SocialKitBridge::SaveGame() { StorageHandler::SaveGame(app_); }

void SocialKitBridge::LogIn() {
  if (auto* manager = FacebookManager::instance(app_)) manager->CallFBLogin();
}

void SocialKitBridge::LogOut() {
  if (auto* manager = FacebookManager::instance(app_)) manager->CallFBLogout();
}

void SocialKitBridge::Share() {
  if (auto* manager = FacebookManager::instance(app_)) manager->Share();
}

std::vector<FriendRef>* SocialKitBridge::PlayerFriendData() {
  auto* reads = GetDataHelper::instance(app_);
  // The pointer leads into the live component, not to a copy, so it must not be kept beyond that
  // component's life.
  return reads ? &reads->playerFriendData : nullptr;
}

std::vector<FriendRef>* SocialKitBridge::Friends() { return &FacebookManager::Friends(app_); }

void SocialKitBridge::LoadFriendPicture(const FriendRef& friendData) {
  if (!friendData) return;
  if (auto* manager = FacebookManager::instance(app_)) manager->GetPictureByURL(friendData->FacebookID, friendData);
}

void SocialKitBridge::RewardedButtonShown(engine::GameObject& button, kit::RewardedAdsType type) {
  RewardedButton::MenuShown(button, type);
}

void InstallSocialKitBridge(engine::App& app) { kit::InstallSocialLayer(app, std::make_shared<SocialKitBridge>(app)); }

}  // namespace nectar
