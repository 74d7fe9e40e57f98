#include "server/DatabaseHelper.h"

#include <optional>

namespace nectar {

namespace {

struct EndpointSlot {
  std::optional<DatabaseEndpoints> table;
};

DatabaseEndpoints Build(const std::string& server) {
  auto at = [&](const char* path) { return server + path; };
  return DatabaseEndpoints{
      .SERVER = server,
      .DEFFEREDEEPLINKLOG = at("/log"),
      .ADDPLAYER = at("/addplayerdata"),
      .ADDPLAYEFRIENDS = at("/addplayerfriends"),
      .ADDAPPREQUEST = at("/addapprequest"),
      .GETPLAYERAll = at("/getplayeralldata"),
      .GETPLAYER = at("/getplayerdata"),
      .GETPLAYERSCORE = at("/getplayerscore"),
      .GETPLAYERGAMEDATA = at("/getplayergamedata"),
      .GETPLAYERFRIENDS = at("/getplayerfriends"),
      .GETAPPREQUEST = at("/getapprequest"),
      .GETFRIENDSAPPREQUEST = at("/getfriendsapprequest"),
      .GETLEADERBOARD = at("/getleaderboard"),
      .GETACCEPTEDREQIDS = at("/getacceptedrequestids"),
      .UPDATEPLAYER = at("/updateplayerdata"),
      .UPDATEPLAYERFRIENDS = at("/updateplayerfriends"),
      .UPDATEPLAYERSCORE = at("/updateplayerscore"),
      .UPDATEPLAYERBOOSTS = at("/updateplayerboosts"),
      .UPDATEPLAYERSTARS = at("/updateplayerstars"),
      .UPDATEAPPREQUEST = at("/updateapprequest"),
      .BULKUPDATEAPPREQUEST = at("/bacthupdateapprequest"),
  };
}

}  // namespace

const DatabaseEndpoints& DatabaseHelper::Endpoints(engine::App& app) {
  auto& slot = app.Shared<EndpointSlot>();
  if (!slot.table) slot.table = Build(Settings(app).SERVER);
  return *slot.table;
}

}  // namespace nectar
