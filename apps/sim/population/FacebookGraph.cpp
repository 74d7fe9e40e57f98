/*
 * Builds a random friendship graph from a seed and sums up its friend counts. GenerateGraph
 * creates the users first, then draws a wished-for number of friends for each and pairs those
 * wishes at random. One generator serves all the steps, so the order of draws is part of what
 * makes a graph repeatable. Degrees measures the friendships actually made, which can be fewer
 * than were drawn.
 */
#include "population/FacebookGraph.h"

#include <algorithm>
#include <set>

#include "platform/engine/Format.h"
#include "population/Random.h"

namespace nectar::sim::population {

namespace {

constexpr std::uint64_t kGraphStream = 1;

std::size_t DrawFriendCount(Random& random, const GraphOptions& options, std::size_t users) {
  const double drawn = random.LogNormal(std::log(options.medianFriends), options.friendsSpread);
  // Nobody can befriend themselves, hence users - 1; the test for zero keeps the subtraction from
  // wrapping around.
  const std::size_t cap = std::min(options.maxFriends, users > 0 ? users - 1 : 0);
  // The lower bound drops to 0 along with cap, as clamp needs its bounds in order. With 200 users
  // and the default options, a draw of 0.3 rounds to 0 and is raised to 1.
  return std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(drawn)), cap > 0 ? 1 : 0, cap);
}

}  // namespace

FacebookGraph GenerateGraph(const GraphOptions& options, std::uint64_t seed) {
  Random random(StreamSeed(seed, kGraphStream, 0));
  FacebookGraph graph;
  graph.users.reserve(options.users);
  graph.friends.resize(options.users);
  for (std::size_t i = 0; i < options.users; ++i) {
    GraphUser user;
    user.id = std::to_string(100000 + i);
    user.firstName = engine::Str("Player", i + 1);
    if (random.Chance(0.7)) user.email = engine::Str("player", i + 1, "@example.com");
    user.playing = !random.Chance(options.notPlayingShare);
    graph.users.push_back(std::move(user));
  }
  // A configuration model: each user holds as many stubs as friends drawn; shuffled stubs are
  // paired, and pairs that would make a self-friendship or a repeated one are dropped.
  std::vector<std::size_t> stubs;
  for (std::size_t i = 0; i < options.users; ++i)
    for (std::size_t n = DrawFriendCount(random, options, options.users); n > 0; --n) stubs.push_back(i);
  // Stubs of one user lie side by side until now, so pairing them unshuffled would mostly match
  // users with themselves.
  random.Shuffle(stubs);
  std::set<std::pair<std::size_t, std::size_t>> made;
  // An odd last stub stays unpaired.
  for (std::size_t k = 0; k + 1 < stubs.size(); k += 2) {
    auto a = stubs[k], b = stubs[k + 1];
    if (a == b) continue;
    // Smaller index first, so that 5-2 and 2-5 are the same entry in made.
    if (a > b) std::swap(a, b);
    if (!made.insert({a, b}).second) continue;
    graph.friendships.emplace_back(a, b);
    graph.friends[a].push_back(b);
    graph.friends[b].push_back(a);
  }
  return graph;
}

DegreeFigures Degrees(const FacebookGraph& graph) {
  DegreeFigures figures;
  std::vector<std::size_t> counts;
  for (const auto& f : graph.friends) counts.push_back(f.size());
  if (counts.empty()) return figures;
  std::sort(counts.begin(), counts.end());
  double total = 0;
  for (auto c : counts) {
    total += static_cast<double>(c);
    if (c == 0) ++figures.without;
  }
  figures.mean = total / static_cast<double>(counts.size());
  // The upper middle for an even count: of 4 users, the third.
  figures.median = counts[counts.size() / 2];
  figures.p90 = counts[std::min(counts.size() - 1, counts.size() * 9 / 10)];
  figures.max = counts.back();
  return figures;
}

}  // namespace nectar::sim::population
