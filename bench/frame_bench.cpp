// The cost of one App::Frame: 1,000 components with a trivial Update, with and without 100 HTTP
// requests in flight to a loopback server that holds its replies during the measurement.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/App.h"
#include "support/LoopbackServer.h"

namespace nectar::engine {
namespace {

using namespace std::chrono_literals;

class Ticker : public ComponentOf<Ticker> {
 public:
  int ticks = 0;

 protected:
  void Update() override { ++ticks; }
};

void BM_Frame(benchmark::State& state) {
  const auto requestCount = static_cast<std::size_t>(state.range(0));
  test::LoopbackServer server;  // outlives the App, which closes its connections first
  server.Reply("/hold", test::ScriptedReply{200, "late", "text/plain", 1h});
  AppConfig config;
  config.curl.timeoutSeconds = 3600;
  App app(std::move(config));
  for (int i = 0; i < 1000; ++i) app.CreateObject("ticker" + std::to_string(i)).AddComponent<Ticker>();

  std::vector<RequestRef> held;
  for (std::size_t i = 0; i < requestCount; ++i) held.push_back(app.http().Post(server.url("/hold"), "{}"));
  // Measure the steady state: every request sent and waiting for its reply.
  if (!server.WaitForRequests(requestCount, [&] { app.Frame(1.0 / 60); })) {
    state.SkipWithError("the requests did not reach the server");
    return;
  }
  app.RunFrames(10, 1.0 / 60);

  for (auto _ : state) app.Frame(1.0 / 60);

  if (std::any_of(held.begin(), held.end(), [](const RequestRef& r) { return r->isDone; }))
    state.SkipWithError("a held request completed during the measurement");
  state.counters["in_flight"] = static_cast<double>(app.http().inFlight());
}

BENCHMARK(BM_Frame)->ArgName("requests")->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nectar::engine
