/*
 * The threads share one locked queue: Post adds a task and wakes a thread, Run takes the oldest
 * task, and Stop sets a flag, wakes all threads and joins them.
 */
#include "gameserver/http/TaskPool.h"

#include <algorithm>

namespace nectar::gameserver {

TaskPool::TaskPool(int threads) {
  for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { Run(); });
}

TaskPool::~TaskPool() { Stop(); }

void TaskPool::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      tasks_.push_back(std::move(task));
      posted_.notify_one();
      return;
    }
  }
  // Runs after the lock is released, so a task that itself posts does not deadlock on mutex_.
  task();
}

void TaskPool::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  posted_.notify_all();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
}

void TaskPool::Run() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      // The wait ends with an empty queue only when stopping, so threads leave after the backlog
      // is taken.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    busy_.fetch_add(1, std::memory_order_relaxed);
    task();
    busy_.fetch_sub(1, std::memory_order_relaxed);
  }
}

TaskPool::Stats TaskPool::stats() {
  std::lock_guard lock(mutex_);
  return Stats{threads_.size(), tasks_.size(), busy_.load(std::memory_order_relaxed)};
}

}  // namespace nectar::gameserver
