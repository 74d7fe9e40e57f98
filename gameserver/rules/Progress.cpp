#include "gameserver/rules/Progress.h"

#include <charconv>
#include <stdexcept>

#include "gameserver/endpoints/JsonValues.h"
#include "gameserver/endpoints/LevelScanner.h"
#include "gameserver/endpoints/RequestError.h"

namespace nectar::gameserver {
namespace {

std::optional<Counters> CountersOf(std::string_view text, std::string* why) {
  auto object = ParseObject(text);
  if (!object) {
    *why = " is not a JSON object";
    return std::nullopt;
  }
  Counters counters;
  for (const auto& member : *object) {
    std::size_t index = 0;
    while (index < kCounterNames.size() && kCounterNames[index] != member.key()) ++index;
    if (index == kCounterNames.size()) {
      *why = " names an unknown counter";
      return std::nullopt;
    }
    auto v = WholeNumber(member.value());
    if (!v) {
      *why = " holds a value that is not a whole number from 0 to 2147483647";
      return std::nullopt;
    }
    counters[index] = *v;
  }
  return counters;
}

}  // namespace

LevelValues ParseLevelText(std::string_view text, std::string_view member) {
  std::string why;
  auto values = ScanLevels(text, &why);
  if (!values) BadRequest(std::string(member) + why);
  return std::move(*values);
}

LevelValues ParseStoredLevels(std::string_view json) {
  std::string why;
  auto values = ScanLevels(json, &why);
  if (!values) throw std::runtime_error("stored levels are damaged");
  return std::move(*values);
}

bool MergeMax(LevelValues& stored, const LevelValues& sent) {
  bool changed = false;
  if (sent.size() > stored.size()) {
    stored.resize(sent.size(), 0);
    changed = true;
  }
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] > stored[i]) {
      stored[i] = sent[i];
      changed = true;
    }
  }
  return changed;
}

std::string LevelsJson(const LevelValues& values) {
  // Written straight into a buffer sized for the longest level: a comma, an eight-digit name in
  // quotes, a colon and 2147483647 (levels stop at kMaxLevels, far below eight digits).
  constexpr std::size_t kLongestLevel = 22;
  std::string out(values.size() * kLongestLevel + 2, '\0');
  char* at = out.data();
  *at++ = '{';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) *at++ = ',';
    *at++ = '"';
    at = std::to_chars(at, at + 8, i + 1).ptr;
    *at++ = '"';
    *at++ = ':';
    at = std::to_chars(at, at + 11, values[i]).ptr;
  }
  *at++ = '}';
  out.resize(static_cast<std::size_t>(at - out.data()));
  return out;
}

LevelsAgainst CompareLevels(std::string_view stored, const LevelValues& sent) {
  const char* at = stored.data();
  const char* const end = at + stored.size();
  if (at == end || *at++ != '{') return LevelsAgainst::Other;
  bool raised = false;
  LevelName name;
  for (std::size_t i = 0; i < sent.size(); ++i, name.Next()) {
    if (at != end && *at == '}') {  // the stored levels end: the sent ones beyond them are new
      raised = true;
      break;
    }
    if (i && (at == end || *at++ != ',')) return LevelsAgainst::Other;
    // "name":
    const auto expected = name.text();
    if (static_cast<std::size_t>(end - at) < expected.size() + 3 || at[0] != '"') return LevelsAgainst::Other;
    for (std::size_t k = 0; k < expected.size(); ++k)
      if (at[1 + k] != expected[k]) return LevelsAgainst::Other;
    at += expected.size() + 1;
    if (at[0] != '"' || at[1] != ':') return LevelsAgainst::Other;
    at += 2;
    // The stored value: at most ten digits, without a leading zero (a sent value is never
    // negative, so a stored sign is another form).
    const char* const digits = at;
    std::uint64_t value = 0;
    while (at != end && static_cast<unsigned char>(*at - '0') <= 9)
      value = value * 10 + static_cast<unsigned>(*at++ - '0');
    if (at == digits || at - digits > 10 || (*digits == '0' && at - digits > 1) || sent[i] < 0)
      return LevelsAgainst::Other;
    const auto wanted = static_cast<std::uint64_t>(sent[i]);
    if (value > wanted) return LevelsAgainst::Other;
    raised = raised || value < wanted;
  }
  if (at == end || *at != '}' || at + 1 != end) return LevelsAgainst::Other;
  return raised ? LevelsAgainst::Raises : LevelsAgainst::Same;
}

Counters ParseCountersText(std::string_view text, std::string_view member) {
  std::string why;
  auto counters = CountersOf(text, &why);
  if (!counters) BadRequest(std::string(member) + why);
  return *counters;
}

Counters ParseStoredCounters(std::string_view json) {
  std::string why;
  auto counters = CountersOf(json, &why);
  if (!counters) throw std::runtime_error("stored counters are damaged");
  return *counters;
}

bool ReplaceCounters(Counters& stored, const Counters& sent) {
  bool changed = false;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] && stored[i] != sent[i]) {
      stored[i] = sent[i];
      changed = true;
    }
  }
  return changed;
}

std::string CountersJson(const Counters& counters) {
  std::string out = "{";
  char buffer[16];
  for (std::size_t i = 0; i < counters.size(); ++i) {
    if (!counters[i]) continue;
    if (out.size() > 1) out += ',';
    out += '"';
    out += kCounterNames[i];
    out += "\":";
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, *counters[i]).ptr);
  }
  out += '}';
  return out;
}

}  // namespace nectar::gameserver
