/*
 * Counts the outcome of write transactions and prints the totals as three metric families. A
 * failed commit adds to the failure counter alone, so both histograms describe committed batches.
 */
#include "gameserver/telemetry/CommitMetrics.h"

#include <algorithm>
#include <array>

namespace nectar::gameserver {

void CommitMetrics::Observe(std::size_t ops, std::chrono::microseconds took, bool committed) {
  if (!committed) {
    failures_.Add();
    return;
  }
  batchOps_.Observe(ops);
  // A negative duration counts as 0; cast to unsigned it would wrap to a huge value, land in the
  // last bucket and spoil the sum.
  commitTime_.Observe(static_cast<std::uint64_t>(std::max<std::int64_t>(0, took.count())));
}

void CommitMetrics::Render(PrometheusText& out) const {
  out.Family("nectar_store_batch_operations", "histogram", "Write operations per committed group-commit batch.");
  std::array<std::uint64_t, Histogram<kBatchOpsBounds>::kBuckets> ops{};
  out.Histogram("nectar_store_batch_operations", {}, batchOps_.Read(ops));

  out.Family("nectar_store_commit_duration_seconds", "histogram",
             "Time of one committed write transaction, its durable sync included.");
  std::array<std::uint64_t, Histogram<kCommitBoundsUs>::kBuckets> times{};
  // The divisor 1e6 turns microseconds into seconds: the bound 250 is printed as 0.00025.
  out.Histogram("nectar_store_commit_duration_seconds", {}, commitTime_.Read(times), 1e6);

  out.Family("nectar_store_commit_failures_total", "counter",
             "Write transactions that could not be committed (a batch that failed whole is retried request by "
             "request, each retry counted too).");
  out.Sample("nectar_store_commit_failures_total", {}, static_cast<double>(failures_.value()));
}

}  // namespace nectar::gameserver
