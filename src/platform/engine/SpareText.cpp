/*
 * Keeps a pool of emptied strings so their capacity can be reused, guarded by one mutex. Giving
 * moves a buffer in and taking moves the tightest fit out, so each buffer has one owner at a time.
 */
#include "platform/engine/SpareText.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace nectar::engine {

namespace {

struct Spares {
  std::mutex mutex;
  std::vector<std::string> kept;  // each empty, with its capacity
};

Spares& TheSpares() {
  static Spares spares;  // memory kept for reuse; no game state
  return spares;
}

}  // namespace

std::string TakeSpareText(std::size_t capacity) {
  std::string taken;
  if (capacity >= kSmallestSpare) {
    auto& spares = TheSpares();
    std::lock_guard lock(spares.mutex);
    auto best = spares.kept.end();
    for (auto it = spares.kept.begin(); it != spares.kept.end(); ++it)
      if (it->capacity() >= capacity && (best == spares.kept.end() || it->capacity() < best->capacity())) best = it;
    if (best != spares.kept.end()) {
      taken = std::move(*best);
      spares.kept.erase(best);
    }
  }
  // Changes nothing for a kept buffer, which is already large enough; otherwise it allocates here,
  // after the lock is released.
  taken.reserve(capacity);
  return taken;
}

void GiveSpareText(std::string& text) {
  // Exchanging first leaves the caller's text empty even when the size check then discards the
  // buffer. As `given` is declared before the lock, its memory is freed after the mutex is
  // released.
  std::string given = std::exchange(text, {});
  if (given.capacity() < kSmallestSpare || given.capacity() > kLargestSpare) return;
  given.clear();
  auto& spares = TheSpares();
  std::lock_guard lock(spares.mutex);
  if (spares.kept.size() >= kMostSpares) {
    auto smallest =
        std::min_element(spares.kept.begin(), spares.kept.end(),
                         [](const std::string& a, const std::string& b) { return a.capacity() < b.capacity(); });
    if (smallest->capacity() >= given.capacity()) return;  // `given` is freed here instead
    std::swap(*smallest, given);                           // the smallest is freed on return
    return;
  }
  spares.kept.push_back(std::move(given));
}

std::size_t SpareTextCount() {
  auto& spares = TheSpares();
  std::lock_guard lock(spares.mutex);
  return spares.kept.size();
}

}  // namespace nectar::engine
