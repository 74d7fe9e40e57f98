#pragma once
// The report of a population run, as JSON (report.json) and as text: the players and their
// graph, the actions taken, the calls to the game server by endpoint, the faults injected and the
// invariants. Everything a run with the same seed repeats is outside "measured"; the wall-clock
// figures (time, latency percentiles, memory, descriptors) are inside it.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "population/CallStats.h"
#include "population/FacebookGraph.h"
#include "population/Invariants.h"
#include "population/Resources.h"

namespace nectar::sim::population {

// Every ten simulated seconds: devices whose game runs, devices signed in, calls since the last point.
struct Timeline {
  std::vector<double> seconds;
  std::vector<std::size_t> running, signedIn, calls;
};

struct PopulationFigures {
  std::size_t players = 0, playingAtStart = 0, playingAtEnd = 0, levels = 0, friendships = 0;
  std::uint64_t seed = 0;
  double simulatedSeconds = 0;
  DegreeFigures degrees;
  std::map<std::string, std::uint64_t> actions;
  std::size_t answered = 0, appRequests = 0;
  std::string server;
  boost::json::object faults;
  bool anyFaults = false;
  double wallSeconds = 0;
  ProcessResources before, peak;
  Timeline timeline;
};

// The failures of each invariant the report lists at most.
inline constexpr std::size_t kFailuresShown = 20;

boost::json::object BuildReport(const PopulationFigures& figures, const CallStats& calls,
                                const std::vector<InvariantResult>& invariants);
// A report value as the printed and drawn reports show it: texts bare, numbers as JSON writes them
// (fractions with up to ten digits).
std::string ReportText(const boost::json::value& value);
void PrintReport(const boost::json::object& report, std::FILE* out);

}  // namespace nectar::sim::population
