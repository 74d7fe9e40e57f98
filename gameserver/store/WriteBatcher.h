#pragma once
// Group commit: writes from every request are queued, and each writer thread commits whatever
// queued up while the previous commit was flushing as one transaction. One durable sync then
// acknowledges many writes, so throughput grows with load while every acknowledged write is on
// disk. A store that commits without waiting for the disk (WriteDeferringSync) has its commits
// synced and answered by a thread of their own, so the writer's next transaction runs meanwhile.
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
  struct Reply {
    Done done;
    std::vector<WriteResult> results;
  };
  // A committed transaction whose replies wait for the disk.
  struct Unsynced {
    std::size_t ops = 0;
    std::chrono::steady_clock::time_point started;
    std::vector<Reply> replies;
  };
  void Run();
  void Commit(std::vector<Pending>& batch);
  void CommitOne(Pending& pending);
  // Answers `replies` at once when the transaction is durable, else after the next sync.
  void Answer(std::size_t ops, std::chrono::steady_clock::time_point started, bool deferred,
              std::vector<Reply> replies);
  // store_.WriteDeferringSync, timed; a failure is reported to the commit hook and rethrown.
  // True when the commit still waits for a sync.
  bool Transact(std::size_t ops, std::chrono::steady_clock::time_point started,
                const std::function<void(WriteTransaction&)>& work);
  void Report(std::size_t ops, std::chrono::steady_clock::time_point started, bool committed);
  // The syncing thread: syncs every commit made so far at once, then answers them.
  void RunSyncs();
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

  std::mutex syncMutex_;
  std::condition_variable unsyncedQueued_;
  std::vector<Unsynced> unsynced_;
  bool writersEnded_ = false;
  std::thread syncer_;

  std::mutex healthMutex_;
  std::optional<std::string> failure_;  // the cause of the failing run of commits
  std::size_t failures_ = 0;            // commits that failed in this run
};

}  // namespace nectar::gameserver
