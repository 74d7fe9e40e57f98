#pragma once
// The game-server calls of a population as its devices saw them: per endpoint, how many, how
// they ended (a reply, an HTTP error, a network error) and the wall-clock latency of each.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "SimTransport.h"
#include "platform/engine/Http.h"

namespace nectar::sim::population {

struct EndpointCalls {
  std::uint64_t calls = 0;
  std::uint64_t httpErrors = 0;
  std::uint64_t networkErrors = 0;
  std::vector<float> latencies;           // seconds, in the order the calls were made
  std::vector<std::string> errorSamples;  // the first few distinct refusals: "401 <reply>"
};

struct Percentiles {
  double p50 = 0, p90 = 0, p99 = 0, max = 0;
};
Percentiles PercentilesOf(std::vector<float> milliseconds);

class CallStats {
 public:
  // Endpoints are named by their path under `serverBase` ("getplayeralldata").
  explicit CallStats(std::string serverBase) : base_(std::move(serverBase)) {}
  void Record(const engine::WebRequest& request, double milliseconds);
  const std::map<std::string, EndpointCalls>& endpoints() const { return endpoints_; }
  std::uint64_t total() const;

  // {"endpoint": {"calls", "httpErrors", "networkErrors", "refusals"}}: what the same seed repeats.
  boost::json::object CountsJson() const;
  // {"endpoint": {"p50Ms", "p90Ms", "p99Ms", "maxMs"}} and "all": wall-clock figures.
  boost::json::object LatencyJson() const;

 private:
  std::string base_;
  std::map<std::string, EndpointCalls> endpoints_;
};

}  // namespace nectar::sim::population
