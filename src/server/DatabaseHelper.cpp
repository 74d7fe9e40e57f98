/*
 * Builds the table of server addresses on the first call to Endpoints and keeps it in a slot
 * shared through the App, so later calls return the same table.
 */
#include "server/DatabaseHelper.h"

#include <optional>
#include <string_view>

#include "server/EndpointPaths.h"

namespace nectar {

namespace {

struct EndpointSlot {
  std::optional<DatabaseEndpoints> table;
};

DatabaseEndpoints Build(const std::string& server) {
  // Plain joining: no slash is added between the base and the path.
  auto at = [&](std::string_view path) { return server + std::string(path); };
  // Designated initializers must follow the field order of DatabaseEndpoints; a field left out
  // here would compile and stay an empty address.
  return DatabaseEndpoints{
      .SERVER = server,
      .DEFFEREDEEPLINKLOG = at(paths::Log),
      .ADDPLAYER = at(paths::AddPlayer),
      .ADDPLAYEFRIENDS = at(paths::AddPlayerFriends),
      .ADDAPPREQUEST = at(paths::AddAppRequest),
      .GETPLAYERAll = at(paths::GetPlayerAll),
      .GETPLAYER = at(paths::GetPlayer),
      .GETPLAYERSCORE = at(paths::GetPlayerScore),
      .GETPLAYERGAMEDATA = at(paths::GetPlayerGameData),
      .GETPLAYERFRIENDS = at(paths::GetPlayerFriends),
      .GETAPPREQUEST = at(paths::GetAppRequest),
      .GETFRIENDSAPPREQUEST = at(paths::GetFriendsAppRequest),
      .GETLEADERBOARD = at(paths::GetLeaderboard),
      .GETACCEPTEDREQIDS = at(paths::GetAcceptedRequestIds),
      .UPDATEPLAYER = at(paths::UpdatePlayer),
      .UPDATEPLAYERFRIENDS = at(paths::UpdatePlayerFriends),
      .UPDATEPLAYERSCORE = at(paths::UpdatePlayerScore),
      .UPDATEPLAYERBOOSTS = at(paths::UpdatePlayerBoosts),
      .UPDATEPLAYERSTARS = at(paths::UpdatePlayerStars),
      .UPDATEAPPREQUEST = at(paths::UpdateAppRequest),
      .BULKUPDATEAPPREQUEST = at(paths::BulkUpdateAppRequest),
  };
}

}  // namespace

const DatabaseEndpoints& DatabaseHelper::Endpoints(engine::App& app) {
  auto& slot = app.Shared<EndpointSlot>();
  // Filled only while empty, so references handed out earlier are not overwritten by later calls.
  if (!slot.table) slot.table = Build(Settings(app).SERVER);
  return *slot.table;
}

}  // namespace nectar
