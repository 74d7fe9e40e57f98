/*
 * Builds a game server from its settings and shuts it down in order. HTTP requests go to the
 * metrics page or to the Service, which gets the store, the write batcher, the verifier and two
 * executors for reads. The parts hold raw pointers and references to one another, so the order in
 * which Parts declares them and the constructor builds them matters. Start opens the front, Stop
 * begins the shutdown, and Wait joins the front before it stops the batcher and the pools.
 */
#include "gameserver/GameServer.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "gameserver/identity/GraphVerifier.h"
#include "gameserver/http/HttpServer.h"
#include "gameserver/endpoints/Service.h"
#include "gameserver/identity/SimVerifier.h"
#include "gameserver/store/StoreUrl.h"
#include "gameserver/http/TaskPool.h"
#include "gameserver/store/WriteBatcher.h"
#include "gameserver/telemetry/CommitMetrics.h"
#include "gameserver/telemetry/MetricsPage.h"
#include "gameserver/telemetry/RequestMetrics.h"

namespace nectar::gameserver {
namespace {

std::int64_t SystemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Any name other than "off" and "graph" selects the sim verifier, which is refused without a
// secret.
std::unique_ptr<Verifier> MakeVerifier(const ServerSettings& settings, const GameServer::Clock& clock) {
  if (settings.verifier == "off") return std::make_unique<OffVerifier>();
  if (settings.verifier == "graph") {
    GraphVerifierOptions options;
    options.graphUrl = settings.graphUrl;
    options.cacheFor = std::chrono::seconds(settings.graphCacheSeconds);
    options.timeout = std::chrono::milliseconds(settings.graphTimeoutMs);
    return std::make_unique<GraphVerifier>(std::move(options));
  }
  if (settings.tokenSecret.empty())
    throw std::invalid_argument("the sim verifier needs a secret: set NECTAR_TOKEN_SECRET or --token-secret-file");
  return std::make_unique<SimVerifier>(settings.tokenSecret, clock);
}

// The connection cap: the setting, or else what the open-file limit leaves after a reserve for the
// store's files and connections, the logs and the Graph look-ups.
std::size_t MaxConnections(const ServerSettings& settings) {
  if (settings.maxConnections > 0) return static_cast<std::size_t>(settings.maxConnections);
  rlimit limit{};
  // No usable limit to derive a cap from, so a fixed one applies.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
  const auto files = static_cast<std::size_t>(limit.rlim_cur);
  // The reserve is 128 files, or half the limit when that is less, and the cap is at least 8. A
  // limit of 1024 gives 896, a limit of 100 gives 50, and a limit of 10 gives 8 rather than 5.
  return std::max<std::size_t>(8, files - std::min<std::size_t>(128, files / 2));
}

// hardware_concurrency may return 0 when it cannot tell, hence the lower bound of one thread.
int HttpThreads(const ServerSettings& settings) {
  if (settings.threads > 0) return settings.threads;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

// Members are destroyed in reverse order: the HTTP front first, then the service, the pools and
// the batcher, and only then the verifier and the store they use. A new member belongs below
// everything it points to.
struct GameServer::Parts {
  ServerSettings settings;
  Clock clock;
  std::unique_ptr<RequestMetrics> requestMetrics;
  CommitMetrics commitMetrics;
  std::unique_ptr<KeptReplies> keptReplies;  // outlives the store, whose writer reports to it
  std::unique_ptr<Store> store;
  std::unique_ptr<Verifier> verifier;
  std::unique_ptr<WriteBatcher> batcher;
  std::unique_ptr<TaskPool> readPool;
  std::unique_ptr<TaskPool> friendReadPool;
  std::unique_ptr<AccessLog> accessLog;
  std::unique_ptr<Service> service;
  std::unique_ptr<HttpServer> http;
  // Wait can run more than once, by the owner and again by the destructor; this lets the batcher
  // and the pools be stopped a single time.
  std::once_flag finished;

  std::string Metrics();
};

// Takes the figures afresh for each request to the metrics path. The "reads" pool is listed only
// when it exists, since reads may run without one.
std::string GameServer::Parts::Metrics() {
  ServerFigures figures;
  const auto front = http->stats();
  figures.openConnections = front.openConnections;
  figures.maxConnections = front.maxConnections;
  figures.failedAccepts = front.failedAccepts;
  figures.storeKind = store->kind();
  figures.storePool = store->PoolStats();
  auto pool = [&](std::string_view name, TaskPool& p) {
    const auto s = p.stats();
    figures.pools.push_back(TaskPoolFigures{name, s.threads, s.queued, s.busy});
  };
  pool("friend_reads", *friendReadPool);
  if (readPool) pool("reads", *readPool);
  return MetricsPage(*requestMetrics, commitMetrics, figures);
}

GameServer::GameServer(const ServerSettings& settings, AccessLog::Sink accessLog, Clock clock)
    : parts_(std::make_unique<Parts>()) {
  auto& p = *parts_;
  p.settings = settings;
  p.clock = clock ? std::move(clock) : Clock(SystemSeconds);
  p.verifier = MakeVerifier(settings, p.clock);
  // Shifting by 20 turns mebibytes into bytes, so a setting of 64 becomes 67108864.
  p.store = OpenStore(settings.databaseUrl, StoreOptions{settings.dbConnections, settings.writers,
                                                         static_cast<std::size_t>(settings.friendCardsMb) << 20});
  p.requestMetrics = std::make_unique<RequestMetrics>(settings.prefix);
  // The callback keeps a pointer into Parts, which stays valid because Parts is on the heap and
  // never moves.
  p.batcher = std::make_unique<WriteBatcher>(
      *p.store, settings.writers, settings.maxBatch, p.clock,
      [metrics = &p.commitMetrics](std::size_t ops, std::chrono::microseconds took, bool committed) {
        metrics->Observe(ops, took, committed);
      });

  // A negative setting means choose by store: no read threads for SQLite, 16 for any other kind.
  // An explicit 0 also means none, whatever the store.
  const int dbThreads = settings.dbThreads >= 0 ? settings.dbThreads : (p.store->kind() == "sqlite" ? 0 : 16);
  // Without a read pool a task runs at once on the thread that hands it over, so the caller is
  // held until the read is done.
  Service::Executor reads = [](std::function<void()> task) { task(); };
  if (dbThreads > 0) {
    p.readPool = std::make_unique<TaskPool>(dbThreads);
    reads = [pool = p.readPool.get()](std::function<void()> task) { pool->Post(std::move(task)); };
  }
  p.friendReadPool = std::make_unique<TaskPool>(settings.friendReadThreads);
  Service::Executor friendReads = [pool = p.friendReadPool.get()](std::function<void()> task) {
    pool->Post(std::move(task));
  };
  ServiceLimits limits;
  limits.friendLevels = settings.friendLevelsLimit;
  limits.log.textsPerMinute = static_cast<std::size_t>(settings.logPerMinute);
  limits.log.bytesPerMinute = static_cast<std::size_t>(settings.logBytesPerMinute);
  if (accessLog) p.accessLog = std::make_unique<AccessLog>(std::move(accessLog));
  p.service = std::make_unique<Service>(settings.prefix, *p.store, *p.batcher, *p.verifier, std::move(reads),
                                        std::move(friendReads), limits);
  // Kept replies are used only if the store agrees to report touched players; without those
  // reports a kept reply could not be dropped when its player changes. If it declines, the service
  // runs without them.
  if (settings.keptRepliesMb > 0) {
    auto kept = std::make_unique<KeptReplies>(static_cast<std::size_t>(settings.keptRepliesMb) << 20);
    if (p.store->WatchTouchedPlayers(
            [replies = kept.get()](const std::vector<std::string>& touched) { replies->Drop(touched); })) {
      // Moving the unique_ptr leaves the object where it is, so the pointer held by the store's
      // callback stays good.
      p.keptReplies = std::move(kept);
      p.service->KeepReplies(p.keptReplies.get());
    }
  }

  HttpServerOptions http;
  http.host = settings.host;
  http.port = static_cast<unsigned short>(settings.port);
  http.threads = HttpThreads(settings);
  http.bodyLimit = settings.bodyLimit;
  http.readTimeout = std::chrono::milliseconds(settings.readTimeoutMs);
  http.writeTimeout = std::chrono::milliseconds(settings.writeTimeoutMs);
  http.shutdownTimeout = std::chrono::milliseconds(settings.shutdownTimeoutMs);
  http.maxConnections = MaxConnections(settings);
  // Built last, since its handler uses the service and the metrics. The metrics path is answered
  // here and never reaches the service.
  p.http = std::make_unique<HttpServer>(
      http,
      [parts = &p](HttpRequest request, std::function<void(HttpReply)> respond) {
        if (request.path == RequestMetrics::kMetricsPath)
          return respond(MetricsReply(request.method, [parts] { return parts->Metrics(); }));
        parts->service->Handle(std::move(request), std::move(respond));
      },
      p.accessLog.get(), p.requestMetrics.get());
}

// Both calls are made even if the owner made them before; the once_flag in Wait keeps the second
// pass from stopping the parts again.
GameServer::~GameServer() {
  Stop();
  Wait();
}

unsigned short GameServer::port() const { return parts_->http->port(); }
Store& GameServer::store() { return *parts_->store; }

// Uses port() and not the setting, which may be 0 for a free port.
std::string GameServer::Describe() const {
  const auto& s = parts_->settings;
  return "listening on " + s.host + ":" + std::to_string(port()) + s.prefix + ", store " + RedactUrl(s.databaseUrl) +
         ", verifier " + std::string(parts_->verifier->name());
}

void GameServer::Start() { parts_->http->Start(); }

void GameServer::Stop() { parts_->http->Stop(); }

// The front is joined on every call, the rest is stopped once. A second thread calling at the same
// time waits in call_once until the first has finished.
void GameServer::Wait() {
  auto& p = *parts_;
  p.http->Join();
  // The order matters: replies still owed by the batcher are posted to the HTTP front, which
  // stays alive until the batcher has finished.
  std::call_once(p.finished, [&] {
    p.batcher->Stop();
    if (p.readPool) p.readPool->Stop();
    p.friendReadPool->Stop();
  });
}

}  // namespace nectar::gameserver
