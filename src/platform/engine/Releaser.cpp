#include "platform/engine/Releaser.h"

namespace nectar::engine {
namespace {

thread_local bool releasing = false;

}  // namespace

bool Releaser::OnReleasingThread() { return releasing; }

Releaser::~Releaser() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  // The last owner may let go on the releasing thread itself (a freed value's own deleter).
  if (thread_.joinable()) thread_.get_id() == std::this_thread::get_id() ? thread_.detach() : thread_.join();
  queue_.clear();  // anything queued after the thread's last look
}

void Releaser::Queue(std::unique_ptr<Item> item) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
    ++queued_;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  wake_.notify_one();
}

void Releaser::Drain() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = queued_;
  drained_.wait(lock, [&] { return freed_ >= target; });
}

std::uint64_t Releaser::freed() const {
  std::lock_guard lock(mutex_);
  return freed_;
}

void Releaser::Run() {
  releasing = true;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, nothing left
    auto batch = std::exchange(queue_, {});
    const std::uint64_t count = batch.size();
    lock.unlock();
    batch.clear();  // the frees, outside the lock
    lock.lock();
    freed_ += count;
    drained_.notify_all();
  }
}

}  // namespace nectar::engine
