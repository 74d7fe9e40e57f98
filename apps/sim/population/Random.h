#pragma once
// Draws for the population: uniform, chance, exponential and log-normal values from one seeded
// sequence, computed the same way on every platform (no standard distributions, whose results
// differ between libraries).
#include <cmath>
#include <cstdint>
#include <vector>

#include "SimTransport.h"

namespace nectar::sim::population {

class Random {
 public:
  explicit Random(std::uint64_t seed) : sequence_(seed) {}

  // In [0, 1).
  double Uniform() { return static_cast<double>(sequence_.Next() >> 11) * 0x1.0p-53; }
  // In [0, n); 0 when n is 0.
  std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : sequence_.Next() % n; }
  bool Chance(double p) { return Uniform() < p; }
  double Exponential(double mean) { return -mean * std::log(1.0 - Uniform()); }
  // exp(N(mu, sigma)), through Box-Muller.
  double LogNormal(double mu, double sigma) {
    const double u = 1.0 - Uniform();
    const double v = Uniform();
    return std::exp(mu + sigma * std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v));
  }
  template <typename T>
  void Shuffle(std::vector<T>& items) {
    sequence_.Shuffle(items);
  }
  std::uint64_t Next() { return sequence_.Next(); }

 private:
  SeedSequence sequence_;
};

// An independent seed for stream `index` of a run's seed.
inline std::uint64_t StreamSeed(std::uint64_t runSeed, std::uint64_t stream, std::uint64_t index) {
  SeedSequence mix(runSeed ^ (stream * 0x9e3779b97f4a7c15ULL));
  for (std::uint64_t i = 0; i < 1 + index % 7; ++i) mix.Next();
  return mix.Next() ^ (index * 0xd1b54a32d192ed03ULL);
}

}  // namespace nectar::sim::population
