// The per-level and counter texts of a player record (scores, stars, boosts), sent by clients and
// read back from the stores. The per-level reader is a scanner of its own, so it is held to the
// general JSON reader: what it accepts is a JSON object of levels "1" to "n" with those values,
// and such an object (unescaped, no signs) it accepts. What either reader accepts, written in its
// canonical form, reads back the same, and compares as the same only with that form.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "FuzzCheck.h"
#include "gameserver/endpoints/JsonValues.h"
#include "gameserver/endpoints/LevelScanner.h"
#include "gameserver/endpoints/RequestError.h"
#include "gameserver/rules/Progress.h"

namespace gs = nectar::gameserver;

namespace {

// The levels Boost.JSON reads in `text` where it is an object of members "1" to "n" in order,
// each once and a whole number as the server takes one; nullopt for anything else.
std::optional<gs::LevelValues> LevelsByJson(std::string_view text) {
  const auto object = gs::ParseObject(text);
  if (!object) return std::nullopt;
  // The reader keeps one of a repeated member; keys and values of digits hold no ':', so each
  // member of the text is one ':'.
  if (static_cast<std::size_t>(std::count(text.begin(), text.end(), ':')) != object->size()) return std::nullopt;
  gs::LevelValues values;
  for (const auto& member : *object) {
    if (member.key() != std::to_string(values.size() + 1)) return std::nullopt;
    const auto value = gs::WholeNumber(member.value());
    if (!value) return std::nullopt;
    values.push_back(*value);
  }
  return values;
}

// Levels to merge into `levels`: each one raised or lowered in turn by its position, and the
// list cut short or made longer.
std::vector<gs::LevelValues> OtherLevels(const gs::LevelValues& levels) {
  std::vector<gs::LevelValues> others;
  auto changed = levels;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (i % 2 == 0 && changed[i] < INT32_MAX) ++changed[i];
    if (i % 2 == 1 && changed[i] > 0) --changed[i];
  }
  others.push_back(changed);
  if (!levels.empty()) others.emplace_back(levels.begin(), levels.end() - 1);
  auto longer = changed;
  longer.push_back(static_cast<std::int32_t>(levels.size()));
  others.push_back(std::move(longer));
  return others;
}

void CheckLevels(std::string_view text) {
  std::string why;
  const auto scanned = gs::ScanLevels(text, &why);
  const auto byJson = LevelsByJson(text);
  if (scanned) {
    NECTAR_FUZZ_CHECK(byJson.has_value(), "the level scanner accepts what is not such a JSON object");
    NECTAR_FUZZ_CHECK(*byJson == *scanned, "the level scanner reads other values than the JSON reader");
    NECTAR_FUZZ_CHECK(gs::ParseStoredLevels(gs::LevelsJson(*scanned)) == *scanned,
                      "levels written back read as other levels");
    // The one-walk merge into the text as the stored one walks exactly the canonical form, and
    // gives what the full merge gives: for the same levels (nothing changes) and for others,
    // some raised, some lowered, fewer or more.
    const bool canonical = text == gs::LevelsJson(*scanned);
    const auto same = gs::MergeLevelsText(text, *scanned);
    NECTAR_FUZZ_CHECK(same.has_value() == canonical,
                      "the one-walk merge walks a text not in canonical form, or not one in it");
    NECTAR_FUZZ_CHECK(!same || !same->changed, "levels merged into their own text change it");
    if (canonical) {
      for (const auto& sent : OtherLevels(*scanned)) {
        auto full = *scanned;
        const bool changed = gs::MergeMax(full, sent);
        const auto merged = gs::MergeLevelsText(text, sent);
        NECTAR_FUZZ_CHECK(merged && merged->changed == changed && (!changed || merged->text == gs::LevelsJson(full)),
                          "the one-walk merge gives another text than the full merge");
        if (changed) {
          const auto fresh = gs::IndexLevels(merged->text);
          NECTAR_FUZZ_CHECK(
              merged->index && fresh && merged->index->values == fresh->values && merged->index->ends == fresh->ends,
              "the index a merge hands on is not its text's");
        }
      }
    }
  } else {
    NECTAR_FUZZ_CHECK(!why.empty(), "the level scanner refuses without a reason");
    // Escapes, signs and over-long digit texts are the scanner's own refusals.
    const bool scannerRefuses = text.find_first_of("\\-") != std::string_view::npos;
    NECTAR_FUZZ_CHECK(!byJson || scannerRefuses || byJson->size() > gs::kMaxLevels,
                      "the level scanner refuses a JSON object of levels");
  }
}

void CheckCounters(std::string_view text) {
  try {
    const auto counters = gs::ParseCountersText(text, "BOOSTS");
    NECTAR_FUZZ_CHECK(gs::ParseStoredCounters(gs::CountersJson(counters)) == counters,
                      "counters written back read as other counters");
  } catch (const gs::RequestError& error) {
    NECTAR_FUZZ_CHECK(error.status() == 400, "counters refused with another status than 400");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckLevels(text);
  CheckCounters(text);
  return 0;
}
