/*
 * Moves a level from the map through its start menu, play and win or loss. A state change goes
 * through SetGameStatus, which records the state and runs its Enter method; that method switches
 * menus, raises the state's event and, for some states, calls the social layer. OpenLevel loads
 * the data before entering PrepareGame, and StartPlay takes a life before entering Playing. Stars
 * and best scores go to the preferences, while the running score is shared app-wide.
 */
#include "platform/kit/LevelController.h"

#include "platform/engine/Format.h"
#include "platform/kit/GameStateObject.h"
#include "platform/engine/InstanceSlot.h"
#include "platform/kit/KitKeys.h"
#include "platform/kit/LeaderboardDisplay.h"
#include "platform/kit/SocialLayer.h"

namespace nectar::kit {

namespace {
struct LevelScore {
  std::int32_t score = 0;
};
}  // namespace

LevelController* LevelController::Instance(engine::App& app) { return engine::InstanceOf<LevelController>(app); }
std::int32_t& LevelController::score(engine::App& app) { return app.Shared<LevelScore>().score; }

std::int32_t LevelController::LevelsPlayed(engine::App& app) { return app.prefs().GetInt(keys::LevelsPlayed); }

// Progress only moves forward: with 10 stored, winning level 3 again returns here without writing
// or saving.
void LevelController::SetLevelsPlayed(engine::App& app, std::int32_t levels) {
  if (levels <= LevelsPlayed(app)) return;
  app.prefs().SetInt(keys::LevelsPlayed, levels);
  app.prefs().Save();
}

void LevelController::Awake() { engine::SetInstance(*this); }

void LevelController::Start() {
  // The social layer hears of the scene start first, because entering Map already asks it for an
  // offline save.
  Social(app()).OnLevelSceneStart();
  SetGameStatus(GameState::Map);
}

void LevelController::Show(engine::ObjectRef& menu) {
  // Switching the object off and on makes OnEnable run again, which is what restarts StarAnimation
  // in the level-complete menu. An unset reference is ignored.
  auto* object = menu.get();
  if (!object) return;
  object->SetActive(false);  // a menu shown again is shown anew
  object->SetActive(true);
}

void LevelController::Hide(engine::ObjectRef& object) {
  if (auto* o = object.get()) o->SetActive(false);
}

void LevelController::SetGameStatus(GameState state) {
  // Stored before the Enter method runs, so event listeners that ask for gameStatus() see the new
  // state.
  gameStatus_ = state;
  switch (state) {
    case GameState::Map:
      EnterMap();
      break;
    case GameState::PrepareGame:
      EnterPrepareGame();
      break;
    case GameState::Playing:
      EnterPlaying();
      break;
    case GameState::Win:
      EnterWin();
      break;
    case GameState::PreFailed:
      EnterPreFailed();
      break;
    case GameState::GameOver:
      EnterGameOver();
      break;
    // A state without a case is only recorded; no menu changes and no event is raised.
    default:
      break;
  }
}

void LevelController::EnterMap() {
  Hide(levelStartMenu);
  Hide(levelCompleteMenu);
  Hide(preFailedMenu);
  Hide(levelObject);
  if (auto* map = mapObject.get()) map->SetActive(true);
  onMapState.Raise(*this);
  Social(app()).SaveOfflineGame();
}

void LevelController::EnterPrepareGame() {
  score(app()) = 0;
  stars = 0;
  Hide(levelCompleteMenu);
  Hide(mapObject);
  if (auto* level = levelObject.get()) level->SetActive(true);
  Show(levelStartMenu);
  onMenuPlay.Raise(*this);
}

void LevelController::EnterPlaying() {
  Hide(levelStartMenu);
  Hide(preFailedMenu);
  onStartPlay.Raise(*this);
}

void LevelController::StoreWonLevel() {
  auto& prefs = app().prefs();
  // Computed first because the comparison below and the level-complete menu both use it. Stars and
  // score are compared separately, so a weaker replay lowers neither.
  stars = StarsFor(score(app()));
  SetLevelsPlayed(app(), currentLevel);
  if (stars > prefs.GetInt(keys::Level(currentLevel))) prefs.SetInt(keys::Level(currentLevel), stars);
  if (score(app()) > prefs.GetInt(keys::Score(currentLevel))) prefs.SetInt(keys::Score(currentLevel), score(app()));
  prefs.Save();
}

void LevelController::EnterWin() {
  auto& social = Social(app());
  // Gives back the life StartPlay took, so a win costs nothing unless lives are lost every game.
  if (auto* gameState = GameStateObject::Instance(app()); gameState && !gameState->losingLifeEveryGame)
    gameState->AddLife(1);
  // Must come before the pushes and the save, which follow the storing of new values, and before
  // the menu is shown, since StarAnimation reads `stars` when enabled.
  StoreWonLevel();
  social.PushScore();
  social.PushStars();
  social.SaveOfflineGame();
  if (auto* display = LeaderboardDisplay::Instance(app())) display->Clear();
  social.FetchLeaderboard(app().prefs().GetString(keys::fbID));
  Show(levelCompleteMenu);
  onMenuComplete.Raise(*this);
}

void LevelController::EnterPreFailed() {
  Show(preFailedMenu);
  onPreFailed.Raise(*this);
  Social(app()).SaveOfflineGame();
}

void LevelController::EnterGameOver() {
  Hide(preFailedMenu);
  onLose.Raise(*this);
}

// Tests the highest threshold first and counts an equal score as reached: with 100, 200 and 300, a
// score of 250 gives 2 and 300 gives 3. This relies on rising thresholds, which the STARS
// statement enforces.
std::int32_t LevelController::StarsFor(std::int32_t levelScore) const {
  if (levelScore >= star3) return 3;
  if (levelScore >= star2) return 2;
  if (levelScore >= star1) return 1;
  return 0;
}

bool LevelController::LoadDataFromText(std::string_view text, std::string* error) {
  // Parsed into a separate value first, so bad text leaves the fields of the previous level
  // untouched.
  auto data = ParseLevelData(text, error);
  if (!data) return false;
  maxCols = data->maxCols;
  maxRows = data->maxRows;
  // Has to be counted before the squares are moved out on the next line.
  targetBlocks = data->CountTargetBlocks();
  levelSquaresFile = std::move(data->squares);
  limitType = data->limitType;
  limit = data->limit;
  target = data->target;
  ingrTarget = data->ingrTarget;
  star1 = data->star1;
  star2 = data->star2;
  star3 = data->star3;
  return true;
}

bool LevelController::OpenLevel(std::int32_t level) {
  // Levels count from 1, so level 1 reads index 0; with 20 texts, 0 and 21 are refused.
  if (level < 1 || static_cast<std::size_t>(level) > levels.size()) return false;
  std::string error;
  if (!LoadDataFromText(levels[static_cast<std::size_t>(level) - 1], &error)) {
    app().log().Error(engine::Str("Level ", level, " has bad data: ", error), name());
    return false;
  }
  currentLevel = level;
  // Stored before PrepareGame is entered, because the leaderboard of the start menu looks up its
  // level under this key.
  app().prefs().SetInt(keys::OpenLevel, level);
  SetGameStatus(GameState::PrepareGame);
  return true;
}

bool LevelController::StartPlay() {
  // Without a game state object, play starts and no life is taken.
  if (auto* gameState = GameStateObject::Instance(app()); gameState && !gameState->SpendLife()) return false;
  SetGameStatus(GameState::Playing);
  return true;
}

}  // namespace nectar::kit
