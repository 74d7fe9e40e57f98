/*
 * Gathers submitted writes into shared transactions and answers each submission once its outcome
 * is known. Submit feeds a queue that the writer threads drain in batches; a commit that is
 * already durable is answered by its writer, and one that still needs the disk is handed to the
 * sync thread. Three mutexes guard separate state: the queue, the unsynced commits and the failure
 * record. Callbacks run with none of them held. The store must outlive this object, since the
 * threads use it until Stop has joined them.
 */
#include "gameserver/store/WriteBatcher.h"

#include <algorithm>
#include <exception>

#include "gameserver/rules/WriteRules.h"
#include "gameserver/telemetry/ServerLog.h"

namespace nectar::gameserver {
namespace {

std::vector<WriteResult> FailedResults(std::size_t count) { return std::vector<WriteResult>(count); }

}  // namespace

WriteBatcher::WriteBatcher(Store& store, int writers, std::size_t maxBatchOps, Clock clock, CommitHook onCommit)
    : store_(store),
      maxBatchOps_(std::max<std::size_t>(1, maxBatchOps)),
      clock_(std::move(clock)),
      onCommit_(std::move(onCommit)) {
  // At least one writer runs, and no more than the store allows. The threads start in the body,
  // after every member they use has been initialised.
  const int count = std::clamp(writers, 1, store.maxWriters());
  syncer_ = std::thread([this] { RunSyncs(); });
  for (int i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
}

WriteBatcher::~WriteBatcher() { Stop(); }

void WriteBatcher::Submit(std::vector<WriteOp> ops, Done done) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      queue_.push_back(Pending{std::move(ops), std::move(done)});
      queued_.notify_one();
      return;
    }
  }
  // Reached only when stopping, so ops was not moved from and its size still holds. The callback
  // runs on the caller's thread with the lock released, so it may call Submit again.
  done(FailedResults(ops.size()));
}

void WriteBatcher::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  // The writers are joined before writersEnded_ is set, because they may still hand commits to the
  // sync thread while draining the queue; ending it earlier would leave those replies unanswered.
  // A callback on one of these threads must not call Stop, as the thread would join itself.
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
  {
    std::lock_guard lock(syncMutex_);
    writersEnded_ = true;
  }
  unsyncedQueued_.notify_all();
  if (syncer_.joinable()) syncer_.join();
}

void WriteBatcher::Run() {
  while (true) {
    std::vector<Pending> batch;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and everything is committed
      std::size_t ops = 0;
      // Submissions are taken whole, and the first one even when it alone exceeds the limit, or it
      // would stay queued forever. With a limit of 100 and submissions of 60, 30 and 20
      // operations, the batch takes 90 and leaves the 20.
      while (!queue_.empty() && (batch.empty() || ops + queue_.front().ops.size() <= maxBatchOps_)) {
        ops += queue_.front().ops.size();
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    Commit(batch);
  }
}

void WriteBatcher::Commit(std::vector<Pending>& batch) {
  std::vector<WriteOp> ops;
  std::size_t count = 0;
  for (const auto& pending : batch) count += pending.ops.size();
  ops.reserve(count);
  for (auto& pending : batch)
    for (auto& op : pending.ops) ops.push_back(std::move(op));
  std::vector<WriteResult> results;
  const auto started = std::chrono::steady_clock::now();
  bool deferred = false;
  try {
    deferred = Transact(ops.size(), started, [&](WriteTransaction& tx) { results = ApplyWrites(tx, ops, clock_()); });
  } catch (const std::exception& error) {
    Failed(error.what());
    // ApplyWrites may have filled the results before the commit itself failed. Clearing them makes
    // an empty vector the sign of failure for the branches below.
    results.clear();
  }
  if (results.empty() && batch.size() > 1) {
    // One bad submission must not sink the others: commit each on its own.
    std::size_t offset = 0;
    for (auto& pending : batch) {
      const auto count = pending.ops.size();
      // The operations were moved into the joint list, so each submission gets its own back before
      // it is retried.
      std::move(ops.begin() + static_cast<std::ptrdiff_t>(offset),
                ops.begin() + static_cast<std::ptrdiff_t>(offset + count), pending.ops.begin());
      offset += count;
      CommitOne(pending);
    }
    return;
  }
  if (results.empty()) {
    batch.front().done(FailedResults(ops.size()));
    return;
  }
  std::vector<Reply> replies;
  replies.reserve(batch.size());
  std::size_t offset = 0;
  for (auto& pending : batch) {
    const auto count = pending.ops.size();
    // Results are in the order of the joint list: submissions of 2 and 3 operations get the ranges
    // [0, 2) and [2, 5).
    replies.push_back(Reply{std::move(pending.done),
                            std::vector<WriteResult>(results.begin() + static_cast<std::ptrdiff_t>(offset),
                                                     results.begin() + static_cast<std::ptrdiff_t>(offset + count))});
    offset += count;
  }
  Answer(ops.size(), started, deferred, std::move(replies));
}

void WriteBatcher::CommitOne(Pending& pending) {
  std::vector<WriteResult> results;
  const auto started = std::chrono::steady_clock::now();
  try {
    const bool deferred = Transact(pending.ops.size(), started,
                                   [&](WriteTransaction& tx) { results = ApplyWrites(tx, pending.ops, clock_()); });
    std::vector<Reply> replies;
    replies.push_back(Reply{std::move(pending.done), std::move(results)});
    Answer(pending.ops.size(), started, deferred, std::move(replies));
  } catch (const std::exception& error) {
    Failed(error.what());
    pending.done(FailedResults(pending.ops.size()));
  }
}

void WriteBatcher::Answer(std::size_t ops, std::chrono::steady_clock::time_point started, bool deferred,
                          std::vector<Reply> replies) {
  // A deferred commit may still be lost, so the hook, the failure record and the callbacks all
  // wait for RunSyncs. The start time travels along, so the duration reported includes that wait.
  if (deferred) {
    {
      std::lock_guard lock(syncMutex_);
      unsynced_.push_back(Unsynced{ops, started, std::move(replies)});
    }
    unsyncedQueued_.notify_one();
    return;
  }
  Report(ops, started, true);
  Succeeded();
  for (auto& reply : replies) reply.done(std::move(reply.results));
}

bool WriteBatcher::Transact(std::size_t ops, std::chrono::steady_clock::time_point started,
                            const std::function<void(WriteTransaction&)>& work) {
  try {
    return store_.WriteDeferringSync(work);
  } catch (...) {
    // Only failure is reported here. Success is left to Answer or RunSyncs, which know when the
    // commit is durable, so the hook hears of a transaction once.
    Report(ops, started, false);
    throw;
  }
}

void WriteBatcher::Report(std::size_t ops, std::chrono::steady_clock::time_point started, bool committed) {
  if (onCommit_)
    onCommit_(ops, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started),
              committed);
}

