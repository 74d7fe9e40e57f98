/*
 * Parses the fault settings from text and then decides, call by call and save by save, which fault
 * strikes. ParseFaults either returns settings within their ranges or throws; Fate and KillMidSave
 * draw from one shared generator and count each fault they hand out. Their results are only
 * decisions, which the caller has to carry out. ToJson sets what was asked for beside what was
 * injected.
 */
#include "population/Faults.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

namespace nectar::sim::population {

namespace {

double Share(std::string_view name, std::string_view value) {
  double share = -1;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), share);
  // from_chars stops at the first character it can't use, so the check on end is what rejects
  // "0.5x".
  if (ec != std::errc() || end != value.data() + value.size() || share < 0 || share > 1)
    throw std::invalid_argument(std::string(name) + " takes a share from 0 to 1, got \"" + std::string(value) + "\"");
  return share;
}

}  // namespace

FaultOptions ParseFaults(const std::string& text) {
  FaultOptions options;
  std::string_view rest = text;
  // Empty text leaves the defaults, and a trailing comma is accepted, but an empty part between
  // two commas throws for lack of "=". A name given twice keeps its last value.
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view part = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const auto eq = part.find('=');
    if (eq == std::string_view::npos) throw std::invalid_argument("\"" + std::string(part) + "\" needs =VALUE");
    const auto name = part.substr(0, eq), value = part.substr(eq + 1);
    if (name == "delay") {
      options.delayShare = Share(name, value);
    } else if (name == "drop") {
      options.dropShare = Share(name, value);
    } else if (name == "kill") {
      options.killShare = Share(name, value);
    } else if (name == "server-kills") {
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.serverKills);
      if (ec != std::errc() || end != value.data() + value.size() || options.serverKills < 0 ||
          options.serverKills > 100)
        throw std::invalid_argument("server-kills takes a whole number from 0 to 100, got \"" + std::string(value) +
                                    "\"");
    } else {
      throw std::invalid_argument("unknown fault \"" + std::string(name) +
                                  "\"; the faults are delay, drop, kill and server-kills");
    }
  }
  // Fate cuts both shares out of a single draw from 0 to 1, so together they must fit in it.
  if (options.delayShare + options.dropShare > 1) throw std::invalid_argument("delay and drop add up to more than 1");
  return options;
}

ReplyFate FaultPlan::Fate() {
  // Returns before drawing, so calls use up no random numbers when both shares are zero.
  if (options_.delayShare <= 0 && options_.dropShare <= 0) return {};
  const double draw = random_.Uniform();
  // With delay 0.02 and drop 0.01, a draw of 0.015 delays the reply, 0.025 drops the call and 0.5
  // lets it through.
  if (draw < options_.delayShare) {
    ++counts_.delayed;
    return {ReplyFate::Kind::Delay, 1 + static_cast<int>(random_.Below(30))};
  }
  if (draw < options_.delayShare + options_.dropShare) {
    // A second draw splits the drops evenly between a request that never arrives and a reply lost
    // after the server acted.
    if (random_.Chance(0.5)) {
      ++counts_.droppedRequests;
      return {ReplyFate::Kind::DropRequest, 0};
    }
    ++counts_.droppedReplies;
    return {ReplyFate::Kind::DropReply, 0};
  }
  return {};
}

bool FaultPlan::KillMidSave() {
  // A share of zero skips the draw, leaving the sequence that Fate also uses untouched.
  if (options_.killShare <= 0 || !random_.Chance(options_.killShare)) return false;
  ++counts_.killedMidSave;
  return true;
}

boost::json::object FaultPlan::ToJson() const {
  return {{"settings",
           {{"delayShare", options_.delayShare},
            {"dropShare", options_.dropShare},
            {"killShare", options_.killShare},
            {"serverKills", options_.serverKills},
            {"serverDownSeconds", options_.serverDownSeconds}}},
          {"injected",
           {{"delayedReplies", counts_.delayed},
            {"droppedRequests", counts_.droppedRequests},
            {"droppedReplies", counts_.droppedReplies},
            {"devicesKilledMidSave", counts_.killedMidSave},
            {"serverKills", counts_.serverKills}}}};
}

}  // namespace nectar::sim::population
