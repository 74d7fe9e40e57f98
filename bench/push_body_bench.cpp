// The server's own CPU for one score push before the store: the body's UTF-8 check, the one-pass
// read of the record with its 300-level score text (as the client sends it: every name and value a
// quoted text inside the SCORE_DATA text), the scan of a stored score text (the writer's read of
// the row), and the check of a signed token, new and remembered.
#include <benchmark/benchmark.h>

#include <string>

#include "gameserver/endpoints/Bodies.h"
#include "gameserver/endpoints/FlatObject.h"
#include "gameserver/endpoints/LevelScanner.h"
#include "gameserver/endpoints/Utf8.h"
#include "gameserver/identity/SimVerifier.h"
#include "gameserver/rules/Progress.h"
#include "platform/facebook/TokenSigner.h"

namespace nectar::gameserver {
namespace {

constexpr int kLevels = 300;

std::string PushBody() {
  std::string scores = "{";
  for (int k = 1; k <= kLevels; ++k) {
    if (k > 1) scores += ',';
    scores += "\\\"" + std::to_string(k) + "\\\":\\\"" + std::to_string(1000 + k - 1) + "\\\"";
  }
  scores += '}';
  return R"({"NAME":"Player 910000","FBID":"910000","SCORE_DATA":")" + scores +
         R"(","LEVELSTARS":"","BOOSTS":"","FRIEND":"","FBEMAIL":""})";
}

std::string StoredScores() {
  LevelValues values;
  for (int k = 1; k <= kLevels; ++k) values.push_back(1000 + k - 1);
  return LevelsJson(values);
}

void BM_PushBodyUtf8(benchmark::State& state) {
  const auto body = PushBody();
  for (auto _ : state) benchmark::DoNotOptimize(IsValidUtf8(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_PushBodyUtf8);

void BM_PushBodyFlatObject(benchmark::State& state) {
  const auto body = PushBody();
  for (auto _ : state) benchmark::DoNotOptimize(ReadFlatObject(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_PushBodyFlatObject);

// The whole read of a push: members, checks and the scan of the sent levels.
void BM_PushBodyRecord(benchmark::State& state) {
  const auto body = PushBody();
  for (auto _ : state) benchmark::DoNotOptimize(ParsePlayerRecord(body, kScores));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_PushBodyRecord);

void BM_StoredScoresScan(benchmark::State& state) {
  const auto text = StoredScores();
  for (auto _ : state) benchmark::DoNotOptimize(ParseStoredLevels(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StoredScoresScan);

void BM_TokenVerify(benchmark::State& state) {
  const fb::TokenSigner signer("bench-secret");
  const auto token = signer.Sign("910000", 4'000'000'000);
  for (auto _ : state) benchmark::DoNotOptimize(signer.Verify(token, 1'000'000'000));
}
BENCHMARK(BM_TokenVerify);

// The server's check of a token it has verified before, as on every request after a client's first.
void BM_RememberedTokenVerify(benchmark::State& state) {
  SimVerifier verifier("bench-secret", [] { return std::int64_t{1'000'000'000}; });
  const auto token = fb::TokenSigner("bench-secret").Sign("910000", 4'000'000'000);
  for (auto _ : state) verifier.Verify(token, [](Identity identity) { benchmark::DoNotOptimize(identity); });
}
BENCHMARK(BM_RememberedTokenVerify);

}  // namespace
}  // namespace nectar::gameserver
