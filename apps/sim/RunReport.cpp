/*
 * Turns what a run left behind into the report model that the HTML writer renders. During the run,
 * AfterStep stores one sample per device and step, and a screen only when it differs from the one
 * before. Afterwards Build combines this history with the scenario, the transcript's events, the
 * outcome and the server's records. One const method makes each section, and Build alone sets
 * their order. AfterStep has to be called in step order: the charts draw samples as stored, and
 * the last stored screen is shown as the final one.
 */
#include "RunReport.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "Version.h"
#include "platform/engine/Format.h"

namespace nectar::sim {

namespace json = boost::json;
using report::Line;
using report::Tone;

namespace {

// Stands in for the counts of a game that is not running. The chart breaks its line at NaN, where
// a 0 would read as a player with no lives or gems.
constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

// One decimal place, rounded by printf: 12.34 becomes "12.3".
std::string Milliseconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", ms);
  return text;
}

// The nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double p) {
  // This return also protects the clamp below, whose upper bound would otherwise be 0 and lie
  // under its lower bound of 1.
  if (sorted.empty()) return 0;
  // Ranks count from 1. With 4 values, p = 50 gives ceil(2.0) = 2, the second smallest, and p = 95
  // gives ceil(3.8) = 4, the largest. The clamp keeps p = 0 from giving rank 0, which would wrap
  // round when 1 is taken off.
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100 * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// The text of a JSON value as a table cell: strings as they are, arrays of plain values joined
// with ", ", anything else as JSON.
std::string Cell(const json::value* value) {
  // if_contains gives a null pointer for a missing field, so a missing field and a JSON null both
  // become an empty cell.
  if (!value || value->is_null()) return "";
  if (value->is_string()) return std::string(value->get_string());
  if (value->is_array()) {
    // An array such as ["a", 3] becomes "a, 3". Nested arrays and objects inside it stay JSON, and
    // an empty array gives an empty cell.
    std::string out;
    for (const auto& item : value->get_array())
      out += (out.empty() ? "" : ", ") + (item.is_string() ? std::string(item.get_string()) : json::serialize(item));
    return out;
  }
  return json::serialize(*value);
}

// A player's counters as "Lifes 5, Gems 50, Bomb 2": the ones that are not 0.
std::string CountersCell(const json::value* value) {
  // Anything that is not an object goes to Cell, so a missing field gives an empty cell and not
  // "all 0".
  if (!value || !value->is_object()) return Cell(value);
  std::string out;
  // Only an integer 0 is dropped; a count of another type is shown whatever its value.
  for (const auto& [name, count] : value->get_object())
    if (!(count.is_int64() && count.get_int64() == 0))
      out += (out.empty() ? "" : ", ") + std::string(name) + " " + json::serialize(count);
  // An object with no counters at all also reads "all 0".
  return out.empty() ? "all 0" : out;
}

// Returns null both for a missing field and for one that is not an array, so callers need a single
// test. The pointer goes into `object` and is good only while that object lives unchanged.
const json::array* ArrayField(const json::object& object, std::string_view name) {
  const auto* value = object.if_contains(name);
  return value && value->is_array() ? &value->get_array() : nullptr;
}

// The step descriptions the transcript printed, by step number.
std::map<std::size_t, std::string> StepTexts(const std::vector<StoryEvent>& events) {
  // If two Step events carry the same number, the later text wins.
  std::map<std::size_t, std::string> texts;
  for (const auto& e : events)
    if (e.kind == StoryEvent::Kind::Step) texts[e.step] = e.text;
  return texts;
}

// Step 0 is the sample taken before any step, so it has no text to look up. A step without a Step
// event still gets its number: "after step 3" instead of "after step 3: ann logs out".
std::string AfterStepText(const std::map<std::size_t, std::string>& steps, std::size_t step) {
  if (step == 0) return "at the start";
  const auto it = steps.find(step);
  return engine::Str("after step ", step, it == steps.end() ? "" : ": " + it->second);
}

// Screen changes of more lines than this are folded in the story.
constexpr std::size_t kInlineScreenChanges = 8;

// Each change line carries its own "+" or "-" in front. Whatever does not start with "+" is
// coloured as removed, and ChangeCounts counts by the same test, so the two agree.
std::vector<Line> ScreenChangeLines(const std::vector<std::string>& changes) {
  std::vector<Line> lines;
  for (const auto& line : changes)
    lines.push_back({"", "    " + line, line.starts_with("+") ? Tone::Added : Tone::Removed});
  return lines;
}

// "22 lines new, 3 gone".
std::string ChangeCounts(const std::vector<std::string>& changes) {
  const auto added = std::count_if(changes.begin(), changes.end(), [](const auto& l) { return l.starts_with("+"); });
  return engine::Str(added, added == 1 ? " line new, " : " lines new, ", changes.size() - added, " gone");
}

}  // namespace