void WriteBatcher::RunSyncs() {
  while (true) {
    std::vector<Unsynced> commits;
    {
      std::unique_lock lock(syncMutex_);
      unsyncedQueued_.wait(lock, [&] { return writersEnded_ || !unsynced_.empty(); });
      if (unsynced_.empty()) return;  // the writers have ended, and everything is answered
      // Taking the whole list at once frees the lock for the sync, and commits made meanwhile
      // gather for the next round.
      commits.swap(unsynced_);
    }
    // Every commit taken returned before this sync starts, so the one sync covers them all.
    std::optional<std::string> failure;
    try {
      store_.SyncCommits();
    } catch (const std::exception& error) {
      failure = error.what();
    }
    if (failure)
      Failed(*failure);
    else
      Succeeded();
    // After a failed sync none of these commits is known to be on disk, so every one is answered
    // as failed.
    for (auto& commit : commits) {
      Report(commit.ops, commit.started, !failure);
      for (auto& reply : commit.replies)
        reply.done(failure ? FailedResults(reply.results.size()) : std::move(reply.results));
    }
  }
}

void WriteBatcher::Failed(const std::string& why) {
  std::lock_guard lock(healthMutex_);
  ++failures_;
  // An empty failure_ differs from any text, so the first failure of a run is logged too.
  if (failure_ != why) {
    const bool first = !failure_;
    LogEvent(LogLevel::Error, first ? "store.write_failed" : "store.write_failure_changed",
             std::string(first ? "a write failed: " : "writes still fail, now: ") + why, {{"reason", why}});
  }
  failure_ = why;
}

void WriteBatcher::Succeeded() {
  std::lock_guard lock(healthMutex_);
  if (!failure_) return;
  LogEvent(LogLevel::Info, "store.write_recovered",
           "the store takes writes again (" + std::to_string(failures_) + " commits had failed)",
           {{"failed_commits", failures_}});
  failure_.reset();
  failures_ = 0;
}

std::optional<std::string> WriteBatcher::WriteFailure() {
  {
    std::lock_guard lock(healthMutex_);
    if (!failure_) return std::nullopt;
  }
  try {
    // Runs without healthMutex_: Succeeded locks it itself, and a slow probe would otherwise hold
    // up the threads recording their commits.
    store_.ProbeWrite(clock_());
    Succeeded();
    return std::nullopt;
  } catch (const std::exception&) {
    std::lock_guard lock(healthMutex_);
    return failure_;  // nullopt when a commit succeeded meanwhile
  }
}

}  // namespace nectar::gameserver
