// A level's leaderboard rows from a full cache (500 players x 1,000 levels), and the full form of
// the player record with its body for 10,000 levels played. The log has no sinks, as on a device
// whose game kit switched the output off; its lines are still built.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/engine/App.h"
#include "player/PlayerData.h"
#include "server/DatabaseHelper.h"
#include "server/GetDataHelper.h"
#include "support/FrameUntil.h"
#include "support/LoopbackServer.h"

namespace {

using namespace nectar;

std::string LeaderboardReply(int players, int levels) {
  std::string out = "[";
  for (int p = 0; p < players; ++p) {
    if (p > 0) out += ',';
    const int id = 100000 + p;
    out += "{\"fb_id\":\"" + std::to_string(id) + "\",\"name\":\"Player " + std::to_string(id) + "\",\"score_data\":{";
    for (int k = 1; k <= levels; ++k) {
      if (k > 1) out += ',';
      out += "\"" + std::to_string(k) + "\":" + std::to_string(1000 + (k * 37 + id) % 9000);
    }
    out += "}}";
  }
  out += "]";
  return out;
}

void BM_GetLevelWiseLeaderboard(benchmark::State& state) {
  // The cache as a fetch stores it, from a loopback game server.
  test::LoopbackServer server;
  server.Reply("/plumswirlv1/getleaderboard", 200, LeaderboardReply(500, 1000));
  engine::App app{engine::AppConfig{}};
  DatabaseHelper::Settings(app).SERVER = server.url("/plumswirlv1");
  auto& reads = app.CreateObject("DatabaseHelper").AddComponent<GetDataHelper>();
  reads.GetLeaderBoard("100000");
  if (!test::FrameUntil(app, [&] { return reads.leaderBoardData.has_value(); })) {
    state.SkipWithError("no cache");
    return;
  }
  std::int32_t level = 1;
  for (auto _ : state) {
    auto rows = reads.GetLevelWiseLeaderboard(level);
    benchmark::DoNotOptimize(rows);
    level = level % 1000 + 1;
  }
  state.counters["entries"] = static_cast<double>(reads.leaderBoardData->size());
}
BENCHMARK(BM_GetLevelWiseLeaderboard)->Unit(benchmark::kMicrosecond);

void BM_FullFormWithBody(benchmark::State& state) {
  engine::App app{engine::AppConfig{}};
  auto& p = app.prefs();
  const auto levels = static_cast<std::int32_t>(state.range(0));
  p.SetString("playerName", "Ann");
  p.SetString("fbID", "100000");
  p.SetString("playerEmail", "ann@example.com");
  p.SetInt("LevelsPlayed", levels);
  for (std::int32_t k = 1; k <= levels; ++k) {
    p.SetInt("Score" + std::to_string(k), 1000 + (k * 37) % 9000);
    p.SetInt("Level" + std::to_string(k), k % 4);
  }
  for (const char* key : {"Lifes", "Gems", "Bomb"}) p.SetInt(key, 5);
  std::size_t size = 0;
  for (auto _ : state) {
    PlayerData record(app, Enums::PlayerData::All);
    std::string body = record.ToJson();
    size = body.size();
    benchmark::DoNotOptimize(body);
  }
  state.counters["bodyKB"] = static_cast<double>(size) / 1e3;
}
BENCHMARK(BM_FullFormWithBody)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
