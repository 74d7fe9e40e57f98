// The HTTP thread's reading of one bulk update of ten answers, as the client sends it (each element
// a JSON text of a record whose REQDATA is itself a JSON text): from the body to the records.
#include <benchmark/benchmark.h>

#include <string>

#include "gameserver/endpoints/Bodies.h"

namespace nectar::gameserver {
namespace {

std::string BulkBody() {
  std::string body = "[\n  ";
  for (int k = 0; k < 10; ++k) {
    if (k > 0) body += ",\n  ";
    body += R"("{\"FBID\":\"\",\"REQID\":\")" + std::to_string(4'000'000'000LL + k) +
            R"(\",\"TOID\":\"910000\",\"REQDATA\":\"{\\\"life\\\":1}\",\"FLAG\":1}")";
  }
  return body + "\n]";
}

void BM_BulkBody(benchmark::State& state) {
  const auto body = BulkBody();
  for (auto _ : state) {
    auto records = ParseBulkBody(body);
    if (records.size() != 10 || !std::holds_alternative<AppRequestRecord>(records[9]))
      state.SkipWithError("the body was not read as ten records");
    benchmark::DoNotOptimize(records);
  }
}
BENCHMARK(BM_BulkBody);

}  // namespace
}  // namespace nectar::gameserver
