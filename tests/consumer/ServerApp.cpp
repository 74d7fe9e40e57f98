// The server's side: the game server embedded over a fresh SQLite store, on loopback, stopped
// again; prints nectar's version.
#include <cstdio>

#include "Version.h"
#include "gameserver/EmbeddedServer.h"

int main() {
  using namespace nectar;
  gameserver::EmbeddedServer server({.tokenSecret = "consumer"});
  if (server.port() == 0) {
    std::fputs("server-app: the embedded server has no port\n", stderr);
    return 1;
  }
  server.Stop();
  std::printf("nectar %s\n", Version());
  return 0;
}
