#pragma once
// Warming a large buffer's pages ahead of its writes. A buffer of fresh memory takes a page fault
// at the first write to every 4 KiB page; for the few megabytes a large reply's reading fills
// (its log line, its score tables) the faults cost more than the writing itself. A PageWarmer
// asks the kernel, on a thread of its own, to make those pages resident at once, while the
// writing thread gets on with its work; what it has not reached yet faults as it would have.
#include <atomic>
#include <cstddef>
#include <thread>

namespace nectar::engine {

// Buffers smaller than this are not worth a thread.
inline constexpr std::size_t kWarmBufferBytes = 1u << 20;

class PageWarmer {
 public:
  PageWarmer() = default;
  // Stops the warming under way: the buffer must outlive it.
  ~PageWarmer();
  PageWarmer(const PageWarmer&) = delete;
  PageWarmer& operator=(const PageWarmer&) = delete;

  // Starts making the pages of [data, data + bytes) resident (after stopping the warming under
  // way, if any). The contents are left as they are, so the buffer may be written meanwhile. Does
  // nothing for a buffer under kWarmBufferBytes or where the system cannot do it.
  void Start(const void* data, std::size_t bytes);
  // Ends the warming under way, if any, after the piece it is warming (half a megabyte at most),
  // and waits for it: call it before the buffer is freed or moved away. A reading that fails just
  // after it began is so never held up by the warming of a buffer it no longer needs.
  void Stop();

 private:
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace nectar::engine
