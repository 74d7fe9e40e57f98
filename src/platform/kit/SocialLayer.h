#pragma once
// The seam between the game kit and the social layer: every call the kit makes into the social
// layer goes through this interface. The social layer installs its implementation with
// InstallSocialLayer(); a call the installed layer does not (yet) implement reaches nobody.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/App.h"
#include "platform/kit/FriendData.h"
#include "platform/kit/RewardedAdsType.h"

namespace nectar::kit {

// One row of the kit's leaderboard display.
struct LeaderboardEntry {
  std::string name;
  std::string userID;
  std::int32_t position = 0;
  std::int32_t score = 0;
  engine::SpriteRef picture;
  FriendRef friendData;  // the friend's record from the friends list, filled by the display; null when none
};

class SocialLayer {
 public:
  virtual ~SocialLayer() = default;

  // The game state object was created: the log output is already off; nothing else was read yet.
  virtual void OnGameStateCreated() {}
  // The game state object has handled the first run: `firstLaunch` is whether the stored
  // "firstLaunch" is 0 (no fetch of the player record has finished on this installation).
  virtual void SetFirstLaunch(bool firstLaunch) { (void)firstLaunch; }
  // The level controller's scene starts (first thing it does).
  virtual void OnLevelSceneStart() {}

  // Pushes of the player record after the kit stored new values.
  virtual void PushBoosts() {}
  virtual void PushScore() {}
  virtual void PushStars() {}

  // Saved-game files.
  virtual void SaveOfflineGame() {}
  virtual void SaveGame() {}

  // Leaderboards: a fetch after a won level; a level's rows for the display (none: no rows).
  virtual void FetchLeaderboard(const std::string& fbId) { (void)fbId; }
  virtual std::optional<std::vector<LeaderboardEntry>> LevelRows(std::int32_t level) {
    (void)level;
    return std::nullopt;
  }

  // The kit's buttons (reachability is checked by the kit first).
  virtual void LogIn() {}
  virtual void LogOut() {}
  virtual void Share() {}

  // Friends: the list the friends manager places on the map, and a friend picture download into
  // the record. The kit sets each placed friend's `avatar` in the first list's records, which the
  // second list shares.
  virtual std::vector<FriendRef>* PlayerFriendData() { return nullptr; }
  virtual std::vector<FriendRef>* Friends() { return nullptr; }
  virtual void LoadFriendPicture(const FriendRef& friendData) { (void)friendData; }

  // A kit menu was shown with its rewarded-video button.
  virtual void RewardedButtonShown(engine::GameObject& button, RewardedAdsType type) {
    (void)button;
    (void)type;
  }
};

struct SocialLayerSlot {
  std::shared_ptr<SocialLayer> layer = std::make_shared<SocialLayer>();
};

inline void InstallSocialLayer(engine::App& app, std::shared_ptr<SocialLayer> layer) {
  app.Shared<SocialLayerSlot>().layer = std::move(layer);
}
inline SocialLayer& Social(engine::App& app) { return *app.Shared<SocialLayerSlot>().layer; }

}  // namespace nectar::kit
