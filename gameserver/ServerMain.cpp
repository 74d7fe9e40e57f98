// nectar-server: the game server as a process. Settings by flags and environment; SIGTERM or
// SIGINT stops it gracefully, finishing the requests in flight. A bad command line or setting is
// told in one plain line for the person who typed it; from then on the server's own lines are
// structured (telemetry/ServerLog.h), a failure to start included.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <malloc.h>
#include <pthread.h>

#include "Version.h"
#include "gameserver/GameServer.h"
#include "gameserver/Settings.h"
#include "gameserver/http/AccessLog.h"
#include "gameserver/store/StoreUrl.h"
#include "gameserver/telemetry/ServerLog.h"

namespace {

using namespace nectar::gameserver;

int Serve(const ServerSettings& settings, const sigset_t& signals) {
  if (settings.verifier == "off")
    LogEvent(LogLevel::Warning, "server.identity_off",
             "identity checks are off; any client may act as any player. Use only for legacy clients that send "
             "no access token.");

  std::unique_ptr<AccessLogFile> accessFile;
  AccessLog::Sink sink;
  if (settings.accessLog != "off") {
    accessFile = std::make_unique<AccessLogFile>(settings.accessLog);
    sink = [file = accessFile.get()](std::string_view line) { file->Append(line); };
  }
  GameServer server(settings, sink);
  server.Start();
  LogEvent(LogLevel::Info, "server.started", server.Describe(),
           {{"version", nectar::Version()},
            {"host", settings.host},
            {"port", server.port()},
            {"prefix", settings.prefix},
            {"store", RedactUrl(settings.databaseUrl)},
            {"verifier", settings.verifier}});

  int received = 0;
  sigwait(&signals, &received);
  const char* name = received == SIGTERM ? "SIGTERM" : "SIGINT";
  LogEvent(LogLevel::Info, "server.stopping", std::string(name) + " received, finishing the requests in flight",
           {{"signal", name}});
  server.Stop();
  server.Wait();
  LogEvent(LogLevel::Info, "server.stopped", "stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Every thread started from here on inherits the blocked signals; only sigwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A file-size limit then fails the write (the store reports it) instead of killing the server.
  std::signal(SIGXFSZ, SIG_IGN);
  // Replies of a few hundred KB are built and freed thousands of times a second. Left to its
  // defaults, malloc maps each such block anew and hands it back (or trims the heap under it), so
  // every reply's pages fault in again: blocks up to 4 MB come from the heap, and the heap keeps
  // up to 64 MB free for the next ones.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);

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
    try {
      return Serve(settings, signals);
    } catch (const std::invalid_argument&) {
      throw;  // a setting the server cannot use: told like a bad flag
    } catch (const std::exception& error) {
      LogEvent(LogLevel::Error, "server.start_failed", error.what());
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "nectar-server: %s\n", error.what());
    return 1;
  }
}
