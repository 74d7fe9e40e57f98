#pragma once
// A serializable copy of the progress in the preferences store: the ten counters, the stars and
// best score of levels 1 to "LevelsPlayed", and that number. The saved-game files hold one.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/App.h"

namespace nectar {

struct ProgressSnapshot {
  ProgressSnapshot();

  std::vector<std::string> boostersKeyList;  // the ten counter keys
  std::vector<std::int32_t> boosts;          // their values, same order
  std::vector<std::int32_t> level_stars;     // entry i: "Level" + (i + 1)
  std::vector<std::int32_t> scores;          // entry i: "Score" + (i + 1)
  std::int32_t LevelsPlayed = 0;             // "LevelsPlayed" when level_stars was last filled

  // setBoosts, setStars, setScore.
  void setData(engine::App& app);
  void setBoosts(engine::App& app);
  // Logs the stored "LevelsPlayed" and takes the stars of that many levels.
  void setStars(engine::App& app);
  void setScore(engine::App& app);
};

// The snapshot the game state object keeps for the run; null until one was created.
ProgressSnapshot* SharedProgressSnapshot(engine::App& app);
// Replaces the kept snapshot with a fresh one.
ProgressSnapshot& CreateSharedProgressSnapshot(engine::App& app);

}  // namespace nectar
