// The single writer's own work for one batch, on a real SQLite file: 64 players of 300 levels,
// each push raising one level to a new best (as a won level does) or, for the bulk, ten app
// requests answered per submission. The commit writes the log but its sync is left out
// (WriteDeferringSync): the figure is what the writer spends beside the disk. Pushes are
// measured as the writer merges them and as it takes merges made ahead of it, beside the cost of
// such a merge (the row's read and the merge, per push, on the HTTP thread).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gameserver/rules/WriteRules.h"
#include "gameserver/store/sqlite/SqliteStore.h"
#include "support/TempDir.h"

namespace nectar::gameserver {
namespace {

constexpr int kLevels = 300;
constexpr int kPlayers = 64;
constexpr int kBulk = 10;

std::string PlayerId(int p) { return std::to_string(910000 + p); }

LevelValues Levels(int round) {
  LevelValues values;
  for (int k = 0; k < kLevels; ++k) values.push_back(1000 + k + (k == round % kLevels ? round : 0));
  return values;
}

void Apply(SqliteStore& store, const std::vector<WriteOp>& ops, std::int64_t now) {
  store.WriteDeferringSync([&](WriteTransaction& tx) { benchmark::DoNotOptimize(ApplyWrites(tx, ops, now)); });
}

// The timed batches of answers, apart from the seeding's, so that a profile can be limited to them
// (valgrind --toggle-collect='*ApplyAnswers*').
[[gnu::noinline]] void ApplyAnswers(SqliteStore& store, const std::vector<WriteOp>& ops, std::int64_t now) {
  Apply(store, ops, now);
}

// Every player with a record of 300 levels.
void SeedPlayers(SqliteStore& store) {
  std::vector<WriteOp> ops;
  for (int p = 0; p < kPlayers; ++p)
    ops.push_back(PlayerWrite{PlayerId(p), "Player", "", Levels(0), {}, {}, {}, {}, {}});
  Apply(store, ops, 1000);
}

void BM_WriterPushRaise(benchmark::State& state) {
  test::TempDir dir;
  SqliteStore store((dir.path() / "bench.db").string());
  SeedPlayers(store);
  std::vector<WriteOp> ops;
  const bool prepared = state.range(0) == 1;
  int round = 1;
  for (auto _ : state) {
    state.PauseTiming();
    ops.clear();
    for (int p = 0; p < kPlayers; ++p) {
      PlayerWrite write{PlayerId(p), "Player", "", Levels(round), {}, {}, {}, {}, {}};
      if (prepared) PrepareWrite(write, std::make_shared<const PlayerRow>(*store.Player(write.fbId)));
      ops.push_back(std::move(write));
    }
    ++round;
    state.ResumeTiming();
    Apply(store, ops, 1000 + round);
  }
  if (store.Player(PlayerId(0))->scores == LevelsJson(Levels(0))) state.SkipWithError("the pushes were not applied");
  state.SetItemsProcessed(state.iterations() * kPlayers);
}
BENCHMARK(BM_WriterPushRaise)->Arg(0)->Arg(1)->ArgName("prepared")->Unit(benchmark::kMicrosecond);

// One push merged ahead of the writer: the row read beside it and the merge; Arg(1) pushes the
// stored scores (nothing changes), Arg(0) raises a level.
void BM_PushMergedAhead(benchmark::State& state) {
  test::TempDir dir;
  SqliteStore store((dir.path() / "bench.db").string());
  SeedPlayers(store);
  const bool same = state.range(0) == 1;
  int round = 1;
  for (auto _ : state) {
    PlayerWrite write{PlayerId(round % kPlayers), "Player", "", Levels(same ? 0 : round), {}, {}, {}, {}, {}};
    ++round;
    auto snapshot = store.PlayerForMerge(write.fbId);
    benchmark::DoNotOptimize(PrepareWrite(write, snapshot->row));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushMergedAhead)->Arg(0)->Arg(1)->ArgName("same")->Unit(benchmark::kMicrosecond);

// The same merge as the load's pushes meet it: the stored row holds the level raised by the
// push before, which this push sends lower (the stored value stays) while it raises another.
void BM_PushMergedAheadBehind(benchmark::State& state) {
  test::TempDir dir;
  SqliteStore store((dir.path() / "bench.db").string());
  SeedPlayers(store);
  std::vector<WriteOp> ops;
  for (int p = 0; p < kPlayers; ++p) {
    // Merged ahead, as the server merges a push against a kept row.
    PlayerWrite write{PlayerId(p), "Player", "", Levels(1), {}, {}, {}, {}, {}};
    PrepareWrite(write, store.PlayerForMerge(write.fbId)->row);
    ops.push_back(std::move(write));
  }
  Apply(store, ops, 1001);
  int round = 2;
  for (auto _ : state) {
    PlayerWrite write{PlayerId(round % kPlayers), "Player", "", Levels(round), {}, {}, {}, {}, {}};
    ++round;
    auto snapshot = store.PlayerForMerge(write.fbId);
    benchmark::DoNotOptimize(PrepareWrite(write, snapshot->row));
    if (!write.preparedScores->changed) state.SkipWithError("the push raised nothing");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushMergedAheadBehind)->Unit(benchmark::kMicrosecond);

void BM_WriterBulkAnswers(benchmark::State& state) {
  test::TempDir dir;
  SqliteStore store((dir.path() / "bench.db").string());
  constexpr int kRounds = 2000;
  // Each recipient's open requests, asked by the player before it.
  for (int p = 0; p < kPlayers; ++p) {
    std::vector<WriteOp> creates;
    for (int j = 0; j < kRounds * kBulk; ++j)
      creates.push_back(AppRequestCreate{std::to_string(4'000'000'000LL + p * 1'000'000LL + j),
                                         PlayerId((p + 1) % kPlayers),
                                         {PlayerId(p)},
                                         Payload{"life", 0}});
    Apply(store, creates, 1000);
  }
  int round = 0;
  for (auto _ : state) {
    if (round == kRounds) {
      state.SkipWithError("ran out of seeded requests");
      break;
    }
    state.PauseTiming();
    std::vector<WriteOp> ops;
    for (int p = 0; p < kPlayers; ++p)
      for (int k = 0; k < kBulk; ++k)
        ops.push_back(AppRequestUpdate{std::to_string(4'000'000'000LL + p * 1'000'000LL + round * kBulk + k), "",
                                       PlayerId(p), Payload{"life", 1}, 1, PlayerId(p)});
    ++round;
    state.ResumeTiming();
    ApplyAnswers(store, ops, 2000 + round);
  }
  const auto last = store.AppRequests({std::to_string(4'000'000'000LL + (round - 1) * kBulk)});
  if (last.empty() || last[0].flag != 1) state.SkipWithError("the answers were not applied");
  state.SetItemsProcessed(state.iterations() * kPlayers);
}
BENCHMARK(BM_WriterBulkAnswers)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace
}  // namespace nectar::gameserver
