/*
 * Maps a request path to its Endpoint through a fixed table, giving nullopt for a path the table
 * does not hold.
 */
#include "gameserver/Endpoints.h"

#include <utility>

namespace nectar::server {
namespace {

// Clients send these texts letter for letter, so the spelling of an entry is part of the protocol;
// changing one cuts off the clients that use it.
constexpr std::pair<std::string_view, Endpoint> kPaths[] = {
    {"/log", Endpoint::Log},
    {"/addplayerdata", Endpoint::AddPlayer},
    {"/addplayerfriends", Endpoint::AddPlayerFriends},
    {"/addapprequest", Endpoint::AddAppRequest},
    {"/getplayeralldata", Endpoint::GetPlayerAll},
    {"/getplayerdata", Endpoint::GetPlayer},
    {"/getplayerscore", Endpoint::GetPlayerScore},
    {"/getplayergamedata", Endpoint::GetPlayerGameData},
    {"/getplayerfriends", Endpoint::GetPlayerFriends},
    {"/getapprequest", Endpoint::GetAppRequest},
    {"/getfriendsapprequest", Endpoint::GetFriendsAppRequest},
    {"/getleaderboard", Endpoint::GetLeaderboard},
    {"/getacceptedrequestids", Endpoint::GetAcceptedRequestIds},
    {"/updateplayerdata", Endpoint::UpdatePlayer},
    {"/updateplayerfriends", Endpoint::UpdatePlayerFriends},
    {"/updateplayerscore", Endpoint::UpdatePlayerScore},
    {"/updateplayerboosts", Endpoint::UpdatePlayerBoosts},
    {"/updateplayerstars", Endpoint::UpdatePlayerStars},
    {"/updateapprequest", Endpoint::UpdateAppRequest},
    {"/bacthupdateapprequest", Endpoint::BulkUpdateAppRequest},
};

}  // namespace

// A linear scan for the whole path, case included: "/log" is found, while "/log/" and "/Log" are
// not. The path must come without the server's prefix or a query.
std::optional<Endpoint> FindEndpoint(std::string_view path) {
  for (const auto& [p, endpoint] : kPaths)
    if (p == path) return endpoint;
  return std::nullopt;
}

}  // namespace nectar::server
