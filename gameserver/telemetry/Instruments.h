#pragma once
// The recording side of the server's metrics: counters and fixed-bucket histograms that any
// thread updates with relaxed atomic additions (no lock), read only when the metrics are rendered.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "gameserver/telemetry/PrometheusText.h"

namespace nectar::gameserver {

class Counter {
 public:
  void Add(std::uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
  std::uint64_t value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

// Values in whole units (microseconds, operations) counted into buckets with the upper bounds
// `Bounds` (ascending) and one more for everything above.
template <const auto& Bounds>
class Histogram {
 public:
  static constexpr std::size_t kBuckets = std::size(Bounds) + 1;

  void Observe(std::uint64_t value) {
    const auto bucket =
        static_cast<std::size_t>(std::lower_bound(std::begin(Bounds), std::end(Bounds), value) - std::begin(Bounds));
    counts_[bucket].fetch_add(1, std::memory_order_relaxed);
    sum_.fetch_add(value, std::memory_order_relaxed);
  }

  // A copy of the counts, for rendering; `storage` must outlive the result.
  HistogramCounts Read(std::array<std::uint64_t, kBuckets>& storage) const {
    for (std::size_t i = 0; i < kBuckets; ++i) storage[i] = counts_[i].load(std::memory_order_relaxed);
    return HistogramCounts{Bounds, storage, sum_.load(std::memory_order_relaxed)};
  }

  bool empty() const {
    for (const auto& count : counts_)
      if (count.load(std::memory_order_relaxed) != 0) return false;
    return true;
  }

 private:
  std::array<std::atomic<std::uint64_t>, kBuckets> counts_{};
  std::atomic<std::uint64_t> sum_{0};
};

}  // namespace nectar::gameserver
