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
  const int count = std::clamp(writers, 1, store.maxWriters());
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
  done(FailedResults(ops.size()));
}

void WriteBatcher::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
}

void WriteBatcher::Run() {
  while (true) {
    std::vector<Pending> batch;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and everything is committed
      std::size_t ops = 0;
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
  for (auto& pending : batch)
    for (auto& op : pending.ops) ops.push_back(std::move(op));
  std::vector<WriteResult> results;
  try {
    Transact(ops.size(), [&](WriteTransaction& tx) { results = ApplyWrites(tx, ops, clock_()); });
    Succeeded();
  } catch (const std::exception& error) {
    Failed(error.what());
    results.clear();
  }
  if (results.empty() && batch.size() > 1) {
    // One bad submission must not sink the others: commit each on its own.
    std::size_t offset = 0;
    for (auto& pending : batch) {
      const auto count = pending.ops.size();
      std::move(ops.begin() + static_cast<std::ptrdiff_t>(offset),
                ops.begin() + static_cast<std::ptrdiff_t>(offset + count), pending.ops.begin());
      offset += count;
      pending.done(CommitOne(pending));
    }
    return;
  }
  if (results.empty()) results = FailedResults(ops.size());
  std::size_t offset = 0;
  for (auto& pending : batch) {
    const auto count = pending.ops.size();
    pending.done(std::vector<WriteResult>(results.begin() + static_cast<std::ptrdiff_t>(offset),
                                          results.begin() + static_cast<std::ptrdiff_t>(offset + count)));
    offset += count;
  }
}

std::vector<WriteResult> WriteBatcher::CommitOne(const Pending& pending) {
  std::vector<WriteResult> results;
  try {
    Transact(pending.ops.size(), [&](WriteTransaction& tx) { results = ApplyWrites(tx, pending.ops, clock_()); });
    Succeeded();
    return results;
  } catch (const std::exception& error) {
    Failed(error.what());
    return FailedResults(pending.ops.size());
  }
}

void WriteBatcher::Transact(std::size_t ops, const std::function<void(WriteTransaction&)>& work) {
  const auto started = std::chrono::steady_clock::now();
  auto took = [&] {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  };
  try {
    store_.Write(work);
  } catch (...) {
    if (onCommit_) onCommit_(ops, took(), false);
    throw;
  }
  if (onCommit_) onCommit_(ops, took(), true);
}

void WriteBatcher::Failed(const std::string& why) {
  std::lock_guard lock(healthMutex_);
  ++failures_;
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
    store_.ProbeWrite(clock_());
    Succeeded();
    return std::nullopt;
  } catch (const std::exception&) {
    std::lock_guard lock(healthMutex_);
    return failure_;  // nullopt when a commit succeeded meanwhile
  }
}

}  // namespace nectar::gameserver
