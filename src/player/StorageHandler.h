#pragma once
// The two saved-game files in the persistent data folder, each one ProgressSnapshot as an MS-NRBF
// stream (player/NrbfSnapshot.h):
//   "/SavedGame.bin"         the progress of play while no player is signed in;
//   "/SavedOfflineGame.bin"  the signed-in player's progress, for starts without a connection.
//
// A save refreshes the shared snapshot from the preferences store and replaces the file whole:
// it writes a temporary file, syncs it and renames it over the old one, so a crash or a failed
// write keeps the previous file. Once the App has a saved-game writer (player/SavedGameWriter.h)
// a save takes the snapshot and queues it: the file is written on the writer's thread, and a
// load is answered from the writer's copy of the file, as the writes of that file queued before it
// leave it (waiting only for a write of that file still under way). A load reads and checks the whole file first — the
// class, its five members, exactly ten keys and ten counts, stars and scores for exactly "LevelsPlayed" levels — and
// only then fills the shared snapshot and the preferences store, so a bad file changes nothing. A missing file is no
// error and logs nothing; every other failure is logged as "Excption : " followed by the reason and goes no further.
// Nothing throws out of these calls.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/engine/App.h"
#include "player/ProgressSnapshot.h"

namespace nectar {

class StorageHandler {
 public:
  // Logs the path, then saves.
  static void SaveGame(engine::App& app);
  static void LoadGame(engine::App& app);
  static void SaveOfflineGame(engine::App& app);
  static void LoadOfflineGame(engine::App& app);

  // Loads the newest of the two files that reads back whole (the other when the newest is
  // damaged), with a load's log lines; returns its path, or nothing when neither could be read
  // (each failure logged as a warning). For restoring a device whose preferences were lost.
  static std::optional<std::string> LoadNewestGame(engine::App& app);

  // The persistent data folder as the engine reports it, followed directly by the file name.
  static std::string SavedGamePath(const engine::App& app);
  static std::string SavedOfflineGamePath(const engine::App& app);

  // A file larger than this is refused unread (about two million levels).
  static constexpr std::size_t kMaxFileSize = std::size_t{16} << 20;

  // Throws std::runtime_error unless `snapshot` is what a save writes: ten keys, ten counts, and
  // as many stars and scores as "LevelsPlayed" says (none when it is not positive).
  static void CheckLoadable(const ProgressSnapshot& snapshot);
};

}  // namespace nectar
