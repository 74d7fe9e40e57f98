#pragma once
// The report of one scenario run (`nectar-sim run --report`): the story from the transcript's
// events, each device's counts and screens after every step, the game-server calls, and the
// server's records at the end, as a report::Report for the HTML writer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "Device.h"
#include "Report.h"
#include "Scenario.h"
#include "Transcript.h"

namespace nectar::sim {

// One device as a step left it.
struct DeviceSnapshot {
  std::string name;
  std::optional<DeviceCounts> counts;  // none when the game is not running
  std::size_t calls = 0;               // requests sent so far
  std::vector<std::string> screen;
};

// How the run ended, and where it ran.
struct RunOutcome {
  std::string server;  // the transcript's header line for it
  std::uint64_t seed = 0;
  std::string output;
  std::size_t requests = 0;
  std::size_t held = 0;
  std::size_t expectations = 0;
  std::vector<std::string> failures;
};

class RunReport {
 public:
  explicit RunReport(const Scenario& scenario) : scenario_(scenario) {}

  // After step `step` (0: the start, before any step).
  void AfterStep(std::size_t step, const std::vector<DeviceSnapshot>& devices);

  // `server` is the server's records at the end (server.json), none when they were not read.
  report::Report Build(const RunOutcome& outcome, const std::vector<StoryEvent>& events,
                       const boost::json::object* server) const;

 private:
  struct Sample {
    std::size_t step = 0;
    std::optional<DeviceCounts> counts;
    std::size_t calls = 0;
  };
  struct Screen {
    std::size_t step = 0;
    std::vector<std::string> lines;
  };
  struct DeviceHistory {
    std::string name;
    std::vector<Sample> samples;
    std::vector<Screen> screens;  // each screen that differed from the one before
  };

  DeviceHistory& History(const std::string& name);
  report::Section Summary(const RunOutcome& outcome) const;
  report::Section Counts() const;
  report::Section Story(const std::vector<StoryEvent>& events) const;
  report::Section DeviceSection(const DeviceHistory& device, const std::vector<StoryEvent>& events) const;
  report::Section Calls(const std::vector<StoryEvent>& events) const;
  report::Section Records(const boost::json::object* server) const;

  const Scenario& scenario_;
  std::vector<DeviceHistory> devices_;
};

}  // namespace nectar::sim
