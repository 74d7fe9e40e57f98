/*
 * When the preferences store reports a load error, loads the newest saved game and sets the marks
 * of a launched installation.
 */
#include "player/ProgressRecovery.h"

#include "platform/engine/Format.h"
#include "player/PreferenceKeys.h"
#include "player/StorageHandler.h"

namespace nectar {

namespace {
struct RecoveryState {
  bool checked = false;
};
}  // namespace

void RestoreProgressIfPreferencesLost(engine::App& app) {
  auto& state = app.Shared<RecoveryState>();
  if (state.checked) return;
  // Set before the work, so a failed restore is not tried again by a later call.
  state.checked = true;
  auto& prefs = app.prefs();
  if (!prefs.loadError()) return;
  auto& log = app.log();
  log.Warning(*prefs.loadError());
  const auto restored = StorageHandler::LoadNewestGame(app);
  if (!restored) {
    log.Warning("No saved game could be read: the game starts as a first run");
    return;
  }
  // Reached only after a load succeeded.
  Write(prefs, keys::Lauched, 1);
  Write(prefs, keys::firstLaunch, 1);
  prefs.Save();
  log.Warning(engine::Str("The progress was restored from ", *restored));
}

}  // namespace nectar