// Finds a device by name and adds it on first sight, so devices_ keeps the order of the first
// snapshots, which is also the order of the device sections. The reference points into a vector:
// another call that adds a device may invalidate it.
RunReport::DeviceHistory& RunReport::History(const std::string& name) {
  for (auto& d : devices_)
    if (d.name == name) return d;
  devices_.push_back({name, {}, {}});
  return devices_.back();
}

// Samples are stored after every step, even when nothing changed, so each chart has a point per
// step. Screens are stored only on change, with the step that brought the change.
void RunReport::AfterStep(std::size_t step, const std::vector<DeviceSnapshot>& devices) {
  for (const auto& snapshot : devices) {
    auto& history = History(snapshot.name);
    history.samples.push_back({step, snapshot.counts, snapshot.calls});
    // An empty screen is no change while nothing is stored yet, so a device that has not started
    // gets no entry for it. Once a screen is stored, an empty one does count as a change and
    // records that the game stopped showing anything.
    const bool changed =
        history.screens.empty() ? !snapshot.screen.empty() : history.screens.back().lines != snapshot.screen;
    if (changed) history.screens.push_back({step, snapshot.screen});
  }
}

report::Report RunReport::Build(const RunOutcome& outcome, const std::vector<StoryEvent>& events,
                                const boost::json::object* server) const {
  report::Report page;
  page.title = "nectar-sim: " + scenario_.name;
  // The description, if there is one, goes on its own line above the version, seed and server.
  page.subtitle = (scenario_.description.empty() ? "" : scenario_.description + "\n") +
                  engine::Str("nectar-sim ", Version(), ", seed ", outcome.seed, "; ", outcome.server);
  // The verdict rests on the failures alone. Failures are not only expectations, so a run whose
  // expectations all held can still be marked as failed.
  const bool passed = outcome.failures.empty();
  page.verdict = passed ? Tone::Good : Tone::Bad;
  page.verdictText = passed ? "passed" : "FAILED";
  page.sections.push_back(Summary(outcome));
  page.sections.push_back(Counts());
  page.sections.push_back(Story(events));
  for (const auto& device : devices_) page.sections.push_back(DeviceSection(device, events));
  page.sections.push_back(Calls(events));
  page.sections.push_back(Records(server));
  return page;
}

