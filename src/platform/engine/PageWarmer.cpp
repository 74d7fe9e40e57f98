#include "platform/engine/PageWarmer.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace nectar::engine {

namespace {

#if defined(__linux__)
// Linux 5.14's advice, spelled out for older headers; an older kernel refuses it (EINVAL).
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

// Populated a piece at a time, so that the process's memory map is not held for the whole buffer
// while other threads allocate.
constexpr std::uintptr_t kPopulateStep = 512u << 10;

// Populates the whole pages the buffer lies on, as a write would, without changing any byte: the
// first and last page may hold neighbouring allocations, which lose nothing by being resident.
void Populate(std::uintptr_t begin, std::uintptr_t end, const std::atomic<bool>& stopping) {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  begin &= ~(page - 1);
  end = (end + page - 1) & ~(page - 1);
  for (std::uintptr_t at = begin; at < end && !stopping.load(std::memory_order_relaxed); at += kPopulateStep) {
    const std::uintptr_t length = end - at < kPopulateStep ? end - at : kPopulateStep;
    if (madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) != 0) return;  // not here
  }
}
#endif

}  // namespace

PageWarmer::~PageWarmer() { Stop(); }

void PageWarmer::Stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  thread_.join();
  stopping_ = false;
}

void PageWarmer::Start(const void* data, std::size_t bytes) {
  Stop();
#if defined(__linux__)
  if (!data || bytes < kWarmBufferBytes) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  thread_ = std::thread([this, begin, end = begin + bytes] { Populate(begin, end, stopping_); });
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace nectar::engine
