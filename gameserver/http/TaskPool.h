#pragma once
// A fixed set of threads running posted tasks in order of arrival; for blocking work (database
// reads over the network, identity look-ups) kept off the HTTP threads.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nectar::gameserver {

class TaskPool {
 public:
  explicit TaskPool(int threads);
  // Stop().
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void Post(std::function<void()> task);

  struct Stats {
    std::size_t threads = 0;
    std::size_t queued = 0;  // posted, not started yet
    std::size_t busy = 0;    // threads running a task
  };
  Stats stats();
  // Runs every task posted so far, then ends the threads; later tasks run on the caller.
  void Stop();

 private:
  void Run();
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::atomic<std::size_t> busy_{0};
  std::vector<std::thread> threads_;
};

}  // namespace nectar::gameserver
