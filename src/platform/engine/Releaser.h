#pragma once
// The engine's releasing thread: frees large values (the leaderboard cache, decoded pictures) off
// the main thread, so that dropping them costs a frame a queue push instead of returning tens of
// megabytes to the allocator and the kernel.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace nectar::engine {

class Releaser {
 public:
  Releaser() = default;
  // Frees what is still queued, then stops the thread.
  ~Releaser();
  Releaser(const Releaser&) = delete;
  Releaser& operator=(const Releaser&) = delete;

  // Takes `value` and frees it on the releasing thread, which starts with the first value.
  template <typename T>
  void Release(T value) {
    Queue(std::make_unique<Held<T>>(std::move(value)));
  }
  // Waits until every value queued before the call is freed.
  void Drain();
  // Values freed since this releaser was made.
  std::uint64_t freed() const;
  // True on a releasing thread, while it frees.
  static bool OnReleasingThread();

 private:
  struct Item {
    virtual ~Item() = default;
  };
  template <typename T>
  struct Held final : Item {
    explicit Held(T v) : value(std::move(v)) {}
    T value;
  };
  void Queue(std::unique_ptr<Item> item);
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::unique_ptr<Item>> queue_;
  std::uint64_t queued_ = 0;
  std::uint64_t freed_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

// A deleter for a shared value that hands it to `releaser` when the last owner lets go, or
// deletes it at once when the releaser is gone or this is already the releasing thread (a value
// freed there that held this one): that thread then never holds the releaser itself, so the
// releaser is never destroyed from under its own thread.
template <typename T>
struct ReleasedBy {
  std::weak_ptr<Releaser> releaser;
  void operator()(T* value) const {
    std::unique_ptr<T> owned(value);
    if (Releaser::OnReleasingThread()) return;
    if (auto live = releaser.lock()) live->Release(std::move(owned));
  }
};

// `value` in a shared pointer whose last owner frees it through `releaser` (at once without one).
template <typename T>
std::shared_ptr<T> MakeReleased(T value, const std::shared_ptr<Releaser>& releaser) {
  if (!releaser) return std::make_shared<T>(std::move(value));
  return std::shared_ptr<T>(new T(std::move(value)), ReleasedBy<T>{releaser});
}

}  // namespace nectar::engine
