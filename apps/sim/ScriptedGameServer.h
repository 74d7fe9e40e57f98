#pragma once
// A loopback HTTP server that answers the full-record read like a game server, from records
// seeded by the scenario, and every other endpoint with an empty reply. It stands in until the
// sim runs the real game server embedded.
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace nectar::sim {

class ScriptedGameServer {
 public:
  ScriptedGameServer();
  ~ScriptedGameServer();
  ScriptedGameServer(const ScriptedGameServer&) = delete;
  ScriptedGameServer& operator=(const ScriptedGameServer&) = delete;

  // The reply of the full-record read for `fbId`: a JSON array of records.
  void Seed(std::string fbId, std::string records) { records_[std::move(fbId)] = std::move(records); }
  std::string url() const;  // base address, with the "/plumswirlv1" prefix

 private:
  std::map<std::string, std::string> records_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace nectar::sim
