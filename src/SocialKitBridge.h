#pragma once
// The social layer behind the game kit's seam: the kit's calls reach the social layer's
// components here.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/App.h"
#include "platform/kit/SocialLayer.h"

namespace nectar {

class SocialKitBridge : public kit::SocialLayer {
 public:
  explicit SocialKitBridge(engine::App& app) : app_(app) {}

  // Creates the progress snapshot that the game state object keeps for the run; a device whose
  // preferences could not be read gets its progress back from the newest saved game first.
  void OnGameStateCreated() override;
  // The merge mode of the next player-record fetch.
  void SetFirstLaunch(bool firstLaunch) override;
  // The level scene starts: the Facebook SDK is initialised.
  void OnLevelSceneStart() override;

  // The kit's pushes of the player record after it stored new values.
  void PushBoosts() override;
  void PushScore() override;
  void PushStars() override;

  // The saved-game files.
  void SaveOfflineGame() override;
  void SaveGame() override;

  // Leaderboards: the fetch after a won level, and one level's rows for the display.
  void FetchLeaderboard(const std::string& fbId) override;
  std::optional<std::vector<kit::LeaderboardEntry>> LevelRows(std::int32_t level) override;

  void LogIn() override;
  void LogOut() override;
  // The share button: the link-share dialog, or a log-in when nobody is signed in.
  void Share() override;

  std::vector<FriendRef>* PlayerFriendData() override;
  std::vector<FriendRef>* Friends() override;
  // A leaderboard row's friend without a picture: the download goes into the shared record.
  void LoadFriendPicture(const FriendRef& friendData) override;

  // A kit menu was shown: its rewarded-video button gets a RewardedButton of the menu's kind.
  void RewardedButtonShown(engine::GameObject& button, kit::RewardedAdsType type) override;

 private:
  engine::App& app_;
};

// Installs a SocialKitBridge as the App's social layer.
void InstallSocialKitBridge(engine::App& app);

}  // namespace nectar
