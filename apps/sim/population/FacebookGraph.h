#pragma once
// The Facebook graph of a population: users, who already plays, and friendships whose counts
// follow a heavy-tailed (log-normal) distribution, as friend counts within one game's players do:
// most players have a handful of friends in the game, a few have very many.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace nectar::sim::population {

struct GraphOptions {
  std::size_t users = 200;
  double notPlayingShare = 0.15;  // users who have not used the game yet
  double medianFriends = 6;       // of the log-normal friend-count distribution
  double friendsSpread = 0.9;     // its sigma
  std::size_t maxFriends = 150;
};

struct GraphUser {
  std::string id;
  std::string firstName;
  std::string email;  // empty for some: not every user shares one
  bool playing = true;
};

struct FacebookGraph {
  std::vector<GraphUser> users;
  std::vector<std::pair<std::size_t, std::size_t>> friendships;  // indices into users, a < b
  std::vector<std::vector<std::size_t>> friends;                 // per user, in the order made
};

// The same graph for the same seed and options.
FacebookGraph GenerateGraph(const GraphOptions& options, std::uint64_t seed);

// Friend-count figures of a graph, for the report.
struct DegreeFigures {
  double mean = 0;
  std::size_t median = 0, p90 = 0, max = 0, without = 0;
};
DegreeFigures Degrees(const FacebookGraph& graph);

}  // namespace nectar::sim::population
