#pragma once
// A whole game server assembled from its settings: store, identity verifier, group-commit
// batcher, read pool, service and HTTP front. nectar-server runs one; EmbeddedServer runs one
// inside a test or nectar-sim.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gameserver/http/AccessLog.h"
#include "gameserver/Settings.h"
#include "gameserver/store/Store.h"

namespace nectar::gameserver {

class GameServer {
 public:
  using Clock = std::function<std::int64_t()>;  // seconds since the epoch

  // Opens the store (migrating it), builds the verifier and binds the port; throws
  // std::invalid_argument or std::runtime_error when it cannot. `accessLog` receives one line per
  // request (none when empty); `clock` defaults to the system clock.
  GameServer(const ServerSettings& settings, AccessLog::Sink accessLog, Clock clock = {});
  // Stop() and Wait().
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  unsigned short port() const;
  Store& store();
  // One line for the start-up log: address, store (password hidden), verifier.
  std::string Describe() const;

  void Start();
  // Graceful: the HTTP front stops accepting and finishes the requests in flight; then the
  // batcher commits what is queued. Returns at once.
  void Stop();
  // Waits until the server has stopped and everything is committed.
  void Wait();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace nectar::gameserver
