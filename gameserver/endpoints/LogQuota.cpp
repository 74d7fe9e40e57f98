/*
 * Meters each caller with two buckets, one of texts and one of bytes, refilled from the elapsed
 * time whenever they are looked at, so no timer is needed. A text passes only if both buckets can
 * pay for it, and then both are charged together. A limit of 0 switches its bucket off.
 */
#include "gameserver/endpoints/LogQuota.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace nectar::gameserver {
namespace {

// Buckets are forgotten once full again (a caller quiet for a minute); past this many callers the
// full ones are swept out at once.
constexpr std::size_t kSweepAbove = 100'000;

}  // namespace

LogQuota::LogQuota(Limits limits, Clock clock)
    : limits_(limits), clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

// Expects a size that passed Fits: a larger text would be given a wait that never suffices.
int LogQuota::Take(const std::string& caller, std::size_t bytes) {
  const double texts = static_cast<double>(limits_.textsPerMinute);
  const double perMinute = static_cast<double>(limits_.bytesPerMinute);
  if (texts == 0 && perMinute == 0) return 0;
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  // Adds the share earned since the last look, capped at a minute's worth: at 20 texts a minute, 3
  // seconds earn one text.
  auto refill = [&](Bucket& bucket) {
    const double seconds = std::chrono::duration<double>(now - bucket.at).count();
    bucket.texts = std::min(texts, bucket.texts + seconds * texts / 60);
    bucket.bytes = std::min(perMinute, bucket.bytes + seconds * perMinute / 60);
    bucket.at = now;
  };
  // Forgetting a full bucket changes no answer, because a new caller starts with full ones.
  if (buckets_.size() > kSweepAbove) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      refill(it->second);
      const bool full = it->second.texts >= texts && it->second.bytes >= perMinute;
      it = full ? buckets_.erase(it) : std::next(it);
    }
  }
  auto [it, created] = buckets_.try_emplace(caller, Bucket{texts, perMinute, now});
  auto& bucket = it->second;
  if (!created) refill(bucket);
  const double size = static_cast<double>(bytes);
  const bool textOk = texts == 0 || bucket.texts >= 1;
  const bool bytesOk = perMinute == 0 || bucket.bytes >= size;
  if (textOk && bytesOk) {
    if (texts != 0) bucket.texts -= 1;
    if (perMinute != 0) bucket.bytes -= size;
    return 0;
  }
  double wait = 0;  // seconds until both buckets hold enough
  if (!textOk) wait = std::max(wait, (1 - bucket.texts) * 60 / texts);
  if (!bytesOk) wait = std::max(wait, (size - bucket.bytes) * 60 / perMinute);
  // Rounded up so that the wait is long enough: half a text left at 20 a minute gives 1.5 seconds,
  // returned as 2.
  return std::max(1, static_cast<int>(std::ceil(wait)));
}

}  // namespace nectar::gameserver