report::Section RunReport::Summary(const RunOutcome& outcome) const {
  report::Section section{"Summary", {}};
  // With no expectations this compares 0 with 0, so the figure is coloured as good.
  const bool held = outcome.held == outcome.expectations;
  section.blocks.push_back(report::Figures{{
      {"steps", std::to_string(scenario_.steps.size())},
      {"expectations held", engine::Str(outcome.held, " of ", outcome.expectations), held ? Tone::Good : Tone::Bad},
      {"failures", std::to_string(outcome.failures.size()), outcome.failures.empty() ? Tone::Good : Tone::Bad},
      {"game-server calls", std::to_string(outcome.requests)},
      {"devices", std::to_string(scenario_.devices.size())},
  }});
  if (!outcome.failures.empty()) {
    report::Lines failures{"What failed", {}, Tone::Bad};
    for (const auto& failure : outcome.failures) failures.lines.push_back({"", failure, Tone::Bad});
    section.blocks.push_back(std::move(failures));
  }

  report::Table users{{"Facebook user", "first name", "e-mail", "uses the game", "friends"}, {}, {}};
  for (const auto& user : scenario_.users) {
    // A friendship is stored once as a pair but holds both ways. For the pair (1, 2), user 1's row
    // lists 2 and user 2's row lists 1.
    std::string friends;
    for (const auto& [a, b] : scenario_.friendships)
      if (a == user.id || b == user.id) friends += (friends.empty() ? "" : ", ") + (a == user.id ? b : a);
    users.rows.push_back({user.id, user.firstName, user.email, user.usesApp ? "yes" : "not yet", friends});
  }
  section.blocks.push_back(std::move(users));

  report::Table devices{{"device", "signed in at the start", "network", "game server"}, {}, {}};
  for (const auto& d : scenario_.devices)
    devices.rows.push_back({d.name, d.signedInAs.value_or(""), std::string(ReachabilityName(d.reachability)),
                            d.server.value_or("the run's")});
  section.blocks.push_back(std::move(devices));
  section.blocks.push_back(report::Paragraph{"The run's files: " + outcome.output, Tone::Muted});
  return section;
}

report::Section RunReport::Story(const std::vector<StoryEvent>& events) const {
  report::Section section{"Story", {}};
  section.blocks.push_back(report::Paragraph{
      "Every step with what came of it: notes, toasts (*), screen changes (+ new, - gone), game-server calls (>) "
      "and expectations. The game's own log lines are in each device's log.jsonl.",
      Tone::Muted});
  // Each step's lines; its larger screen changes follow folded.
  struct StepBlocks {
    report::Lines lines;
    std::vector<report::Lines> screens;
  };
  // Events are grouped under the Step event before them, so they have to come in the order they
  // happened.
  std::vector<StepBlocks> steps;
  for (const auto& e : events) {
    if (e.kind == StoryEvent::Kind::Step) {
      steps.push_back({{engine::Str("[", e.step, "/", scenario_.steps.size(), "] ", e.text), {}, Tone::Plain}, {}});
      continue;
    }
    // Events can come before any Step event. They get a muted block of their own, which also makes
    // sure that steps.back() exists.
    if (steps.empty()) steps.push_back({{"before the first step", {}, Tone::Muted}, {}});
    // Valid until the next push to `steps`, which happens only before this line in each pass.
    auto& block = steps.back().lines;
    switch (e.kind) {
      case StoryEvent::Kind::Note:
        block.lines.push_back({"", e.text, Tone::Muted});
        break;
      case StoryEvent::Kind::DeviceEvent:
        block.lines.push_back({e.device, "* " + e.text, Tone::Notice});
        break;
      case StoryEvent::Kind::Screen: {
        auto changes = ScreenChangeLines(e.lines);
        // 8 changed lines are still shown in place; 9 go to a folded list after the step's own
        // lines, with the counts in its title.
        if (e.lines.size() <= kInlineScreenChanges) {
          block.lines.push_back({e.device, "* screen:", Tone::Plain});
          for (auto& line : changes) block.lines.push_back(std::move(line));
        } else {
          steps.back().screens.push_back(
              {e.device + " * screen: " + ChangeCounts(e.lines), std::move(changes), Tone::Plain, true});
        }
        break;
      }
      case StoryEvent::Kind::Call: {
        // Status 0 stands for a call without a reply. Calls uses the same test for its "failed"
        // column, so change both together.
        const bool failed = e.call.status == 0 || e.call.status >= 400;
        block.lines.push_back({e.device, "> " + e.text, failed ? Tone::Bad : Tone::Muted});
        break;
      }
      case StoryEvent::Kind::Held:
        block.lines.push_back({"", "ok", Tone::Good});
        // Only a plain title turns good. A step already marked bad stays bad, and the block before
        // the first step stays muted.
        if (block.tone == Tone::Plain) block.tone = Tone::Good;
        break;
      case StoryEvent::Kind::Failed:
        block.lines.push_back({"", "FAILED " + e.text, Tone::Bad});
        block.tone = Tone::Bad;
        break;
      // Step events were handled above the switch; the case is here so that the switch names every
      // kind it can meet.
      case StoryEvent::Kind::Step:
        break;
    }
  }
  for (auto& step : steps) {
    section.blocks.push_back(std::move(step.lines));
    for (auto& screen : step.screens) section.blocks.push_back(std::move(screen));
  }
  return section;
}

