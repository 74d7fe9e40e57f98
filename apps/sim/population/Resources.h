#pragma once
// What this process holds, read from /proc: resident memory, open file descriptors and, among
// them, sockets. For the population's per-player figures.
#include <cstddef>

namespace nectar::sim::population {

struct ProcessResources {
  std::size_t rssBytes = 0;
  std::size_t peakRssBytes = 0;
  std::size_t fileDescriptors = 0;
  std::size_t sockets = 0;
};

ProcessResources ReadProcessResources();

}  // namespace nectar::sim::population
