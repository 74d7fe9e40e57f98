#pragma once
// The quota of /log texts per caller: at most so many texts and so many bytes a minute. Each is a
// bucket that holds one minute's worth and refills steadily, so a caller may send a burst up to
// the minute's quota and then at the quota's pace. Kept per server instance.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace nectar::gameserver {

class LogQuota {
 public:
  struct Limits {
    std::size_t textsPerMinute = 20;         // 0: no limit
    std::size_t bytesPerMinute = 64 * 1024;  // 0: no limit
  };
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit LogQuota(Limits limits, Clock clock = {});

  // Whether a text of `bytes` can ever pass (it is not larger than a minute's bytes).
  bool Fits(std::size_t bytes) const { return limits_.bytesPerMinute == 0 || bytes <= limits_.bytesPerMinute; }
  // Takes one text of `bytes` from `caller`'s quota and returns 0, or returns how many seconds
  // (at least 1) until the quota holds it again, taking nothing.
  int Take(const std::string& caller, std::size_t bytes);

 private:
  struct Bucket {
    double texts;
    double bytes;
    std::chrono::steady_clock::time_point at;
  };
  Limits limits_;
  Clock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace nectar::gameserver
