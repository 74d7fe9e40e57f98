#pragma once
// Saved-game writes on a thread of their own, so that a save costs the main thread only the
// snapshot. The writer encodes each queued snapshot and replaces its file whole (temporary file,
// sync, rename), in the order the saves were made; a file with several snapshots waiting gets
// only the newest. A failed write is logged on the main thread in a later frame. The App's exit
// writes whatever is still queued.
//
// While it runs the writer is the only writer of its files, so it also keeps what each of the
// files it was given holds: its thread reads them first, and after every write it keeps what the
// written bytes load as (after a failed write, what the file still holds). A load of such a file
// is then answered from memory: the main thread never touches the disk, whose syncs and renames
// in the same folder (the writer's own or anyone's) can hold a lookup there for tens of
// milliseconds. A load still waits for a write of its own file queued or under way, since only
// that write's outcome tells what the file will hold; no flow of the game loads a file it has
// just saved.
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/App.h"
#include "player/ProgressSnapshot.h"
#include "player/SavedGameFile.h"

namespace nectar {

class SavedGameWriter {
 public:
  // Keeps what each of `keptFiles` holds, read on the writer's thread before any write.
  SavedGameWriter(engine::App& app, std::vector<std::string> keptFiles);
  // Writes what is queued, then stops.
  ~SavedGameWriter();
  SavedGameWriter(const SavedGameWriter&) = delete;
  SavedGameWriter& operator=(const SavedGameWriter&) = delete;

  // Queues `snapshot` for `path`, replacing a snapshot for the same path still waiting.
  void Queue(std::string path, ProgressSnapshot snapshot);
  // What a load of `path` finds once the writes to it queued so far are done, without reading
  // the disk; null (after the same wait) when `path` is not one of the kept files.
  std::shared_ptr<const SavedGameRead> Load(const std::string& path);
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
  void ReadKeptFiles(std::unique_lock<std::mutex>& lock);
  void Write(Job job, std::unique_lock<std::mutex>& lock);
  bool Busy(const std::string* path) const;

  engine::App& app_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a job queued, or stopping
  std::condition_variable done_;  // the kept files read, or a job written
  std::deque<Job> queue_;
  std::string writing_;  // the path being written; empty when idle
  bool stopping_ = false;
  bool keptRead_ = false;  // the kept files have been read
  // What each kept file holds after the writes done so far.
  std::map<std::string, std::shared_ptr<const SavedGameRead>> kept_;
  std::vector<std::string> exitFailures_;  // failures of the exit's writes, logged by the destructor
  std::thread thread_;
};

// Switches the App's saves to a writer thread that keeps the App's two saved-game files; the game
// scene does it. Without it a save writes its file before it returns and a load reads it. Calling
// it again changes nothing.
void StartSavedGameWriter(engine::App& app);
// The App's writer; null when its saves write at once.
SavedGameWriter* SavedGameWriterOf(engine::App& app);

}  // namespace nectar
