// The leaderboard's reply on any bytes, handled in an App: a refused reply stores nothing; a
// stored one gives each level's rows highest first with positions 0 to n - 1, one per entry with a
// score there; the patch sets the opened level's best score in the one own entry; the cache written
// back reads as itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "platform/engine/App.h"
#include "server/GetDataHelper.h"
#include "server/RecordSetReader.h"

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

  const std::string written = cache.ToJson();
  const RecordSet again = ReadRecordSet(written);
  // Fractions too large for a double write as "Infinity", which no JSON reader takes back.
  if (again.failure == RecordSet::Failure::None)
    NECTAR_FUZZ_CHECK(again.cache.ToJson() == written, "the cache written back reads as another cache");
  return 0;
}
