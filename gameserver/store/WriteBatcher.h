#pragma once
// Group commit: writes from every request are queued, and each writer thread commits whatever
// queued up while the previous commit was flushing as one transaction. One durable sync then
// acknowledges many writes, so throughput grows with load while every acknowledged write is on
// disk.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gameserver/store/Records.h"
#include "gameserver/store/Store.h"

namespace nectar::gameserver {

class WriteBatcher {
 public:
  using Done = std::function<void(std::vector<WriteResult>)>;
  using Clock = std::function<std::int64_t()>;  // seconds since the epoch
  // Told of every transaction: its operations, how long it took, whether it committed.
  using CommitHook = std::function<void(std::size_t ops, std::chrono::microseconds took, bool committed)>;

  WriteBatcher(Store& store, int writers, std::size_t maxBatchOps, Clock clock, CommitHook onCommit = {});
  // Stop().
  ~WriteBatcher();
  WriteBatcher(const WriteBatcher&) = delete;
  WriteBatcher& operator=(const WriteBatcher&) = delete;

  // Queues `ops`, applied each on its own and in order; `done` gets one result per op, on a
  // writer thread, after the commit (or with Failed results when it could not be made).
  void Submit(std::vector<WriteOp> ops, Done done);
  // Commits everything queued, then ends the writer threads. Later submissions fail at once.
  void Stop();
  // nullopt while the store takes writes; else why the last commit failed. While failing, each
  // call first tries a small write of its own, so a store that can write again (space freed)
  // reads as healthy without waiting for the next player's write.
  std::optional<std::string> WriteFailure();

 private:
  struct Pending {
    std::vector<WriteOp> ops;
    Done done;
  };
  void Run();
  void Commit(std::vector<Pending>& batch);
  std::vector<WriteResult> CommitOne(const Pending& pending);
  // store_.Write, timed and reported to the commit hook; rethrows its failure.
  void Transact(std::size_t ops, const std::function<void(WriteTransaction&)>& work);
  // Record each commit's outcome. The first failure of a run is logged with its cause, later
  // ones only when the cause changes; the recovery is logged with the count.
  void Failed(const std::string& why);
  void Succeeded();

  Store& store_;
  std::size_t maxBatchOps_;
  Clock clock_;
  CommitHook onCommit_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Pending> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;

  std::mutex healthMutex_;
  std::optional<std::string> failure_;  // the cause of the failing run of commits
  std::size_t failures_ = 0;            // commits that failed in this run
};

}  // namespace nectar::gameserver
