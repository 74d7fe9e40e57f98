// The sign-in's full fetch: from the reply received to merged and the friends list rebuilt, next
// to what reading alone costs: the layer's reading into its compact cache (simdjson On-Demand, and
// Boost.JSON alone), Boost.JSON's tree and its parser with a handler that keeps nothing, and simdjson's bare
// parse.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <chrono>
#include <string>

#include "HeavyReplies.h"
#include "platform/engine/App.h"
#include "platform/kit/GameStateObject.h"
#include "server/GetDataHelper.h"
#include "server/RecordSetReader.h"
#include "social/FacebookManager.h"

namespace {

using namespace nectar;

const std::string& Reply(int friends) {
  static const std::string small = bench::RecordArray(500, 1000);
  static const std::string large = bench::RecordArray(5000, 1000);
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

// The layer's own reading into the compact cache (simdjson On-Demand for these usual replies), and
// the Boost.JSON reading alone that decides the others.
void BM_ReadRecordSet(benchmark::State& state) {
  const std::string& reply = Reply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    RecordSet set = ReadRecordSet(reply);
    if (set.failure != RecordSet::Failure::None) state.SkipWithError("not read");
    benchmark::DoNotOptimize(set.cache.entries.data());
  }
}
BENCHMARK(BM_ReadRecordSet)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ReadRecordSetExactly(benchmark::State& state) {
  const std::string& reply = Reply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    RecordSet set = ReadRecordSetExactly(reply);
    if (set.failure != RecordSet::Failure::None) state.SkipWithError("not read");
    benchmark::DoNotOptimize(set.cache.entries.data());
  }
}
BENCHMARK(BM_ReadRecordSetExactly)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// The same reading fed the 500 friends' reply a part at a time (the part's size in bytes), as the
// transport hands it over while it arrives.
void BM_ReadRecordSetInParts(benchmark::State& state) {
  const std::string_view reply = Reply(500);
  const auto partSize = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    RecordSetStream stream;
    for (std::size_t at = 0; at < reply.size(); at += partSize) stream.Read(reply.substr(at, partSize));
    RecordSet set = stream.Finish();
    if (set.failure != RecordSet::Failure::None) state.SkipWithError("not read");
    benchmark::DoNotOptimize(set.cache.entries.data());
  }
}
BENCHMARK(BM_ReadRecordSetInParts)->Arg(16 << 10)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

// The same with the records read ahead after every part, as the reading thread does when it has
// caught up with the arrival: the whole reading's cost, and (`after_last`) what is left of it once
// the last part is in.
void BM_ReadRecordSetReadingAhead(benchmark::State& state) {
  const std::string_view reply = Reply(500);
  const auto partSize = static_cast<std::size_t>(state.range(0));
  double afterLast = 0;
  for (auto _ : state) {
    RecordSetStream stream;
    stream.Expect(reply.size());
    for (std::size_t at = 0; at < reply.size(); at += partSize) {
      stream.Read(reply.substr(at, partSize));
      stream.ReadAhead();
    }
    const auto last = std::chrono::steady_clock::now();
    RecordSet set = stream.Finish();
    afterLast += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - last).count();
    if (set.failure != RecordSet::Failure::None) state.SkipWithError("not read");
    benchmark::DoNotOptimize(set.cache.entries.data());
  }
  state.counters["after_last"] = afterLast / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadRecordSetReadingAhead)->Arg(16 << 10)->Unit(benchmark::kMillisecond);

// The cache written back as the JSON text of its array (the leaderboard's log lines).
void BM_CacheToJson(benchmark::State& state) {
  const RecordSet set = ReadRecordSet(Reply(500));
  for (auto _ : state) benchmark::DoNotOptimize(set.cache.ToJson());
}
BENCHMARK(BM_CacheToJson)->Unit(benchmark::kMillisecond);

void BM_ReadRecordSetWithBoost(benchmark::State& state) {
  const std::string& reply = Reply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    RecordSet set = ReadRecordSetWithBoost(reply);
    benchmark::DoNotOptimize(set.cache.entries.data());
  }
}
BENCHMARK(BM_ReadRecordSetWithBoost)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// Boost.JSON's parser with a handler that keeps nothing: the floor of any reading built on it.
struct NullHandler {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  std::size_t values = 0;
  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_array_begin(boost::system::error_code&) { return true; }
  bool on_array_end(std::size_t, boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code&) { return true; }
  bool on_object_end(std::size_t, boost::system::error_code&) { return true; }
  bool on_string_part(boost::json::string_view, std::size_t, boost::system::error_code&) { return true; }
  bool on_string(boost::json::string_view, std::size_t, boost::system::error_code&) { return ++values; }
  bool on_key_part(boost::json::string_view, std::size_t, boost::system::error_code&) { return true; }
  bool on_key(boost::json::string_view, std::size_t, boost::system::error_code&) { return true; }
  bool on_number_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_int64(std::int64_t, boost::json::string_view, boost::system::error_code&) { return ++values; }
  bool on_uint64(std::uint64_t, boost::json::string_view, boost::system::error_code&) { return ++values; }
  bool on_double(double, boost::json::string_view, boost::system::error_code&) { return ++values; }
  bool on_bool(bool, boost::system::error_code&) { return ++values; }
  bool on_null(boost::system::error_code&) { return ++values; }
  bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }
};

void BM_ParseBoostJsonNullHandler(benchmark::State& state) {
  const std::string& reply = Reply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    boost::json::basic_parser<NullHandler> parser{boost::json::parse_options{}};
    boost::system::error_code ec;
    parser.write_some(false, reply.data(), reply.size(), ec);
    if (ec) state.SkipWithError("not JSON");
    benchmark::DoNotOptimize(parser.handler().values);
  }
}
BENCHMARK(BM_ParseBoostJsonNullHandler)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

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

}  // namespace
