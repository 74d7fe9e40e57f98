#include "gameserver/rules/Progress.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>

#include "gameserver/endpoints/JsonValues.h"
#include "gameserver/endpoints/LevelScanner.h"
#include "gameserver/endpoints/RequestError.h"
#include "gameserver/rules/DecimalDigits.h"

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

std::optional<MergedLevels> MergeLevelsText(std::string_view stored, const LevelValues& sent) {
  // A text that ends in its brace stops every walk over digits before its end.
  if (stored.size() < 2 || stored.front() != '{' || stored.back() != '}') return std::nullopt;
  const char* at = stored.data() + 1;
  const char* const end = stored.data() + stored.size();
  // The merged text is the stored one with some values replaced and the new levels added before
  // its closing brace; it is built from the first change on, out of the stored text's runs.
  MergedLevels merged;
  const char* copied = stored.data();  // the stored text before this is in merged.text
  const auto copyUpTo = [&](const char* to) {
    if (!merged.changed) merged.text.reserve(stored.size() + 32);
    merged.changed = true;
    merged.text.append(copied, to);
    copied = to;
  };
  const auto writeValue = [&](std::int32_t value) { AppendDecimal(merged.text, value); };
  LevelName name;
  std::size_t count = 0;   // the stored levels walked
  bool more = *at != '}';  // "{}" holds none
  while (more) {
    // "name": and a character after it
    const auto expected = name.text();
    if (static_cast<std::size_t>(end - at) < expected.size() + 4 || at[0] != '"') return std::nullopt;
    for (std::size_t k = 0; k < expected.size(); ++k)
      if (at[1 + k] != expected[k]) return std::nullopt;
    at += expected.size() + 1;
    if (at[0] != '"' || at[1] != ':') return std::nullopt;
    at += 2;
    // Over-long digit texts wrap `value` around, and are refused by their length.
    const char* const first = at;
    std::uint64_t value = 0;
    if (end - at >= 8) {  // eight digits at once, then any further ones one at a time
      const auto head = LeadingDigits(at);
      value = head.value;
      at += head.count;
    }
    while (static_cast<unsigned char>(*at - '0') <= 9) value = value * 10 + static_cast<unsigned>(*at++ - '0');
    if (at == first || at - first > 10 || (*first == '0' && at - first > 1) || value > INT32_MAX) return std::nullopt;
    if (count < sent.size()) {
      if (sent[count] < 0) return std::nullopt;
      if (static_cast<std::uint64_t>(sent[count]) > value) {
        copyUpTo(first);
        writeValue(sent[count]);
        copied = at;
      }
    }
    name.Next();
    if (++count > kMaxLevels) return std::nullopt;
    if (*at == '}')
      more = false;
    else if (*at++ != ',')
      return std::nullopt;
  }
  if (at + 1 != end) return std::nullopt;  // `at` is on the closing brace
  for (std::size_t i = count; i < sent.size(); ++i, name.Next()) {
    if (sent[i] < 0) return std::nullopt;
    copyUpTo(at);
    if (i > 0) merged.text += ',';
    merged.text += '"';
    merged.text += name.text();
    merged.text += "\":";
    writeValue(sent[i]);
  }
  if (merged.changed) merged.text.append(copied, end);
  return merged;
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
  for (std::size_t i = 0; i < counters.size(); ++i) {
    if (!counters[i]) continue;
    if (out.size() > 1) out += ',';
    out += '"';
    out += kCounterNames[i];
    out += "\":";
    AppendDecimal(out, *counters[i]);
  }
  out += '}';
  return out;
}

}  // namespace nectar::gameserver
