#include "player/SavedGameWriter.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/engine/Format.h"
#include "platform/engine/Preferences.h"
#include "player/NrbfSnapshot.h"
#include "player/StorageHandler.h"

namespace nectar {

namespace {

struct WriterSlot {
  std::unique_ptr<SavedGameWriter> writer;
};

void LogFailure(engine::App& app, const std::string& reason) { app.log().Info(engine::Str("Excption : ", reason)); }

}  // namespace

SavedGameWriter::SavedGameWriter(engine::App& app, std::vector<std::string> keptFiles) : app_(app) {
  for (auto& path : keptFiles) kept_.emplace(std::move(path), nullptr);
  thread_ = std::thread([this] { Run(); });
}

SavedGameWriter::~SavedGameWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  // The App is going away: no later frame would deliver these.
  for (const auto& reason : exitFailures_) LogFailure(app_, reason);
}

void SavedGameWriter::Queue(std::string path, ProgressSnapshot snapshot) {
  {
    std::lock_guard lock(mutex_);
    // The newer snapshot takes the place of a waiting one at the end of the queue, so the files
    // are written in the order of their latest saves.
    std::erase_if(queue_, [&](const Job& job) { return job.path == path; });
    queue_.push_back({std::move(path), std::move(snapshot)});
  }
  wake_.notify_one();
}

bool SavedGameWriter::Busy(const std::string* path) const {
  if (!path) return !queue_.empty() || !writing_.empty();
  return writing_ == *path ||
         std::any_of(queue_.begin(), queue_.end(), [&](const Job& job) { return job.path == *path; });
}

std::shared_ptr<const SavedGameRead> SavedGameWriter::Load(const std::string& path) {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return keptRead_ && !Busy(&path); });
  const auto kept = kept_.find(path);
  return kept == kept_.end() ? nullptr : kept->second;
}

void SavedGameWriter::WaitFor(const std::string& path) {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return !Busy(&path); });
}

void SavedGameWriter::WaitForAll() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return !Busy(nullptr); });
}

void SavedGameWriter::ReadKeptFiles(std::unique_lock<std::mutex>& lock) {
  for (auto entry = kept_.begin(); entry != kept_.end();) {
    lock.unlock();
    std::shared_ptr<const SavedGameRead> fromDisk;
    try {
      fromDisk = std::make_shared<const SavedGameRead>(ReadSavedGameFile(entry->first));
    } catch (const std::exception&) {
      // Out of memory: that file is read from the disk when it is loaded.
    }
    lock.lock();
    if (fromDisk) {
      entry->second = std::move(fromDisk);
      ++entry;
    } else {
      entry = kept_.erase(entry);
    }
  }
  keptRead_ = true;
  done_.notify_all();
}

void SavedGameWriter::Write(Job job, std::unique_lock<std::mutex>& lock) {
  writing_ = job.path;
  const auto kept = kept_.find(job.path);  // map entries stay put while the lock is let go
  lock.unlock();
  std::string error;
  bool written = false;
  std::shared_ptr<const SavedGameRead> nowHeld;
  try {
    const std::string bytes = nrbf::EncodeProgressSnapshot(job.snapshot);
    written = engine::WriteFileAtomically(job.path, bytes, &error);
    if (written && kept != kept_.end()) nowHeld = std::make_shared<const SavedGameRead>(ReadSavedGameBytes(bytes));
  } catch (const std::exception& e) {
    error = e.what();
  }
  lock.lock();
  // A failed write leaves the file as it was, and so what is kept of it. A file written but not
  // kept (out of memory) is read from the disk from then on.
  if (written && kept != kept_.end()) {
    if (nowHeld)
      kept->second = std::move(nowHeld);
    else
      kept_.erase(kept);
  }
  if (!written) {
    if (stopping_)
      exitFailures_.push_back(std::move(error));
    else
      app_.Post([app = &app_, reason = std::move(error)] { LogFailure(*app, reason); });
  }
  writing_.clear();
  done_.notify_all();
}

void SavedGameWriter::Run() {
  std::unique_lock lock(mutex_);
  ReadKeptFiles(lock);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping with nothing left
    Job job = std::move(queue_.front());
    queue_.pop_front();
    Write(std::move(job), lock);
  }
}

void StartSavedGameWriter(engine::App& app) {
  auto& slot = app.Shared<WriterSlot>();
  if (!slot.writer)
    slot.writer = std::make_unique<SavedGameWriter>(
        app, std::vector<std::string>{StorageHandler::SavedGamePath(app), StorageHandler::SavedOfflineGamePath(app)});
}

SavedGameWriter* SavedGameWriterOf(engine::App& app) { return app.Shared<WriterSlot>().writer.get(); }

}  // namespace nectar
