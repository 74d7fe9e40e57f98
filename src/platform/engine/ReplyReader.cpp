#include "platform/engine/ReplyReader.h"

#include <utility>

namespace nectar::engine {

namespace {

void Abort(WebRequest& request) {
  request.isDone = true;
  request.isNetworkError = true;
  request.error = "Request aborted";
  request.read.reset();
}

std::shared_ptr<void> RunReader(const WebRequest& request) {
  try {
    return request.readReply(request);
  } catch (...) {
    return nullptr;  // a reader that throws leaves the reply unread; the routine sees no result
  }
}

}  // namespace

void ReadNow(WebRequest& request) { request.read = RunReader(request); }

ReplyReader::~ReplyReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void ReplyReader::Read(RequestRef request) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(request));
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  wake_.notify_one();
}

std::vector<RequestRef> ReplyReader::TakeRead() {
  std::vector<std::pair<RequestRef, std::shared_ptr<void>>> read;
  {
    std::lock_guard lock(mutex_);
    read.swap(read_);
  }
  // Completed here, on the main thread, which is where isDone is watched.
  std::vector<RequestRef> done;
  done.reserve(read.size());
  for (auto& [request, result] : read) {
    request->read = std::move(result);
    request->isDone = true;
    done.push_back(std::move(request));
  }
  return done;
}

std::vector<RequestRef> ReplyReader::CancelAll() {
  std::lock_guard lock(mutex_);
  std::vector<RequestRef> cancelled(waiting_.begin(), waiting_.end());
  waiting_.clear();
  for (auto& [request, result] : read_) cancelled.push_back(std::move(request));
  read_.clear();
  // The one being read is ended now; its reader's result is dropped when it returns.
  if (reading_) cancelled.push_back(std::exchange(reading_, nullptr));
  for (auto& request : cancelled) Abort(*request);
  return cancelled;
}

std::size_t ReplyReader::pending() const {
  std::lock_guard lock(mutex_);
  return waiting_.size() + (reading_ ? 1 : 0) + read_.size();
}

void ReplyReader::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    RequestRef request = std::move(waiting_.front());
    waiting_.pop_front();
    reading_ = request;
    lock.unlock();
    std::shared_ptr<void> result = RunReader(*request);
    lock.lock();
    if (reading_ != request) continue;  // cancelled meanwhile
    reading_.reset();
    read_.push_back({std::move(request), std::move(result)});
  }
}

}  // namespace nectar::engine