report::Section RunReport::DeviceSection(const DeviceHistory& device, const std::vector<StoryEvent>& events) const {
  report::Section section{device.name, {}};
  std::size_t toasts = 0, changes = 0;
  report::Table toastTable{{"step", "toast"}, {}, {}};
  for (const auto& e : events) {
    // Events are matched to the section by device name; those of other devices, or of none, do not
    // count here.
    if (e.device != device.name) continue;
    if (e.kind == StoryEvent::Kind::Screen) ++changes;
    if (e.kind == StoryEvent::Kind::DeviceEvent) {
      ++toasts;
      toastTable.rows.push_back({std::to_string(e.step), e.text});
    }
  }
  // The call count is the last sample's, because samples hold running totals. Toasts and screen
  // changes are counted from the events instead.
  section.blocks.push_back(report::Figures{{
      {"game-server calls", std::to_string(device.samples.empty() ? 0 : device.samples.back().calls)},
      {"toasts", std::to_string(toasts), Tone::Notice},
      {"screen changes", std::to_string(changes)},
  }});

  if (!toastTable.rows.empty()) section.blocks.push_back(std::move(toastTable));

  const auto steps = StepTexts(events);
  for (std::size_t i = 0; i < device.screens.size(); ++i) {
    const auto& screen = device.screens[i];
    // Only the last stored screen is open and called the final one. Its step number says when it
    // appeared, which may be well before the last step.
    const bool last = i + 1 == device.screens.size();
    report::Lines block{
        (last ? "The screen at the end, " : "The screen ") + AfterStepText(steps, screen.step), {}, Tone::Plain, !last};
    for (const auto& line : screen.lines) block.lines.push_back({"", line, Tone::Plain});
    if (screen.lines.empty()) block.lines.push_back({"", "(the game is not running)", Tone::Muted});
    section.blocks.push_back(std::move(block));
  }
  return section;
}

report::Section RunReport::Counts() const {
  report::Section section{"Counts over time", {}};
  for (const auto& device : devices_) {
    // Both lines are stepped, since a count holds its value until the next sample.
    report::Series lives{"lives", {}, true}, gems{"gems", {}, true};
    for (const auto& sample : device.samples) {
      const auto x = static_cast<double>(sample.step);
      lives.points.emplace_back(x, sample.counts ? sample.counts->lives : kGap);
      gems.points.emplace_back(x, sample.counts ? sample.counts->gems : kGap);
    }
    section.blocks.push_back(
        report::Chart{device.name + ": lives and gems", "after step", "count", {std::move(lives), std::move(gems)}});
  }
  // One chart for all devices, one line each, so their call totals can be compared. Unlike the
  // counts these have no gaps, as a total exists even while the game is not running.
  std::vector<report::Series> series;
  for (const auto& device : devices_) {
    report::Series calls{device.name, {}, true};
    for (const auto& sample : device.samples)
      calls.points.emplace_back(static_cast<double>(sample.step), static_cast<double>(sample.calls));
    series.push_back(std::move(calls));
  }
  section.blocks.push_back(report::Chart{"Game-server calls so far", "after step", "calls", std::move(series)});
  section.blocks.push_back(
      report::Paragraph{"Each device as every step left it; a gap: its game was not running.", Tone::Muted});
  return section;
}

