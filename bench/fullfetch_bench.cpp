// The sign-in's full fetch: from the reply received to merged and the friends list rebuilt, next
// to what parsing alone costs with Boost.JSON and with simdjson (the fastest parser here; left out
// when the build did not find it).
#include <benchmark/benchmark.h>
#if NECTAR_BENCH_SIMDJSON
#include <simdjson.h>
#endif

#include <boost/json.hpp>
#include <string>

#include "platform/engine/App.h"
#include "platform/kit/GameStateObject.h"
#include "server/GetDataHelper.h"
#include "social/FacebookManager.h"

namespace {

using namespace nectar;

// One record in the game server's form: "score_data" and "level_stars" as objects.
void AppendRecord(std::string& out, int id, int levels, bool own) {
  out += "{\"fb_id\":\"" + std::to_string(id) + "\",\"name\":\"Player " + std::to_string(id) + "\",\"score_data\":{";
  for (int k = 1; k <= levels; ++k) {
    if (k > 1) out += ',';
    out += "\"" + std::to_string(k) + "\":" + std::to_string(1000 + (k * 37 + id) % 9000);
  }
  out += "}";
  if (own) {
    out += ",\"level_stars\":{";
    for (int k = 1; k <= levels; ++k) out += (k > 1 ? ",\"" : "\"") + std::to_string(k) + "\":" + std::to_string(k % 4);
    out +=
        "},\"boosts\":{\"Lifes\":5,\"Gems\":120,\"ExtraMoves\":1,\"Stripes\":0,\"ExtraTime\":2,\"Bomb\":0,"
        "\"Colorful_bomb\":0,\"Hand\":1,\"Random_color\":0,\"Packages\":0}";
  }
  out += "}";
}

std::string FullFetchReply(int friends, int levels) {
  std::string out = "[";
  AppendRecord(out, 100000, levels, true);
  for (int f = 1; f <= friends; ++f) {
    out += ',';
    AppendRecord(out, 100000 + f, levels, false);
  }
  out += "]";
  return out;
}

const std::string& Reply(int friends) {
  static const std::string small = FullFetchReply(500, 1000);
  static const std::string large = FullFetchReply(5000, 1000);
  return friends == 500 ? small : large;
}

void BM_HandleFullFetch(benchmark::State& state) {
  const std::string& reply = Reply(static_cast<int>(state.range(0)));
  engine::App app{engine::AppConfig{}};
  auto& object = app.CreateObject("helpers");
  object.AddComponent<kit::GameStateObject>();
  auto& reads = object.AddComponent<GetDataHelper>();
  object.AddComponent<FacebookManager>();
  app.prefs().SetString("fbID", "100000");
  for (auto _ : state) {
    GetDataHelper::firstLaunch(app) = true;  // replace mode: every level written
    bool merged = reads.HandlePlayerAllData(reply);
    benchmark::DoNotOptimize(merged);
    if (!merged) state.SkipWithError("not merged");
  }
  state.counters["MB"] = static_cast<double>(reply.size()) / 1e6;
  state.counters["friends"] = static_cast<double>(reads.playerFriendData.size());
}
BENCHMARK(BM_HandleFullFetch)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ParseBoostJson(benchmark::State& state) {
  const std::string& reply = Reply(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(boost::json::parse(reply));
}
BENCHMARK(BM_ParseBoostJson)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ParseBoostJsonMonotonic(benchmark::State& state) {
  const std::string& reply = Reply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    boost::json::monotonic_resource resource;
    benchmark::DoNotOptimize(boost::json::parse(reply, &resource));
  }
}
BENCHMARK(BM_ParseBoostJsonMonotonic)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

#if NECTAR_BENCH_SIMDJSON
void BM_ParseSimdjson(benchmark::State& state) {
  const std::string& reply = Reply(static_cast<int>(state.range(0)));
  simdjson::dom::parser parser;
  simdjson::padded_string padded(reply);
  for (auto _ : state) {
    auto document = parser.parse(padded);
    benchmark::DoNotOptimize(document.error());
  }
}
BENCHMARK(BM_ParseSimdjson)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
