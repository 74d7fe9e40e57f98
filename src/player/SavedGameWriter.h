#pragma once
// Saved-game writes on a thread of their own, so that a save costs the main thread only the
// snapshot. The writer encodes each queued snapshot and replaces its file whole (temporary file,
// sync, rename), in the order the saves were made; a file with several snapshots waiting gets
// only the newest. A failed write is logged on the main thread in a later frame. The App's exit
// writes whatever is still queued.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/App.h"
#include "player/ProgressSnapshot.h"

namespace nectar {

class SavedGameWriter {
 public:
  explicit SavedGameWriter(engine::App& app);
  // Writes what is queued, then stops.
  ~SavedGameWriter();
  SavedGameWriter(const SavedGameWriter&) = delete;
  SavedGameWriter& operator=(const SavedGameWriter&) = delete;

  // Queues `snapshot` for `path`, replacing a snapshot for the same path still waiting.
  void Queue(std::string path, ProgressSnapshot snapshot);
  // Blocks until every write to `path` queued so far is done.
  void WaitFor(const std::string& path);
  // Blocks until every write queued so far is done.
  void WaitForAll();

 private:
  struct Job {
    std::string path;
    ProgressSnapshot snapshot;
  };
  void Run();
  bool Busy(const std::string* path) const;

  engine::App& app_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a job queued, or stopping
  std::condition_variable done_;  // a job written
  std::deque<Job> queue_;
  std::string writing_;  // the path being written; empty when idle
  bool stopping_ = false;
  std::vector<std::string> exitFailures_;  // failures of the exit's writes, logged by the destructor
  std::thread thread_;
};

// Switches the App's saves to a writer thread; the game scene does it. Without it a save writes
// its file before it returns. Calling it again changes nothing.
void StartSavedGameWriter(engine::App& app);
// The App's writer; null when its saves write at once.
SavedGameWriter* SavedGameWriterOf(engine::App& app);

}  // namespace nectar
