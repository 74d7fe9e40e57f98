#pragma once
// Figures of the group commit: operations per committed batch, the time of each commit (its
// durable sync included) and the commits that failed.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "gameserver/telemetry/Instruments.h"

namespace nectar::gameserver {

inline constexpr std::uint64_t kBatchOpsBounds[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};
// Commit times in microseconds, 250 µs to 10 s.
inline constexpr std::uint64_t kCommitBoundsUs[] = {250,   500,    1000,   2500,   5000,    10000,   25000,
                                                    50000, 100000, 250000, 500000, 1000000, 2500000, 10000000};

class CommitMetrics {
 public:
  // One transaction of `ops` write operations that took `took`; `committed` false when it failed.
  void Observe(std::size_t ops, std::chrono::microseconds took, bool committed);
  // nectar_store_batch_operations, nectar_store_commit_duration_seconds and
  // nectar_store_commit_failures_total.
  void Render(PrometheusText& out) const;

 private:
  Histogram<kBatchOpsBounds> batchOps_;
  Histogram<kCommitBoundsUs> commitTime_;
  Counter failures_;
};

}  // namespace nectar::gameserver
