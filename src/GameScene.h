#pragma once
// The reference "game" scene: the game kit's objects (level controller, game state object,
// network facade, sound bank, leaderboard, menus, buttons, toast), the level HUD's text objects
// and the social layer's components placed in it.
#include <cstddef>

#include "platform/engine/App.h"

namespace nectar {

// Settings of the reference scene, kept per App and read each time the scene is built.
struct GameSceneSettings {
  // Levels on the map: the first three as written below, the rest repeating their kinds.
  std::size_t levelCount = 3;
};

// Builds the scene's objects into `app`.
void BuildGameScene(engine::App& app);
// Installs the SocialKitBridge and registers the scene as "game", so that app.LoadScene("game")
// builds it (log-out reloads it).
void RegisterGameScene(engine::App& app);

}  // namespace nectar
