// Warming a buffer's pages ahead of its writes: the pages become resident, no byte changes even
// while another thread writes the buffer, a stop ends it early, and a buffer too small for a
// thread is left alone.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/engine/PageWarmer.h"

namespace nectar::engine {
namespace {

// A fresh anonymous mapping: none of its pages is resident until written.
struct Mapping {
  explicit Mapping(std::size_t bytes) : size(bytes) {
    data = static_cast<char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  }
  ~Mapping() {
    if (data != MAP_FAILED) munmap(data, size);
  }
  std::size_t ResidentPages() const {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> flags((size + page - 1) / page);
    if (mincore(data, size, flags.data()) != 0) return 0;
    std::size_t resident = 0;
    for (unsigned char f : flags) resident += f & 1;
    return resident;
  }
  std::size_t Pages() const { return size / static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
  char* data;
  std::size_t size;
};

// Whether this kernel makes pages resident on request (Linux 5.14 and later).
bool KernelPopulates() {
  Mapping probe(4096);
  return probe.data != MAP_FAILED && madvise(probe.data, 4096, 23 /* MADV_POPULATE_WRITE */) == 0;
}

TEST(PageWarmer, MakesTheBuffersPagesResidentWithoutChangingABytePerhapsWhileItIsWritten) {
  constexpr std::size_t kBytes = 8u << 20;
  Mapping buffer(kBytes);
  ASSERT_NE(buffer.data, MAP_FAILED);
  ASSERT_EQ(buffer.ResidentPages(), 0u);
  std::memset(buffer.data, 'a', 4096 * 3 + 17);  // written before: kept
  PageWarmer warmer;
  warmer.Start(buffer.data + 100, kBytes - 200);
  // Written from the front while the warming runs, as a reading appends into its line.
  for (std::size_t at = kBytes / 2; at < kBytes; at += 4096) buffer.data[at] = 'b';
  if (KernelPopulates()) {
    // Nothing reads or writes the rest: the warming alone makes it resident.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (buffer.ResidentPages() < buffer.Pages() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(buffer.ResidentPages(), buffer.Pages()) << "the first and last page too: the buffer lies on them";
  }
  warmer.Stop();
  warmer.Stop();  // nothing under way: returns at once
  for (std::size_t at = 0; at < kBytes; ++at) {
    const char expected = at < 4096 * 3 + 17 ? 'a' : at >= kBytes / 2 && at % 4096 == 0 ? 'b' : '\0';
    if (buffer.data[at] != expected) {
      ADD_FAILURE() << "byte " << at << " changed";
      break;
    }
  }
}

// A reading that fails just after it began drops its buffer at once: the warming ends after the
// piece under way instead of warming the rest first.
TEST(PageWarmer, StopEndsTheWarmingEarly) {
  if (!KernelPopulates()) GTEST_SKIP() << "the kernel cannot populate";
  Mapping buffer(64u << 20);
  ASSERT_NE(buffer.data, MAP_FAILED);
  PageWarmer warmer;
  warmer.Start(buffer.data, buffer.size);
  warmer.Stop();
  EXPECT_LT(buffer.ResidentPages(), buffer.Pages() / 2);
}

TEST(PageWarmer, LeavesSmallBuffersAndNullAlone) {
  Mapping small(kWarmBufferBytes - 4096);
  Mapping large(kWarmBufferBytes * 2);  // outlives the warmer
  ASSERT_NE(small.data, MAP_FAILED);
  ASSERT_NE(large.data, MAP_FAILED);
  PageWarmer warmer;
  warmer.Start(small.data, small.size);
  warmer.Stop();
  EXPECT_EQ(small.ResidentPages(), 0u);
  warmer.Start(nullptr, 16u << 20);
  // A second Start waits for the first; the destructor waits for the last.
  warmer.Start(large.data, large.size);
  warmer.Start(large.data, large.size);
}

}  // namespace
}  // namespace nectar::engine
