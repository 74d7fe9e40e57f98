// The full fetch's reply on any bytes: the one-pass reading agrees with a Boost.JSON tree of the
// same reply (what fails, how it is worded, the JSON the cache writes back), and with itself fed the
// reply in parts; the whole handling in
// an App either merges or refuses, a refused reply stores no cache, and a first-launch merge leaves
// exactly the own record's scores in the store.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "FuzzCheck.h"
#include "platform/engine/App.h"
#include "platform/kit/GameStateObject.h"
#include "server/GetDataHelper.h"
#include "server/RecordSetReader.h"

namespace {

using namespace nectar;

const LeaderboardEntry* OnlyEntryOf(const LeaderboardCache& cache, const std::string& id) {
  const LeaderboardEntry* found = nullptr;
  for (const auto& entry : cache.entries) {
    if (!entry.id || *entry.id != id) continue;
    if (found) return nullptr;
    found = &entry;
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  const RecordSet read = ReadRecordSet(reply);
  const RecordSet tree = ReadRecordSetWithBoost(reply);
  NECTAR_FUZZ_CHECK(read.failure == tree.failure && read.entry == tree.entry && read.reason == tree.reason,
                    "the one-pass reading and the tree disagree on what fails");
  if (read.failure == RecordSet::Failure::None)
    NECTAR_FUZZ_CHECK(read.cache.ToJson() == tree.cache.ToJson(), "the one-pass reading and the tree store other JSON");

  // The same reply read in three parts, cut where its bytes say, each part gone after its Read.
  RecordSetStream stream;
  const std::size_t first = size == 0 ? 0 : data[0] % (size + 1);
  const std::size_t second = first + (size == 0 ? 0 : data[size - 1] % (size - first + 1));
  for (auto [from, to] : {std::pair{std::size_t{0}, first}, std::pair{first, second}, std::pair{second, size}}) {
    std::string part = reply.substr(from, to - from);
    stream.Read(part);
    part.assign(part.size(), '#');
  }
  const RecordSet inParts = stream.Finish();
  NECTAR_FUZZ_CHECK(inParts.failure == read.failure && inParts.entry == read.entry && inParts.reason == read.reason,
                    "the reading in parts and the whole reading disagree on what fails");
  if (read.failure == RecordSet::Failure::None)
    NECTAR_FUZZ_CHECK(inParts.cache.ToJson() == read.cache.ToJson(), "the reading in parts stores other JSON");

  engine::App app;
  auto& object = app.CreateObject("helpers");
  object.AddComponent<kit::GameStateObject>();
  auto& reads = object.AddComponent<GetDataHelper>();
  app.prefs().SetString("fbID", "101");
  GetDataHelper::firstLaunch(app) = true;
  const bool merged = reads.HandlePlayerAllData(reply);
  if (read.failure != RecordSet::Failure::None || reply == "Error") {
    NECTAR_FUZZ_CHECK(!merged && !reads.leaderBoardData, "a refused reply was stored");
    return 0;
  }
  NECTAR_FUZZ_CHECK(reads.leaderBoardData && reads.leaderBoardData->size() == read.cache.size(),
                    "the stored cache is not the reply's records");
  NECTAR_FUZZ_CHECK(reads.playerFriendData.size() == read.cache.size(), "the friends list is not the cache's");
  if (!merged) return 0;
  const LeaderboardEntry* own = OnlyEntryOf(read.cache, "101");
  NECTAR_FUZZ_CHECK(own != nullptr, "merged without exactly one own record");
  const auto levels = static_cast<std::int32_t>(own->scores.size());
  NECTAR_FUZZ_CHECK(app.prefs().GetInt("LevelsPlayed") == levels, "levels played is not the record's");
  for (std::int32_t k = 1; k <= levels; ++k)
    NECTAR_FUZZ_CHECK(app.prefs().GetInt("Score" + std::to_string(k)) == own->scores.Find(k)->Decimal(),
                      "a first-launch merge stored another score");
  return 0;
}
