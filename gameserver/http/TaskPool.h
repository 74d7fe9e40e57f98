#pragma once
// A fixed set of threads running posted tasks in order of arrival; for blocking work (database
// reads over the network, identity look-ups) kept off the HTTP threads.
#include <condition_variable>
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
  // Runs every task posted so far, then ends the threads; later tasks run on the caller.
  void Stop();

 private:
  void Run();
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace nectar::gameserver
