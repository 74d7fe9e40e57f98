/*
 * Gathers a run's figures, call statistics and invariant results into one JSON object, and prints
 * such an object as text. BuildReport does the rounding and derives the totals and the verdict.
 * PrintReport then works from the object alone, as the HTML page does, so a key changed in
 * BuildReport has to change in both readers. ReportText is their shared way of showing a value.
 */
#include "population/PopulationReport.h"

#include <cmath>

#include <boost/json.hpp>

#include "Version.h"

namespace nectar::sim::population {

namespace json = boost::json;

namespace {

// Rounds to the nearest multiple of `unit`. The product can carry a binary tail: Round(0.31, 0.1)
// is 3 * 0.1, stored as 0.30000000000000004, which ReportText prints as 0.3.
double Round(double value, double unit) { return std::round(value / unit) * unit; }
double MiB(std::size_t bytes) { return Round(static_cast<double>(bytes) / (1024.0 * 1024.0), 0.1); }

// Estimates memory per player from how far the resident size grew between the reading before the
// devices and the peak. With 100 MiB before, 612 MiB at the peak and 1024 players, growth is 512
// MiB, or 512 KiB each, and 24 GiB less the first 100 MiB has room for 48952 players.
json::object Measured(const PopulationFigures& f, const CallStats& calls) {
  // Counting at least one player keeps the division below defined for an empty run.
  const double players = static_cast<double>(std::max<std::size_t>(1, f.players));
  // A peak no higher than the starting size counts as no growth; the sizes are compared first so
  // that the subtraction cannot go below zero.
  const double grown =
      static_cast<double>(f.peak.rssBytes > f.before.rssBytes ? f.peak.rssBytes - f.before.rssBytes : 0);
  const double perPlayer = grown / players;
  const double budget = 24.0 * 1024 * 1024 * 1024;
  // Both quotients are guarded: wall time is taken as at least a millisecond, and without any
  // growth per player the capacity is given as 0 instead of dividing by zero.
  return {
      {"wallSeconds", Round(f.wallSeconds, 0.01)},
      {"simulatedPerWallSecond", Round(f.simulatedSeconds / std::max(0.001, f.wallSeconds), 0.01)},
      {"latency", calls.LatencyJson()},
      {"memory",
       {{"rssBeforeDevicesMiB", MiB(f.before.rssBytes)},
        {"rssPeakMiB", MiB(f.peak.rssBytes)},
        {"perPlayerKiB", Round(perPlayer / 1024.0, 0.1)},
        {"playersIn24GiB",
         perPlayer > 0 ? std::floor((budget - static_cast<double>(f.before.rssBytes)) / perPlayer) : 0}}},
      {"fileDescriptors", {{"beforeDevices", f.before.fileDescriptors}, {"peak", f.peak.fileDescriptors}}},
      {"sockets", {{"beforeDevices", f.before.sockets}, {"peak", f.peak.sockets}}},
  };
}

template <typename T>
json::array ArrayOf(const std::vector<T>& values) {
  json::array out;
  for (const auto& v : values) out.emplace_back(v);
  return out;
}

// The four arrays share their index, one entry per timeline point, and the charts pair them that
// way.
json::object TimelineJson(const Timeline& t) {
  return {{"seconds", ArrayOf(t.seconds)},
          {"running", ArrayOf(t.running)},
          {"signedIn", ArrayOf(t.signedIn)},
          {"calls", ArrayOf(t.calls)}};
}

}  // namespace

// `held` is the conjunction of all results, so it is true for an empty list of invariants. The
// action names come from a sorted map and the JSON object keeps insertion order, so "byKind" is
// listed alphabetically.
json::object BuildReport(const PopulationFigures& f, const CallStats& calls,
                         const std::vector<InvariantResult>& invariants) {
  json::object actions;
  std::uint64_t totalActions = 0;
  for (const auto& [name, count] : f.actions) {
    actions[name] = count;
    totalActions += count;
  }
  json::array checks;
  bool held = true;
  for (const auto& r : invariants) {
    checks.push_back(ToJson(r, kFailuresShown));
    held = held && r.held();
  }
  // A nested brace list becomes a JSON object because each of its elements is a pair starting with
  // a string; adding an element of another form would silently turn it into an array. "faults" is
  // an object only if faults were configured, else the text "none", and both readers test for the
  // text.
  return {
      {"nectarSim", Version()},
      {"server", f.server},
      {"seed", f.seed},
      {"players", {{"total", f.players}, {"playingAtStart", f.playingAtStart}, {"playingAtEnd", f.playingAtEnd}}},
      {"graph",
       {{"friendships", f.friendships},
        {"friendsMean", Round(f.degrees.mean, 0.01)},
        {"friendsMedian", f.degrees.median},
        {"friendsP90", f.degrees.p90},
        {"friendsMax", f.degrees.max},
        {"withoutFriends", f.degrees.without}}},
      {"levels", f.levels},
      {"simulatedSeconds", Round(f.simulatedSeconds, 0.001)},
      {"actions", {{"total", totalActions}, {"byKind", std::move(actions)}}},
      {"appRequests", {{"onFacebookAtEnd", f.appRequests}, {"answeredInInbox", f.answered}}},
      {"calls", {{"total", calls.total()}, {"byEndpoint", calls.CountsJson()}}},
      {"faults", f.anyFaults ? json::value(f.faults) : json::value("none")},
      {"invariantsHeld", held},
      {"invariants", std::move(checks)},
      {"timeline", TimelineJson(f.timeline)},
      {"measured", Measured(f, calls)},
  };
}

// Doubles are formatted here because Boost.JSON serializes them with an exponent, 1.5 as 1.5E0.
// With %.10g, 48952.0 becomes 48952. The longest result (sign, ten digits, point and exponent)
// fits well within the 32 bytes.
std::string ReportText(const json::value& v) {
  if (v.is_string()) return std::string(v.get_string());
  if (v.is_double()) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v.get_double());
    return text;
  }
  return json::serialize(v);
}

