#include "player/SavedGameWriter.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/engine/Format.h"
#include "platform/engine/Preferences.h"
#include "player/NrbfSnapshot.h"

namespace nectar {

namespace {

struct WriterSlot {
  std::unique_ptr<SavedGameWriter> writer;
};

void LogFailure(engine::App& app, const std::string& reason) { app.log().Info(engine::Str("Excption : ", reason)); }

}  // namespace

SavedGameWriter::SavedGameWriter(engine::App& app) : app_(app), thread_([this] { Run(); }) {}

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

void SavedGameWriter::WaitFor(const std::string& path) {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return !Busy(&path); });
}

void SavedGameWriter::WaitForAll() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return !Busy(nullptr); });
}

void SavedGameWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping with nothing left
    Job job = std::move(queue_.front());
    queue_.pop_front();
    writing_ = job.path;
    lock.unlock();
    std::string error;
    bool written = false;
    try {
      written = engine::WriteFileAtomically(job.path, nrbf::EncodeProgressSnapshot(job.snapshot), &error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    lock.lock();
    if (!written) {
      if (stopping_)
        exitFailures_.push_back(std::move(error));
      else
        app_.Post([app = &app_, reason = std::move(error)] { LogFailure(*app, reason); });
    }
    writing_.clear();
    done_.notify_all();
  }
}

void StartSavedGameWriter(engine::App& app) {
  auto& slot = app.Shared<WriterSlot>();
  if (!slot.writer) slot.writer = std::make_unique<SavedGameWriter>(app);
}

SavedGameWriter* SavedGameWriterOf(engine::App& app) { return app.Shared<WriterSlot>().writer.get(); }

}  // namespace nectar
