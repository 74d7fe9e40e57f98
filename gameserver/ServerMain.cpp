// nectar-server: the game server as a process. Settings by flags and environment; SIGTERM or
// SIGINT stops it gracefully, finishing the requests in flight.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include <pthread.h>

#include "gameserver/http/AccessLog.h"
#include "gameserver/GameServer.h"
#include "gameserver/Settings.h"
#include "Version.h"

int main(int argc, char** argv) {
  using namespace nectar::gameserver;
  // Every thread started from here on inherits the blocked signals; only sigwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A file-size limit then fails the write (the store reports it) instead of killing the server.
  std::signal(SIGXFSZ, SIG_IGN);

  try {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto settings = ParseSettings(args, ProcessEnvironment);
    if (settings.help) {
      std::fputs(SettingsUsage().c_str(), stdout);
      return 0;
    }
    if (settings.version) {
      std::printf("nectar-server %s\n", nectar::Version());
      return 0;
    }
    if (settings.verifier == "off")
      std::fprintf(stderr,
                   "nectar-server: WARNING: identity checks are off; any client may act as any player. "
                   "Use only for legacy clients that send no access token.\n");

    std::unique_ptr<AccessLogFile> accessFile;
    AccessLog::Sink sink;
    if (settings.accessLog != "off") {
      accessFile = std::make_unique<AccessLogFile>(settings.accessLog);
      sink = [file = accessFile.get()](std::string_view line) { file->Append(line); };
    }
    GameServer server(settings, sink);
    server.Start();
    std::fprintf(stderr, "nectar-server: %s\n", server.Describe().c_str());

    int received = 0;
    sigwait(&signals, &received);
    std::fprintf(stderr, "nectar-server: %s received, finishing the requests in flight\n",
                 received == SIGTERM ? "SIGTERM" : "SIGINT");
    server.Stop();
    server.Wait();
    std::fprintf(stderr, "nectar-server: stopped\n");
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "nectar-server: %s\n", error.what());
    return 1;
  }
}
