// The leaderboard's reply on any bytes, handled in an App: a refused reply stores nothing; a
// stored one gives each level's rows highest first with positions 0 to n - 1, one per entry with a
// score there; the patch sets the opened level's best score in the one own entry; the cache written
// back reads as the same entries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "platform/engine/App.h"
#include "server/GetDataHelper.h"
#include "server/RecordSetReader.h"

namespace {

// Whether the entry's id or name came as a text (a number's text may read back otherwise).
bool HeldAsText(const nectar::LeaderboardEntry& entry, nectar::LeaderboardEntry::Slot slot) {
  for (const auto& member : entry.members)
    if (member.slot == slot) return member.inField;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nectar;
  const std::string reply(reinterpret_cast<const char*>(data), size);
  engine::App app;
  auto& reads = app.CreateObject("DatabaseHelper").AddComponent<GetDataHelper>();
  const std::int32_t openLevel = 1 + static_cast<std::int32_t>(size % 4);
  app.prefs().SetString("fbID", "101");
  app.prefs().SetInt("OpenLevel", openLevel);
  app.prefs().SetInt("Score" + std::to_string(openLevel), 777);

  reads.HandleLeaderBoard(reply);
  if (ReadRecordSet(reply).failure != RecordSet::Failure::None) {
    NECTAR_FUZZ_CHECK(!reads.leaderBoardData, "a refused reply was stored");
    return 0;
  }
  NECTAR_FUZZ_CHECK(reads.leaderBoardData.has_value(), "a readable reply was not stored");
  const LeaderboardCache& cache = *reads.leaderBoardData;
  NECTAR_FUZZ_CHECK(reads.playerFriendData.size() == cache.size(), "the friends list is not the cache's");

  for (std::int32_t level = 1; level <= 4; ++level) {
    const auto rows = reads.GetLevelWiseLeaderboard(level);
    if (!rows) continue;  // a score that is no whole number
    std::size_t listed = 0;
    for (const auto& entry : cache.entries) listed += entry.scores.Find(level).has_value();
    NECTAR_FUZZ_CHECK(rows->size() == listed, "rows are not one per entry with a score on the level");
    for (std::size_t i = 0; i < rows->size(); ++i) {
      NECTAR_FUZZ_CHECK((*rows)[i].position == static_cast<std::int32_t>(i), "positions are not 0 to n - 1");
      NECTAR_FUZZ_CHECK(i == 0 || (*rows)[i - 1].score >= (*rows)[i].score, "rows are not highest first");
    }
  }

  std::size_t own = 0;
  for (const auto& entry : cache.entries) own += entry.id && *entry.id == "101";
  reads.updateLeaderBoard();
  if (own == 1)
    for (const auto& entry : cache.entries)
      if (entry.id && *entry.id == "101")
        NECTAR_FUZZ_CHECK(entry.scores.Find(openLevel)->Decimal() == 777, "the patch did not set the best score");

  // The cache written back reads as the same entries: ids, names and as many scores, each whole
  // score the same. (The text itself need not come back: Boost.JSON writes a fraction with fewer
  // digits than it takes to read it back exactly, and one too large for a double as "Infinity",
  // which no JSON reader takes.)
  const RecordSet again = ReadRecordSet(cache.ToJson());
  if (again.failure == RecordSet::Failure::None) {
    NECTAR_FUZZ_CHECK(again.cache.size() == cache.size(), "the cache written back reads as another number of entries");
    for (std::size_t i = 0; i < cache.size(); ++i) {
      const auto& was = cache.entries[i];
      const auto& is = again.cache.entries[i];
      NECTAR_FUZZ_CHECK(is.scores.size() == was.scores.size(), "an entry written back reads as another entry");
      NECTAR_FUZZ_CHECK(!HeldAsText(was, LeaderboardEntry::Slot::Id) || is.id == was.id, "an id written back differs");
      NECTAR_FUZZ_CHECK(!HeldAsText(was, LeaderboardEntry::Slot::Name) || is.name == was.name,
                        "a name written back differs");
      for (std::int32_t level = 1; level <= 4; ++level) {
        const auto before = was.scores.Find(level);
        const auto after = is.scores.Find(level);
        NECTAR_FUZZ_CHECK(before.has_value() == after.has_value() && (!before || before->whole == after->whole),
                          "a score written back reads as another score");
      }
    }
  }
  return 0;
}
