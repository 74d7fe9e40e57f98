#pragma once
// The game server's endpoint addresses: the base address SERVER (a setting) followed by each path.
#include <string>

#include "platform/engine/App.h"

namespace nectar {

// Settings of the game-server client, read when the endpoint table is first used.
struct ServerSettings {
  std::string SERVER = "http://127.0.0.1:3333/plumswirlv1";
  double timeoutSeconds = 15;  // every request gives up after this long
};

struct DatabaseEndpoints {
  std::string SERVER;
  std::string DEFFEREDEEPLINKLOG;
  std::string ADDPLAYER;
  std::string ADDPLAYEFRIENDS;
  std::string ADDAPPREQUEST;
  std::string GETPLAYERAll;
  std::string GETPLAYER;
  std::string GETPLAYERSCORE;
  std::string GETPLAYERGAMEDATA;
  std::string GETPLAYERFRIENDS;
  std::string GETAPPREQUEST;
  std::string GETFRIENDSAPPREQUEST;
  std::string GETLEADERBOARD;
  std::string GETACCEPTEDREQIDS;
  std::string UPDATEPLAYER;
  std::string UPDATEPLAYERFRIENDS;
  std::string UPDATEPLAYERSCORE;
  std::string UPDATEPLAYERBOOSTS;
  std::string UPDATEPLAYERSTARS;
  std::string UPDATEAPPREQUEST;
  std::string BULKUPDATEAPPREQUEST;
};

// Also placed in the scene, where it has nothing to do at run time.
class DatabaseHelper final : public engine::ComponentOf<DatabaseHelper> {
 public:
  // The table, computed once per App from the settings at first use; later changes of the
  // settings do not reach it.
  static const DatabaseEndpoints& Endpoints(engine::App& app);
  static ServerSettings& Settings(engine::App& app) { return app.Shared<ServerSettings>(); }
};

}  // namespace nectar
