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

void CheckLevels(std::string_view text) {
  std::string why;
  const auto scanned = gs::ScanLevels(text, &why);
  const auto byJson = LevelsByJson(text);
  if (scanned) {
    NECTAR_FUZZ_CHECK(byJson.has_value(), "the level scanner accepts what is not such a JSON object");
    NECTAR_FUZZ_CHECK(*byJson == *scanned, "the level scanner reads other values than the JSON reader");
    NECTAR_FUZZ_CHECK(gs::ParseStoredLevels(gs::LevelsJson(*scanned)) == *scanned,
                      "levels written back read as other levels");
    // The same levels against the text as the stored one: the text is theirs exactly when it is
    // their canonical form, and never lower or higher.
    const auto against = gs::CompareLevels(text, *scanned);
    NECTAR_FUZZ_CHECK((against == gs::LevelsAgainst::Same) == (text == gs::LevelsJson(*scanned)),
                      "the levels compare as the same with a text that is not theirs, or not with theirs");
    NECTAR_FUZZ_CHECK(against != gs::LevelsAgainst::Raises, "levels compare as raising their own text");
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
