// nectar-http-baseline: the HTTP limit of each candidate front, a server answering 200 with no
// work, for choosing the game server's HTTP library by measurement.
//
//   nectar-http-baseline beast 3390 2      # Boost.Beast through the game server's own front
//   nectar-http-baseline httplib 3390 2    # cpp-httplib
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "gameserver/http/HttpServer.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: nectar-http-baseline beast|httplib PORT THREADS\n");
    return 1;
  }
  const std::string library = argv[1];
  const int port = std::stoi(argv[2]);
  const int threads = std::stoi(argv[3]);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  int received = 0;
  if (library == "beast") {
    nectar::gameserver::HttpServerOptions options;
    options.host = "127.0.0.1";
    options.port = static_cast<unsigned short>(port);
    options.threads = threads;
    nectar::gameserver::HttpServer server(
        options,
        [](nectar::gameserver::HttpRequest, std::function<void(nectar::gameserver::HttpReply)> respond) {
          respond(nectar::gameserver::HttpReply{200, "{\"status\":\"ok\"}", "application/json", {}, false});
        },
        nullptr);
    server.Start();
    sigwait(&signals, &received);
    return 0;
  }
  // cpp-httplib serves each keep-alive connection on a pool thread; the pool must hold every
  // connection the load opens.
  httplib::Server server;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(1000000);
  server.set_keep_alive_timeout(60);
  server.Get("/health", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{\"status\":\"ok\"}", "application/json");
  });
  std::thread listener([&] { server.listen("127.0.0.1", port); });
  sigwait(&signals, &received);
  server.stop();
  listener.join();
  return 0;
}
