#pragma once
// A game server inside another program (a test, nectar-sim): listens on 127.0.0.1 on a free
// port, by default over a fresh SQLite file that is removed again at the end.
//
//   nectar::gameserver::EmbeddedServer server({.tokenSecret = world.tokenSecret()});
//   server.SeedPlayer({.fbId = "101", .name = "Ann", .scores = nectar::gameserver::LevelValues{120, 300}});
//   settings.SERVER = server.url();   // "http://127.0.0.1:<port>/plumswirlv1"
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gameserver/store/Records.h"
#include "gameserver/Settings.h"
#include "gameserver/store/Store.h"

namespace nectar::gameserver {

class GameServer;

struct EmbeddedServerOptions {
  std::string tokenSecret;  // the sim verifier's secret; "" turns identity checks off
  std::string databaseUrl;  // "" for a fresh SQLite file in a temporary folder
  std::string prefix = "/plumswirlv1";
  int threads = 2;
  std::size_t bodyLimit = 256 * 1024;
  std::function<void(std::string_view line)> accessLog;  // none when empty
  std::function<void(ServerSettings&)> configure;        // any further settings, applied last
};

class EmbeddedServer {
 public:
  // Starts serving at once; throws when the store cannot be opened.
  explicit EmbeddedServer(EmbeddedServerOptions options = {});
  // Stop().
  ~EmbeddedServer();
  EmbeddedServer(const EmbeddedServer&) = delete;
  EmbeddedServer& operator=(const EmbeddedServer&) = delete;

  unsigned short port() const;
  // The base address the client's SERVER setting takes: "http://127.0.0.1:<port>" + prefix.
  std::string url() const;
  Store& store();

  // Applies writes directly to the store (seeding); identity is not checked.
  std::vector<WriteResult> Apply(std::vector<WriteOp> ops);
  void SeedPlayer(PlayerWrite player);
  // Graceful stop; the store stays readable through store() until destruction.
  void Stop();

 private:
  EmbeddedServerOptions options_;
  std::filesystem::path folder_;
  std::unique_ptr<GameServer> server_;
};

}  // namespace nectar::gameserver
