#pragma once
// The HTTP/1.1 front (Boost.Beast on Asio): keep-alive connections served by a few threads,
// body and header limits, read and write time-outs, "Expect: 100-continue", replies sent whole or
// in parts as they are produced (chunked), a cap on open connections that closes idle keep-alive
// connections first, a pause instead of a busy loop when the process runs out of file
// descriptors, an access log line per request, and a graceful stop that finishes the requests in
// flight.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gameserver/endpoints/Service.h"
#include "gameserver/http/AccessLog.h"
#include "gameserver/telemetry/RequestMetrics.h"

namespace nectar::gameserver {

struct HttpServerOptions {
  std::string host = "0.0.0.0";
  unsigned short port = 3333;  // 0: any free port
  int threads = 2;
  std::size_t bodyLimit = 256 * 1024;
  std::chrono::milliseconds readTimeout{30000};  // to receive one request, waiting included
  std::chrono::milliseconds writeTimeout{10000};
  std::chrono::milliseconds shutdownTimeout{10000};  // for the requests in flight at a stop
  std::size_t maxConnections = 1024;                 // open connections; at the cap the longest-idle one is closed
};

class HttpServer {
 public:
  using Handler = std::function<void(HttpRequest, std::function<void(HttpReply)>)>;

  // Binds at once (throws when it cannot); serves after Start(). `log` and `metrics`, when set,
  // are told of every answered request.
  HttpServer(HttpServerOptions options, Handler handler, AccessLog* log, RequestMetrics* metrics = nullptr);
  // Stop() and Join().
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  unsigned short port() const;

  struct Stats {
    std::size_t openConnections = 0;
    std::size_t maxConnections = 0;
    std::uint64_t failedAccepts = 0;  // since the start
  };
  Stats stats() const;
  void Start();
  // Stops accepting, closes idle connections, lets the requests in flight finish (closing their
  // connections after the reply) and ends when none is left or the shutdown time-out passed.
  // Returns at once; callable from any thread, also from a signal handler's Asio callback.
  void Stop();
  // Waits until the server has stopped.
  void Join();

  struct Impl;  // the Asio state, shared with the connections

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace nectar::gameserver
