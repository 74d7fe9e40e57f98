// The cost the metrics add to each request — recording one answered request, from one thread and
// from two at once on the same endpoint (the server's two HTTP threads) — beside the access log's
// line for the same request, built in the same sitting as the yardstick; and the cost of one
// scrape of a page where every endpoint was hit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "gameserver/endpoints/Endpoints.h"
#include "gameserver/http/AccessLog.h"
#include "gameserver/telemetry/MetricsPage.h"
#include "gameserver/telemetry/RequestMetrics.h"

namespace {

using namespace nectar::gameserver;

RequestMetrics& SharedMetrics() {
  static RequestMetrics metrics("/plumswirlv1");
  return metrics;
}

void BM_RecordRequest(benchmark::State& state) {
  auto& metrics = SharedMetrics();
  for (auto _ : state) metrics.Observe("/plumswirlv1/updateplayerscore", 200, std::chrono::microseconds(830), false);
}
BENCHMARK(BM_RecordRequest)->Threads(1)->Threads(2)->UseRealTime();

void BM_AccessLineOfTheSameRequest(benchmark::State& state) {
  const AccessRecord record{"127.0.0.1", "POST", "/plumswirlv1/updateplayerscore", 200,
                            180,         20,     std::chrono::microseconds(830),   "101",
                            false};
  const auto now = std::chrono::system_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(AccessLine(record, now));
}
BENCHMARK(BM_AccessLineOfTheSameRequest);

void BM_RenderPage(benchmark::State& state) {
  RequestMetrics requests("/plumswirlv1");
  for (std::size_t e = 0; e < kEndpointCount; ++e)
    for (int status : {200, 400, 401, 503})
      requests.Observe("/plumswirlv1" + std::string(EndpointPath(static_cast<Endpoint>(e))), status,
                       std::chrono::microseconds(100 * (e + 1)), false);
  CommitMetrics commits;
  commits.Observe(40, std::chrono::microseconds(2000), true);
  ServerFigures figures;
  figures.storeKind = "sqlite";
  figures.pools = {{"friend_reads", 4, 0, 0}, {"reads", 16, 0, 0}};
  std::size_t bytes = 0;
  for (auto _ : state) bytes = MetricsPage(requests, commits, figures).size();
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderPage)->Unit(benchmark::kMicrosecond);

}  // namespace
