#pragma once
// The leaderboard of the opened level, shown in the level-start and level-complete menus. Asked
// for rows, it waits until the player is signed in, then takes the level's rows from the social
// layer, fills each row's friend record and picture from the friends list, keeps one row per
// player, sorts them by score (highest first) and shows them as objects under `content`.
#include <vector>

#include "platform/engine/App.h"
#include "platform/kit/SocialLayer.h"

namespace nectar::kit {

class LeaderboardDisplay final : public engine::ComponentOf<LeaderboardDisplay> {
 public:
  static LeaderboardDisplay* Instance(engine::App& app);

  engine::ObjectRef content;  // parent of the shown rows; this object when unset
  std::vector<LeaderboardEntry> rows;

  // A menu opened: show the rows of the level in "OpenLevel" once signed in. A newer request
  // replaces one still waiting.
  void Request();
  // Empties the list and removes the shown rows.
  void Clear();
  const std::vector<engine::ObjectRef>& rowObjects() const { return rowObjects_; }

 protected:
  void Awake() override;
  // Pictures that finish loading after the rows were shown reach them.
  void Update() override;

 private:
  engine::Routine ShowLevelRows();
  void Fill(std::vector<LeaderboardEntry> fetched);
  void Show();
  engine::RoutineId pending_;
  std::vector<engine::ObjectRef> rowObjects_;
};

}  // namespace nectar::kit
