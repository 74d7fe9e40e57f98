#pragma once
// A kit::SocialLayer that records every call by name, in order. `probe` runs at each call, so a
// test can look at the App's state at that moment; `rows`, `friends` and `playerFriends` are what
// the layer hands back to the kit.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/kit/SocialLayer.h"

namespace nectar::test {

class RecordingSocialLayer : public kit::SocialLayer {
 public:
  std::vector<std::string> calls;
  std::function<void(const std::string& call)> probe;
  std::optional<std::vector<kit::LeaderboardEntry>> rows;
  std::vector<FriendRef> friends;
  std::vector<FriendRef> playerFriends;

  void OnGameStateCreated() override { Note("OnGameStateCreated"); }
  void SetFirstLaunch(bool firstLaunch) override {
    Note(firstLaunch ? "SetFirstLaunch(True)" : "SetFirstLaunch(False)");
  }
  void OnLevelSceneStart() override { Note("OnLevelSceneStart"); }
  void PushBoosts() override { Note("PushBoosts"); }
  void PushScore() override { Note("PushScore"); }
  void PushStars() override { Note("PushStars"); }
  void SaveOfflineGame() override { Note("SaveOfflineGame"); }
  void SaveGame() override { Note("SaveGame"); }
  void FetchLeaderboard(const std::string& fbId) override { Note("FetchLeaderboard(" + fbId + ")"); }
  std::optional<std::vector<kit::LeaderboardEntry>> LevelRows(std::int32_t level) override {
    Note("LevelRows(" + std::to_string(level) + ")");
    return rows;
  }
  void LogIn() override { Note("LogIn"); }
  void LogOut() override { Note("LogOut"); }
  void Share() override { Note("Share"); }
  std::vector<FriendRef>* PlayerFriendData() override { return &playerFriends; }
  std::vector<FriendRef>* Friends() override { return &friends; }
  void LoadFriendPicture(const FriendRef& friendData) override {
    Note("LoadFriendPicture(" + (friendData ? friendData->FacebookID : std::string("null")) + ")");
  }
  void RewardedButtonShown(engine::GameObject& button, kit::RewardedAdsType type) override {
    Note("RewardedButtonShown(" + button.name() + "," + std::to_string(static_cast<int>(type)) + ")");
  }

  void Note(std::string call) {
    if (probe) probe(call);
    calls.push_back(std::move(call));
  }
};

}  // namespace nectar::test
