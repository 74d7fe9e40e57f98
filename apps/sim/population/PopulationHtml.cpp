/*
 * Turns the finished report object into a page of sections for the HTML report. PopulationPage
 * calls one function per section, and each reads its own part of the same object by key, so the
 * key names must match those BuildReport writes. Values pass through ReportText, which the printed
 * report uses too, and little is worked out here beyond tones and the pairing of chart points.
 * Lookups with at() throw when a key is missing, so a renamed key stops the page from being built
 * instead of leaving a gap.
 */
#include "population/PopulationHtml.h"
#include "population/PopulationReport.h"

#include <cstdio>
#include <string>

#include <boost/json.hpp>

namespace nectar::sim::population {

namespace json = boost::json;
using report::Tone;

namespace {

// Returns a reference into `o`, so `o` must outlive the result. It throws both when the key is
// absent and when its value is not an object.
const json::object& At(const json::object& o, const char* key) { return o.at(key).as_object(); }

report::Section Overview(const json::object& r) {
  const auto& players = At(r, "players");
  const auto& graph = At(r, "graph");
  const bool held = r.at("invariantsHeld").as_bool();
  report::Figures figures{{
      {"players", ReportText(players.at("total"))},
      {"playing at the start", ReportText(players.at("playingAtStart"))},
      {"playing at the end", ReportText(players.at("playingAtEnd"))},
      {"friendships", ReportText(graph.at("friendships"))},
      {"simulated seconds", ReportText(r.at("simulatedSeconds"))},
      {"actions", ReportText(At(r, "actions").at("total"))},
      {"server calls", ReportText(At(r, "calls").at("total"))},
      {"invariants", held ? "all held" : "FAILED", held ? Tone::Good : Tone::Bad},
  }};
  report::Paragraph graphText{
      "Friends per player: mean " + ReportText(graph.at("friendsMean")) + ", median " +
      ReportText(graph.at("friendsMedian")) + ", 90th percentile " + ReportText(graph.at("friendsP90")) + ", most " +
      ReportText(graph.at("friendsMax")) + "; " + ReportText(graph.at("withoutFriends")) +
      " without a friend. Server: " + ReportText(r.at("server")) + "; seed " + ReportText(r.at("seed")) + "."};
  return {"Population", {figures, graphText}};
}

// Walks the invariants twice: the first pass gives each one a table row, the second adds a block
// of failure texts for those that did not hold. The table is put in `blocks` between the passes so
// that it stands above the failure lists.
report::Section Invariants(const json::object& r) {
  report::Table table{{"invariant", "held", "cases checked", "failures", "what it checks"}, {}, {}};
  std::vector<report::Block> blocks;
  for (const auto& entry : r.at("invariants").as_array()) {
    const auto& c = entry.as_object();
    const bool held = c.at("held").as_bool();
    table.rows.push_back({ReportText(c.at("name")), held ? "held" : "FAILED", ReportText(c.at("checked")),
                          ReportText(c.at("failureCount")), ReportText(c.at("description"))});
    // `tones` runs parallel to `rows`, so each row pushed needs exactly one tone pushed with it.
    table.tones.push_back(held ? Tone::Good : Tone::Bad);
  }
  blocks.emplace_back(std::move(table));
  for (const auto& entry : r.at("invariants").as_array()) {
    const auto& c = entry.as_object();
    if (c.at("held").as_bool()) continue;
    // These texts are the shortened list BuildReport asked for with kFailuresShown, so the number
    // of lines can be lower than the row's failureCount.
    report::Lines lines{ReportText(c.at("name")) + ": the first failures", {}, Tone::Bad, false};
    for (const auto& failure : c.at("failures").as_array()) lines.lines.push_back({"", ReportText(failure), Tone::Bad});
    blocks.emplace_back(std::move(lines));
  }
  return {"Invariants", std::move(blocks)};
}

// Pairs the two arrays by index and stops at the shorter one. Seconds are stored as fractions and
// the other series as whole counts, so to_number<double> is used because it accepts both kinds.
report::Series SeriesOf(const json::object& timeline, const char* name, const char* label) {
  report::Series series{label, {}, true};
  const auto& seconds = timeline.at("seconds").as_array();
  const auto& values = timeline.at(name).as_array();
  for (std::size_t i = 0; i < seconds.size() && i < values.size(); ++i)
    series.points.emplace_back(seconds[i].to_number<double>(), values[i].to_number<double>());
  return series;
}

report::Section OverTime(const json::object& r) {
  const auto& timeline = At(r, "timeline");
  report::Chart players{"Devices",
                        "simulated seconds",
                        "devices",
                        {SeriesOf(timeline, "running", "game running"), SeriesOf(timeline, "signedIn", "signed in")}};
  // Calls get a chart of their own because each point counts what happened since the previous
  // point, while the device lines show how many there were at that moment.
  report::Chart calls{
      "Server calls", "simulated seconds", "calls in the interval", {SeriesOf(timeline, "calls", "calls")}};
  return {"Over simulated time", {players, calls}};
}

report::Section Actions(const json::object& r) {
  report::Table table{{"action", "times"}, {}, {}};
  for (const auto& [name, count] : At(At(r, "actions"), "byKind"))
    table.rows.push_back({std::string(name), ReportText(count)});
  return {"Actions", {std::move(table)}};
}

report::Section Calls(const json::object& r) {
  const auto& latency = At(At(r, "measured"), "latency");
  report::Table table{
      {"endpoint", "calls", "refused", "network errors", "p50 ms", "p90 ms", "p99 ms", "max ms"}, {}, {}};
  report::Lines refusals{"Refusals (the first few texts per endpoint)", {}, Tone::Notice, true};
  for (const auto& [name, entry] : At(At(r, "calls"), "byEndpoint")) {
    const auto& counts = entry.as_object();
    // Latency and counts are kept in separate objects joined by endpoint name. An endpoint with
    // counts but no latency entry would throw here.
    const auto& l = At(latency, std::string(name).c_str());
    table.rows.push_back({std::string(name), ReportText(counts.at("calls")), ReportText(counts.at("httpErrors")),
                          ReportText(counts.at("networkErrors")), ReportText(l.at("p50Ms")), ReportText(l.at("p90Ms")),
                          ReportText(l.at("p99Ms")), ReportText(l.at("maxMs"))});
    // A single refusal or network error is enough to mark the row.
    const bool troubled =
        counts.at("httpErrors").to_number<double>() > 0 || counts.at("networkErrors").to_number<double>() > 0;
    table.tones.push_back(troubled ? Tone::Notice : Tone::Plain);
    // The "refusals" key is optional: if_contains gives a null pointer when an endpoint has none,
    // where at() would throw.
    if (const auto* samples = counts.if_contains("refusals"))
      for (const auto& sample : samples->as_array())
        refusals.lines.push_back({std::string(name), ReportText(sample), Tone::Notice});
  }
  std::vector<report::Block> blocks{
      report::Paragraph{"Latency is wall-clock time as the devices saw it, one request at a time.", Tone::Muted},
      std::move(table)};
  // The block is added only when some endpoint supplied a text, so a run without refusals shows no
  // empty heading.
  if (!refusals.lines.empty()) blocks.emplace_back(std::move(refusals));
  return {"Server calls", std::move(blocks)};
}

report::Section Faults(const json::object& r) {
  // "faults" has two shapes: the text "none" when no faults were configured, otherwise an object
  // with "injected" and "settings". The text must be ruled out first, since At would throw on it.
  if (r.at("faults").is_string()) return {"Faults", {report::Paragraph{"No faults were injected.", Tone::Muted}}};
  report::Table table{{"fault", "injected"}, {}, {}};
  for (const auto& [name, count] : At(At(r, "faults"), "injected"))
    table.rows.push_back({std::string(name), ReportText(count)});
  report::Table settings{{"setting", "value"}, {}, {}};
  for (const auto& [name, value] : At(At(r, "faults"), "settings"))
    settings.rows.push_back({std::string(name), ReportText(value)});
  return {"Faults", {std::move(table), std::move(settings)}};
}

report::Section Machine(const json::object& r) {
  const auto& m = At(r, "measured");
  const auto& memory = At(m, "memory");
  report::Figures figures{{
      {"wall-clock seconds", ReportText(m.at("wallSeconds"))},
      {"simulated s per wall s", ReportText(m.at("simulatedPerWallSecond"))},
      {"peak RSS, MiB", ReportText(memory.at("rssPeakMiB"))},
      {"KiB per player", ReportText(memory.at("perPlayerKiB"))},
      {"players in 24 GiB", ReportText(memory.at("playersIn24GiB"))},
      {"file descriptors", ReportText(At(m, "fileDescriptors").at("peak"))},
      {"sockets", ReportText(At(m, "sockets").at("peak"))},
  }};
  return {"The machine", {figures}};
}

}  // namespace

// The verdict comes from the same "invariantsHeld" value that the first section shows, so the two
// agree. The order of the list below is the order of the sections on the page.
report::Report PopulationPage(const json::object& r) {
  const bool held = r.at("invariantsHeld").as_bool();
  report::Report page;
  page.title = "nectar-sim crowd: " + ReportText(At(r, "players").at("total")) + " players";
  page.subtitle = ReportText(r.at("server")) + ", seed " + ReportText(r.at("seed"));
  page.verdict = held ? Tone::Good : Tone::Bad;
  page.verdictText = held ? "every invariant held" : "an invariant FAILED";
  page.sections = {Overview(r), Invariants(r), OverTime(r), Actions(r), Calls(r), Faults(r), Machine(r)};
  return page;
}

}  // namespace nectar::sim::population
