/*
 * Carries progress between the preferences store, the shared snapshot and two files. A save
 * refreshes the shared snapshot, copies it and hands the copy to the App's writer, or encodes and
 * writes it on the spot when there is no writer. A load goes the other way: a checked read, from
 * the writer's memory or the disk, then Apply, which fills the snapshot before the store. The
 * newest-game restore shares Apply but reads the files themselves, after waiting for the writer.
 */
#include "player/StorageHandler.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "platform/engine/Format.h"
#include "platform/engine/Preferences.h"
#include "player/NrbfSnapshot.h"
#include "player/PreferenceKeys.h"
#include "player/SavedGameFile.h"
#include "player/SavedGameWriter.h"

namespace nectar {

namespace {

constexpr const char* kSavedGame = "/SavedGame.bin";
constexpr const char* kSavedOfflineGame = "/SavedOfflineGame.bin";

void LogFailure(engine::App& app, const char* reason) { app.log().Info(engine::Str("Excption : ", reason)); }

// Once the snapshot is queued, encoding and writing happen on the writer's thread, so a return
// from here does not mean the file is written, and those failures are logged by the writer.
void Save(engine::App& app, const std::string& path, bool logPath) {
  try {
    if (logPath) app.log().Info(path);
    ProgressSnapshot* shared = SharedProgressSnapshot(app);
    if (!shared) throw std::runtime_error("there is no progress snapshot to save");
    ProgressSnapshot saved;  // its own ten keys
    // Must come before the copies below, which would otherwise hold the progress of an earlier
    // refresh. The shared key list is not copied, so the file gets the keys a new snapshot starts
    // with.
    shared->setData(app);
    saved.boosts = shared->boosts;
    saved.level_stars = shared->level_stars;
    saved.scores = shared->scores;
    saved.LevelsPlayed = shared->LevelsPlayed;
    if (auto* writer = SavedGameWriterOf(app)) {
      writer->Queue(path, std::move(saved));
      return;
    }
    std::string error;
    if (!engine::WriteFileAtomically(path, nrbf::EncodeProgressSnapshot(saved), &error))
      throw std::runtime_error(error);
  } catch (const std::exception& e) {
    LogFailure(app, e.what());
  }
}

void LogList(engine::App& app, const std::vector<std::int32_t>& values) {
  app.log().Info(engine::Str(values.size()));
  for (auto v : values) app.log().Info(engine::Str(v));
}

// Reads and checks a whole saved game; throws when it is not one a save writes or is gone.
ProgressSnapshot ReadSavedGame(const std::string& path) {
  SavedGameRead read = ReadSavedGameFile(path);
  if (read.found == SavedGameRead::Found::failure) throw std::runtime_error(read.failure);
  if (read.found == SavedGameRead::Found::nothing) throw std::runtime_error(engine::Str(path, " is gone"));
  return std::move(read.snapshot);
}

// Puts a checked snapshot into the shared snapshot and the preferences store.
void Apply(engine::App& app, const ProgressSnapshot& loaded) {
  // The snapshot must already satisfy CheckLoadable's rules, because the loops index its lists
  // without testing their sizes. This check stands before the first assignment, so its failure
  // changes nothing.
  ProgressSnapshot* shared = SharedProgressSnapshot(app);
  if (!shared) throw std::runtime_error("there is no progress snapshot to load into");

  shared->boosts = loaded.boosts;
  shared->level_stars = loaded.level_stars;
  shared->scores = loaded.scores;
  shared->LevelsPlayed = loaded.LevelsPlayed;

  auto& prefs = app.prefs();
  LogList(app, loaded.boosts);
  for (std::size_t i = 0; i < keys::boostersKeyList.size(); ++i)
    prefs.SetInt(loaded.boostersKeyList[i], loaded.boosts[i]);
  LogList(app, loaded.level_stars);
  // Levels count from 1 and the list from 0: stars {3, 1, 2} go under the keys of levels 1, 2 and
  // 3. Keys of higher levels already in the store are left alone.
  for (std::size_t n = 1; n <= loaded.level_stars.size(); ++n)
    prefs.SetInt(keys::Level(static_cast<std::int32_t>(n)), loaded.level_stars[n - 1]);
  LogList(app, loaded.scores);
  for (std::size_t n = 1; n <= loaded.scores.size(); ++n)
    prefs.SetInt(keys::Score(static_cast<std::int32_t>(n)), loaded.scores[n - 1]);
  Write(prefs, keys::LevelsPlayed, loaded.LevelsPlayed);
}

// What a load of `path` finds once the saves queued before it are written: the writer's copy of
// the file when it keeps one, else the file read now.
std::shared_ptr<const SavedGameRead> ReadForLoad(engine::App& app, const std::string& path) {
  // Load gives null for a path the writer does not keep, but only after that path's pending writes
  // are done, so the disk read below comes after them too.
  if (auto* writer = SavedGameWriterOf(app))
    if (auto kept = writer->Load(path)) return kept;
  return std::make_shared<const SavedGameRead>(ReadSavedGameFile(path));
}

void Load(engine::App& app, const std::string& path) {
  try {
    const auto read = ReadForLoad(app, path);
    if (read->found == SavedGameRead::Found::nothing) return;
    if (read->found == SavedGameRead::Found::failure) return LogFailure(app, read->failure.c_str());
    // Everything is read and checked before anything is stored.
    Apply(app, read->snapshot);
  } catch (const std::exception& e) {
    LogFailure(app, e.what());
  }
}

}  // namespace

std::string StorageHandler::SavedGamePath(const engine::App& app) {
  return app.persistentDataPath().string() + kSavedGame;
}

std::string StorageHandler::SavedOfflineGamePath(const engine::App& app) {
  return app.persistentDataPath().string() + kSavedOfflineGame;
}

void StorageHandler::SaveGame(engine::App& app) { Save(app, SavedGamePath(app), true); }
void StorageHandler::SaveOfflineGame(engine::App& app) { Save(app, SavedOfflineGamePath(app), false); }
void StorageHandler::LoadGame(engine::App& app) { Load(app, SavedGamePath(app)); }
void StorageHandler::LoadOfflineGame(engine::App& app) { Load(app, SavedOfflineGamePath(app)); }

std::optional<std::string> StorageHandler::LoadNewestGame(engine::App& app) {
  struct Candidate {
    std::string path;
    std::filesystem::file_time_type written;
  };
  std::vector<Candidate> candidates;
  // The listing order matters: the stable sort below keeps it for equal times.
  for (auto path : {SavedOfflineGamePath(app), SavedGamePath(app)}) {
    // A save still queued could change the file and its time after the comparison, so wait for it
    // first.
    if (auto* writer = SavedGameWriterOf(app)) writer->WaitFor(path);
    // With an error code instead of an exception, a file whose time cannot be read just drops out
    // of the candidates.
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    if (!ec) candidates.push_back({std::move(path), written});
  }
  // Newest first; on a tie the offline saved game, the signed-in player's copy.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.written > b.written; });
  for (const auto& candidate : candidates) {
    try {
      ProgressSnapshot loaded = ReadSavedGame(candidate.path);
      Apply(app, loaded);
      return candidate.path;
    } catch (const std::exception& e) {
      app.log().Warning(engine::Str("The saved game ", candidate.path, " cannot be restored from: ", e.what()));
    }
  }
  return std::nullopt;
}

void StorageHandler::CheckLoadable(const ProgressSnapshot& s) {
  const std::size_t ten = keys::boostersKeyList.size();
  // Sizes come first because the loop below indexes the key list up to ten.
  if (s.boostersKeyList.size() != ten || s.boosts.size() != ten)
    throw std::runtime_error(engine::Str("the saved game holds ", s.boostersKeyList.size(), " keys and ",
                                         s.boosts.size(), " counts, not ", ten));
  // Only the ten counters: a file can never write another setting.
  for (std::size_t i = 0; i < ten; ++i)
    if (s.boostersKeyList[i] != keys::boostersKeyList[i])
      throw std::runtime_error(engine::Str("the saved game's key ", i, " is \"", s.boostersKeyList[i], "\", not \"",
                                           keys::boostersKeyList[i], "\""));
  // A negative count becomes 0 before the cast, which would otherwise wrap to a huge size.
  // LevelsPlayed 12 needs 12 stars and 12 scores; -3 needs both lists empty.
  const std::size_t levels = s.LevelsPlayed > 0 ? static_cast<std::size_t>(s.LevelsPlayed) : 0;
  if (s.level_stars.size() != levels || s.scores.size() != levels)
    throw std::runtime_error(engine::Str("the saved game holds ", s.level_stars.size(), " stars and ", s.scores.size(),
                                         " scores for ", s.LevelsPlayed, " levels played"));
}

}  // namespace nectar
