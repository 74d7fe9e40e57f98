#pragma once
// The level controller: the game state and its transitions, the level in play (its data, limit,
// target and score), the number of levels played, and the menus with their events.
//
// Transitions that reach the social layer:
// - scene start: OnLevelSceneStart, then Map;
// - Map: map shown, menus hidden, then the offline saved game is written;
// - Win: a life back (when lives are not lost every game), stars and best score stored where
//   higher, scores and stars pushed, offline saved game written, leaderboard emptied and fetched
//   again, then the level-complete menu;
// - PreFailed: the pre-failed menu, then the offline saved game is written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/App.h"
#include "platform/kit/Event.h"
#include "platform/kit/GameState.h"
#include "platform/kit/LevelData.h"

namespace nectar::kit {

class LevelController final : public engine::ComponentOf<LevelController> {
 public:
  static LevelController* Instance(engine::App& app);
  // Class-wide: the score of the level in play.
  static std::int32_t& score(engine::App& app);
  // The stored "LevelsPlayed"; setting a lower number than the stored one is ignored.
  static std::int32_t LevelsPlayed(engine::App& app);
  static void SetLevelsPlayed(engine::App& app, std::int32_t levels);

  // Set in the scene.
  std::vector<std::string> levels;              // level data texts: level n at index n - 1
  std::vector<std::string> targetDescriptions;  // score ("%n" = one-star score), blocks, ingredient, collect
  engine::ObjectRef mapObject;
  engine::ObjectRef levelObject;  // the level's screen with the HUD
  engine::ObjectRef levelStartMenu;
  engine::ObjectRef levelCompleteMenu;
  engine::ObjectRef preFailedMenu;

  // The level in play.
  std::int32_t currentLevel = 1;
  std::int32_t maxCols = 0;
  std::int32_t maxRows = 0;
  std::vector<SquareBlocks> levelSquaresFile;
  LimitType limitType = LimitType::MOVES;
  std::int32_t limit = 0;
  TargetKind target = TargetKind::SCORE;
  std::int32_t targetBlocks = 0;
  std::vector<std::int32_t> ingrTarget{0, 0};
  std::int32_t star1 = 0;
  std::int32_t star2 = 0;
  std::int32_t star3 = 0;
  std::int32_t stars = 0;  // earned by the last won level

  Event onMapState;
  Event onMenuPlay;  // the level-start menu was shown
  Event onStartPlay;
  Event onMenuComplete;  // the level-complete menu was shown
  Event onPreFailed;     // the pre-failed menu was shown
  Event onLose;

  GameState gameStatus() const { return gameStatus_; }
  void SetGameStatus(GameState state);

  // Reads a level's data text into the fields above; false (with the reason) for bad data.
  bool LoadDataFromText(std::string_view text, std::string* error = nullptr);
  // The player taps a level on the map: "OpenLevel" stored, its data read, the level-start menu
  // shown. False for a level without valid data.
  bool OpenLevel(std::int32_t level);
  // The level-start menu's play button: takes a life; false when none is left.
  bool StartPlay();
  std::int32_t StarsFor(std::int32_t levelScore) const;

 protected:
  void Awake() override;
  void Start() override;

 private:
  void EnterMap();
  void EnterPrepareGame();
  void EnterPlaying();
  void EnterWin();
  void EnterPreFailed();
  void EnterGameOver();
  void StoreWonLevel();
  static void Show(engine::ObjectRef& menu);
  static void Hide(engine::ObjectRef& object);

  GameState gameStatus_ = GameState::Map;
};

}  // namespace nectar::kit