// Each c_str() below points into a temporary string that lives until the end of its fprintf
// statement, so none of these pointers may be kept in a variable.
void PrintReport(const json::object& r, std::FILE* out) {
  const auto& players = r.at("players").as_object();
  const auto& graph = r.at("graph").as_object();
  const auto& measured = r.at("measured").as_object();
  std::fprintf(out, "nectar-sim crowd: %s players (%s playing at the start, %s at the end), seed %s\n",
               ReportText(players.at("total")).c_str(), ReportText(players.at("playingAtStart")).c_str(),
               ReportText(players.at("playingAtEnd")).c_str(), ReportText(r.at("seed")).c_str());
  std::fprintf(out, "  server     %s\n", ReportText(r.at("server")).c_str());
  std::fprintf(out, "  graph      %s friendships; friends per player: mean %s, median %s, p90 %s, max %s\n",
               ReportText(graph.at("friendships")).c_str(), ReportText(graph.at("friendsMean")).c_str(),
               ReportText(graph.at("friendsMedian")).c_str(), ReportText(graph.at("friendsP90")).c_str(),
               ReportText(graph.at("friendsMax")).c_str());
  std::fprintf(out, "  time       %s s simulated in %s s of wall clock\n", ReportText(r.at("simulatedSeconds")).c_str(),
               ReportText(measured.at("wallSeconds")).c_str());
  const auto& actions = r.at("actions").as_object();
  std::fprintf(out, "  actions    %s:", ReportText(actions.at("total")).c_str());
  for (const auto& [name, count] : actions.at("byKind").as_object())
    std::fprintf(out, " %s %s", std::string(name).c_str(), ReportText(count).c_str());
  std::fprintf(out, "\n");
  const auto& latency = measured.at("latency").as_object();
  std::fprintf(out, "  calls      %s to the game server; latency as the devices saw it (ms):\n",
               ReportText(r.at("calls").at("total")).c_str());
  std::fprintf(out, "    %-24s %8s %6s %6s %8s %8s %8s %8s\n", "endpoint", "calls", "4xx+", "neterr", "p50", "p90",
               "p99", "max");
  for (const auto& [name, counts] : r.at("calls").at("byEndpoint").as_object()) {
    // Every endpoint counted under "calls" needs a latency entry of the same name, or at() throws
    // and the printout stops here.
    const auto& l = latency.at(name).as_object();
    std::fprintf(out, "    %-24s %8s %6s %6s %8s %8s %8s %8s\n", std::string(name).c_str(),
                 ReportText(counts.at("calls")).c_str(), ReportText(counts.at("httpErrors")).c_str(),
                 ReportText(counts.at("networkErrors")).c_str(), ReportText(l.at("p50Ms")).c_str(),
                 ReportText(l.at("p90Ms")).c_str(), ReportText(l.at("p99Ms")).c_str(),
                 ReportText(l.at("maxMs")).c_str());
    if (const auto* refusals = counts.as_object().if_contains("refusals"))
      for (const auto& sample : refusals->as_array())
        std::fprintf(out, "      refused: %s\n", ReportText(sample).c_str());
  }
  const auto& memory = measured.at("memory").as_object();
  std::fprintf(out,
               "  memory     RSS %s MiB at the peak (%s MiB before the devices): %s KiB per player, so about %s "
               "players in 24 GiB\n",
               ReportText(memory.at("rssPeakMiB")).c_str(), ReportText(memory.at("rssBeforeDevicesMiB")).c_str(),
               ReportText(memory.at("perPlayerKiB")).c_str(), ReportText(memory.at("playersIn24GiB")).c_str());
  std::fprintf(out, "  handles    %s file descriptors at the peak, %s of them sockets\n",
               ReportText(measured.at("fileDescriptors").at("peak")).c_str(),
               ReportText(measured.at("sockets").at("peak")).c_str());
  // The text form means no faults were configured, so there is no "injected" object to walk.
  if (r.at("faults").is_string()) {
    std::fprintf(out, "  faults     none\n");
  } else {
    std::fprintf(out, "  faults    ");
    for (const auto& [name, count] : r.at("faults").at("injected").as_object())
      std::fprintf(out, " %s %s", std::string(name).c_str(), ReportText(count).c_str());
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "  invariants\n");
  for (const auto& check : r.at("invariants").as_array()) {
    const auto& c = check.as_object();
    const bool held = c.at("held").as_bool();
    // The failure count is the full number, while the lines printed beneath come from the
    // shortened list in the report.
    std::fprintf(out, "    %-5s %-26s %s checked%s\n", held ? "held" : "FAIL", ReportText(c.at("name")).c_str(),
                 ReportText(c.at("checked")).c_str(),
                 held ? "" : (", " + ReportText(c.at("failureCount")) + " failures").c_str());
    for (const auto& failure : c.at("failures").as_array())
      std::fprintf(out, "          %s\n", ReportText(failure).c_str());
  }
  std::fprintf(out, "%s\n", r.at("invariantsHeld").as_bool() ? "every invariant held" : "AN INVARIANT FAILED");
}

}  // namespace nectar::sim::population
