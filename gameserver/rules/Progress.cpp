#include "gameserver/rules/Progress.h"

#include <algorithm>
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

// The first level from `from` on that `sent` raises above `stored`, or `count`: four levels
// compared at a time with one branch, then one at a time.
std::size_t NextRaised(const std::int32_t* sent, const std::int32_t* stored, std::size_t from, std::size_t count) {
  std::size_t i = from;
  for (; i + 4 <= count; i += 4)
    if ((sent[i] > stored[i]) | (sent[i + 1] > stored[i + 1]) | (sent[i + 2] > stored[i + 2]) |
        (sent[i + 3] > stored[i + 3]))
      break;
  while (i < count && sent[i] <= stored[i]) ++i;
  return i;
}

// Adds `shift` to ends[from, to), four at a time.
void ShiftEnds(std::uint32_t* ends, std::size_t from, std::size_t to, std::uint32_t shift) {
  std::size_t i = from;
  for (; i + 4 <= to; i += 4) {
    ends[i] += shift;
    ends[i + 1] += shift;
    ends[i + 2] += shift;
    ends[i + 3] += shift;
  }
  for (; i < to; ++i) ends[i] += shift;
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

std::optional<LevelIndex> IndexLevels(std::string_view text) {
  // A text that ends in its brace stops every walk over digits before its end.
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* at = begin + 1;
  LevelIndex index;
  // Levels of 300 hold about 11 bytes each; a text of shorter ones grows the vectors a few times.
  index.values.reserve(text.size() / 10 + 1);
  index.ends.reserve(text.size() / 10 + 1);
  LevelName name;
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
    if (index.values.size() == kMaxLevels) return std::nullopt;
    index.values.push_back(static_cast<std::int32_t>(value));
    index.ends.push_back(static_cast<std::uint32_t>(at - begin));
    name.Next();
    if (*at == '}')
      more = false;
    else if (*at++ != ',')
      return std::nullopt;
  }
  if (at + 1 != end) return std::nullopt;  // `at` is on the closing brace
  return index;
}

std::optional<MergedLevels> MergeLevelsText(std::string_view stored, const LevelValues& sent) {
  const auto index = IndexLevels(stored);
  if (!index) return std::nullopt;
  return MergeIndexedLevels(stored, *index, sent);
}

std::optional<MergedLevels> MergeIndexedLevels(std::string_view stored, const LevelIndex& index,
                                               const LevelValues& sent) {
  const std::size_t count = index.values.size();
  // An index that cannot be the text's leaves the text to the full merge.
  if (index.ends.size() != count || (count ? index.ends.back() + 1 != stored.size() : stored != "{}"))
    return std::nullopt;
  const std::size_t common = std::min(count, sent.size());
  // A value below 0 raises no stored level, as MergeMax takes it; a new level of one is left to
  // the full merge.
  for (std::size_t i = common; i < sent.size(); ++i)
    if (sent[i] < 0) return std::nullopt;
  // the first level the sent ones raise
  const std::size_t raised = NextRaised(sent.data(), index.values.data(), 0, common);
  if (raised == common && sent.size() <= count) return MergedLevels{};
  // The merged text is the stored one with some values replaced and the new levels added before
  // its closing brace, built from the first change on out of the stored text's runs; the levels
  // after a replaced value move by the digits it gained.
  const std::size_t total = std::max(count, sent.size());
  // The index is copied whole and changed only at the raised levels: their values, and the ends
  // of the levels after each, a run at a time, by what the raised values added so far.
  auto merged = std::make_shared<LevelIndex>();
  merged->values.reserve(total);
  merged->ends.reserve(total);
  merged->values.assign(index.values.begin(), index.values.end());
  merged->ends.assign(index.ends.begin(), index.ends.end());
  merged->values.resize(total);
  merged->ends.resize(total);
  std::uint32_t* const ends = merged->ends.data();
  MergedLevels out;
  out.changed = true;
  out.text.reserve(stored.size() + 32);
  std::size_t copied = 0;   // the stored text before this is in out.text
  std::uint32_t shift = 0;  // what the values replaced so far added to the text
  const auto shiftEnds = [&](std::size_t from, std::size_t to) {
    if (shift != 0) ShiftEnds(ends, from, to, shift);
  };
  for (std::size_t i = raised; i < common;) {
    const std::int32_t value = sent[i];
    const std::uint32_t valueEnd = index.ends[i];
    const std::size_t valueStart = valueEnd - DecimalLength(static_cast<std::uint32_t>(index.values[i]));
    out.text.append(stored.data() + copied, valueStart - copied);
    const std::size_t written = out.text.size();
    AppendDecimal(out.text, value);
    shift += static_cast<std::uint32_t>(out.text.size() - written - (valueEnd - valueStart));
    copied = valueEnd;
    merged->values[i] = value;
    ends[i] += shift;
    const std::size_t next = NextRaised(sent.data(), index.values.data(), i + 1, common);
    shiftEnds(i + 1, next);
    i = next;
  }
  shiftEnds(common, count);
  if (sent.size() > count) {
    const std::size_t closing = stored.size() - 1;
    out.text.append(stored.data() + copied, closing - copied);
    copied = closing;
    for (std::size_t i = count; i < total; ++i) {
      if (i > 0) out.text += ',';
      out.text += '"';
      AppendDecimal(out.text, i + 1);
      out.text += "\":";
      AppendDecimal(out.text, sent[i]);
      merged->values[i] = sent[i];
      merged->ends[i] = static_cast<std::uint32_t>(out.text.size());
    }
  }
  out.text.append(stored.data() + copied, stored.size() - copied);
  out.index = std::move(merged);
  return out;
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
