/*
 * Gathers finished web requests into per-endpoint counters and latency lists, then turns them into
 * two separate JSON reports. Record is the one place that adds data; the counts and the
 * percentiles are worked out from the stored lists on request. Timing stays out of CountsJson, so
 * that report can be compared between runs.
 */
#include "population/CallStats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nectar::sim::population {

namespace {

double Rank(const std::vector<float>& sorted, double q) {
  // Nearest rank, so the result is a measured value and not an interpolation: for 10 samples p99
  // takes ceil(9.9) - 1 = 9, the last one. The list must be sorted and not empty, since size() - 1
  // would wrap around.
  const auto index = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size()))) - 1;
  return sorted[std::min(index, sorted.size() - 1)];
}

double Millis(double milliseconds) { return std::round(milliseconds * 1e3) / 1e3; }

boost::json::object PercentileJson(const Percentiles& p) {
  return {{"p50Ms", Millis(p.p50)}, {"p90Ms", Millis(p.p90)}, {"p99Ms", Millis(p.p99)}, {"maxMs", Millis(p.max)}};
}

}  // namespace

// Sorts its own copy, which leaves the caller's latencies in call order. An empty list gives
// zeros.
Percentiles PercentilesOf(std::vector<float> milliseconds) {
  Percentiles p;
  if (milliseconds.empty()) return p;
  std::sort(milliseconds.begin(), milliseconds.end());
  p.p50 = Rank(milliseconds, 0.5);
  p.p90 = Rank(milliseconds, 0.9);
  p.p99 = Rank(milliseconds, 0.99);
  p.max = milliseconds.back();
  return p;
}

void CallStats::Record(const engine::WebRequest& request, double milliseconds) {
  auto& calls = endpoints_[EndpointName(request.url, base_)];
  ++calls.calls;
  if (request.isHttpError) {
    ++calls.httpErrors;
    // Cut before the comparison, so replies that differ only after their first 120 bytes count as
    // the same sample.
    std::string sample = std::to_string(request.responseCode) + " " + request.text.substr(0, 120);
    if (calls.errorSamples.size() < 3 &&
        std::find(calls.errorSamples.begin(), calls.errorSamples.end(), sample) == calls.errorSamples.end())
      calls.errorSamples.push_back(std::move(sample));
  }
  if (request.isNetworkError) ++calls.networkErrors;
  // Failed calls add their latency too, in milliseconds.
  calls.latencies.push_back(static_cast<float>(milliseconds));
}

std::uint64_t CallStats::total() const {
  std::uint64_t total = 0;
  for (const auto& [name, calls] : endpoints_) total += calls.calls;
  return total;
}

boost::json::object CallStats::CountsJson() const {
  boost::json::object out;
  for (const auto& [name, calls] : endpoints_) {
    boost::json::object entry{
        {"calls", calls.calls}, {"httpErrors", calls.httpErrors}, {"networkErrors", calls.networkErrors}};
    if (!calls.errorSamples.empty()) {
      boost::json::array samples;
      for (const auto& sample : calls.errorSamples) samples.emplace_back(sample);
      entry["refusals"] = std::move(samples);
    }
    out[name] = std::move(entry);
  }
  return out;
}

boost::json::object CallStats::LatencyJson() const {
  boost::json::object out;
  std::vector<float> all;
  for (const auto& [name, calls] : endpoints_) {
    out[name] = PercentileJson(PercentilesOf(calls.latencies));
    // Pools the raw samples because percentiles of the endpoints can't be combined into one for
    // the whole.
    all.insert(all.end(), calls.latencies.begin(), calls.latencies.end());
  }
  out["all"] = PercentileJson(PercentilesOf(std::move(all)));
  return out;
}

}  // namespace nectar::sim::population
