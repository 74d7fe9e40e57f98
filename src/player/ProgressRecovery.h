#pragma once
// A device whose preferences store could not be read starts from an empty store; its progress
// still lives in the saved-game files. Before the game reads any setting, the newest readable
// saved game is loaded back, so that the first run's save cannot write the blank state over the
// one copy that still holds the progress.
#include "platform/engine/App.h"

namespace nectar {

// Once per App, when the store reports a load error: logs it as a warning and restores the
// newest readable saved game. The restored store counts as a launched installation that already
// fetched the player's record, so the next sign-in merges level by level and neither the
// restored nor the server's progress goes down.
void RestoreProgressIfPreferencesLost(engine::App& app);

}  // namespace nectar
