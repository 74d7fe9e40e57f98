#pragma once
// The level controller's game states. Playing and Win have fixed values that other code relies on.
namespace nectar::kit {

enum class GameState {
  Map = 0,          // the level map
  PrepareGame = 1,  // a level is opened: the level-start menu
  Playing = 2,
  Highscore = 3,
  GameOver = 4,  // the player gave up after the pre-failed menu
  Pause = 5,
  PreWinAnimations = 6,
  Win = 7,
  PreFailed = 8,  // out of moves or time: the pre-failed menu offers to go on
};

}  // namespace nectar::kit
