#pragma once
// Faults a population run injects on purpose, from the run's seed: replies delayed or dropped
// (the request lost on its way, or the reply lost after the server took it), devices killed in
// the middle of writing their saved game, and the external server killed with SIGKILL and
// started again.
#include <cstdint>
#include <string>

#include <boost/json/object.hpp>

#include "SimTransport.h"
#include "population/Random.h"

namespace nectar::sim::population {

struct FaultOptions {
  double delayShare = 0;  // of the calls to the game server, whose replies come 1-30 frames late
  double dropShare = 0;   // of the calls, lost (half before the server, half after it answered)
  double killShare = 0;   // of the won levels, after which the device is killed mid-save
  int serverKills = 0;    // SIGKILLs of the server the run started (--server-program)
  double serverDownSeconds = 5;
  bool any() const { return delayShare > 0 || dropShare > 0 || killShare > 0 || serverKills > 0; }
};

// Reads "delay=0.02,drop=0.01,kill=0.05,server-kills=2"; throws std::invalid_argument naming the
// part that is wrong.
FaultOptions ParseFaults(const std::string& text);

struct FaultCounts {
  std::uint64_t delayed = 0, droppedRequests = 0, droppedReplies = 0, killedMidSave = 0, serverKills = 0;
};

class FaultPlan {
 public:
  FaultPlan(FaultOptions options, std::uint64_t seed) : options_(options), random_(seed) {}

  // What becomes of the next call to the game server.
  ReplyFate Fate();
  // Whether the device that just won a level is killed while it writes its saved game.
  bool KillMidSave();
  void ServerKilled() { ++counts_.serverKills; }

  const FaultOptions& options() const { return options_; }
  const FaultCounts& counts() const { return counts_; }
  boost::json::object ToJson() const;

 private:
  FaultOptions options_;
  Random random_;
  FaultCounts counts_;
};

}  // namespace nectar::sim::population