report::Section RunReport::Calls(const std::vector<StoryEvent>& events) const {
  report::Section section{"Game-server calls", {}};

  struct Endpoint {
    std::size_t failed = 0;
    std::vector<double> times;
  };
  // The map sorts by endpoint name, which keeps the table's order the same from run to run.
  std::map<std::string, Endpoint> endpoints;
  for (const auto& e : events) {
    if (e.kind != StoryEvent::Kind::Call) continue;
    auto& endpoint = endpoints[e.call.endpoint];
    endpoint.times.push_back(e.call.milliseconds);
    if (e.call.status == 0 || e.call.status >= 400) ++endpoint.failed;
  }
  if (endpoints.empty()) {
    section.blocks.push_back(report::Paragraph{"No device called the game server.", Tone::Muted});
    return section;
  }
  report::Table table{{"endpoint", "calls", "failed", "median ms", "95th percentile ms", "slowest ms"}, {}, {}};
  for (auto& [name, endpoint] : endpoints) {
    // Percentile needs sorted values, and back() is the slowest only after sorting. An entry is
    // made only together with its first time, so the list is never empty here.
    std::sort(endpoint.times.begin(), endpoint.times.end());
    table.rows.push_back({name, std::to_string(endpoint.times.size()), std::to_string(endpoint.failed),
                          Milliseconds(Percentile(endpoint.times, 50)), Milliseconds(Percentile(endpoint.times, 95)),
                          Milliseconds(endpoint.times.back())});
    table.tones.push_back(endpoint.failed ? Tone::Notice : Tone::Plain);
  }
  section.blocks.push_back(std::move(table));
  section.blocks.push_back(report::Paragraph{
      "Wall-clock times of the loopback exchange; a call that had no reply, or a status of 400 or more, counts as "
      "failed.",
      Tone::Muted});
  return section;
}

report::Section RunReport::Records(const boost::json::object* server) const {
  report::Section section{"Server records at the end", {}};
  // A null pointer means the records were not read, which is told apart from records that were
  // read and are empty.
  if (!server) {
    section.blocks.push_back(
        report::Paragraph{"Not read: the external server's records are read through --database.", Tone::Muted});
    return section;
  }
  report::Table players{{"player", "name", "e-mail", "scores", "stars", "counters", "friends"}, {}, {}};
  if (const auto* rows = ArrayField(*server, "players"))
    for (const auto& row : *rows) {
      // Rows that are not objects are left out, so one odd row does not cost the rest of the
      // table.
      if (!row.is_object()) continue;
      const auto& p = row.get_object();
      players.rows.push_back({Cell(p.if_contains("fbId")), Cell(p.if_contains("name")), Cell(p.if_contains("email")),
                              Cell(p.if_contains("scores")), Cell(p.if_contains("stars")),
                              CountersCell(p.if_contains("counters")), Cell(p.if_contains("friends"))});
    }
  section.blocks.push_back(std::move(players));

  report::Table requests{{"app request", "asker", "recipients", "answerer", "payload", "flag"}, {}, {}};
  if (const auto* rows = ArrayField(*server, "appRequests"))
    for (const auto& row : *rows) {
      if (!row.is_object()) continue;
      const auto& r = row.get_object();
      requests.rows.push_back({Cell(r.if_contains("reqId")), Cell(r.if_contains("asker")),
                               Cell(r.if_contains("recipients")), Cell(r.if_contains("answerer")),
                               Cell(r.if_contains("payload")), Cell(r.if_contains("flag"))});
    }
  // An empty table is replaced by a sentence; the players table above is added even when it has no
  // rows.
  if (requests.rows.empty())
    section.blocks.push_back(report::Paragraph{"No app request records.", Tone::Muted});
  else
    section.blocks.push_back(std::move(requests));

  // Each log line is labelled with the player's id. A placeholder line is added when there are
  // none, so the titled list is never blank.
  report::Lines logs{"The server's log records", {}, Tone::Plain};
  if (const auto* rows = ArrayField(*server, "logs"))
    for (const auto& row : *rows)
      if (row.is_object())
        logs.lines.push_back({Cell(row.get_object().if_contains("fbId")), Cell(row.get_object().if_contains("text"))});
  if (logs.lines.empty()) logs.lines.push_back({"", "none", Tone::Muted});
  section.blocks.push_back(std::move(logs));
  return section;
}

}  // namespace nectar::sim
