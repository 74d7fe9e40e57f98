/*
 * Maps paths to endpoints and back through one constant table that both lookups scan from the top,
 * so a path is written in a single row for both directions.
 */
#include "gameserver/endpoints/Endpoints.h"

#include <utility>

#include "server/EndpointPaths.h"

namespace nectar::gameserver {
namespace {

constexpr std::pair<std::string_view, Endpoint> kPaths[] = {
    {paths::Log, Endpoint::Log},
    {paths::AddPlayer, Endpoint::AddPlayer},
    {paths::AddPlayerFriends, Endpoint::AddPlayerFriends},
    {paths::AddAppRequest, Endpoint::AddAppRequest},
    {paths::GetPlayerAll, Endpoint::GetPlayerAll},
    {paths::GetPlayer, Endpoint::GetPlayer},
    {paths::GetPlayerScore, Endpoint::GetPlayerScore},
    {paths::GetPlayerGameData, Endpoint::GetPlayerGameData},
    {paths::GetPlayerFriends, Endpoint::GetPlayerFriends},
    {paths::GetAppRequest, Endpoint::GetAppRequest},
    {paths::GetFriendsAppRequest, Endpoint::GetFriendsAppRequest},
    {paths::GetLeaderboard, Endpoint::GetLeaderboard},
    {paths::GetAcceptedRequestIds, Endpoint::GetAcceptedRequestIds},
    {paths::UpdatePlayer, Endpoint::UpdatePlayer},
    {paths::UpdatePlayerFriends, Endpoint::UpdatePlayerFriends},
    {paths::UpdatePlayerScore, Endpoint::UpdatePlayerScore},
    {paths::UpdatePlayerBoosts, Endpoint::UpdatePlayerBoosts},
    {paths::UpdatePlayerStars, Endpoint::UpdatePlayerStars},
    {paths::UpdateAppRequest, Endpoint::UpdateAppRequest},
    {paths::BulkUpdateAppRequest, Endpoint::BulkUpdateAppRequest},
};

// kEndpointCount comes from the last enumerator, so one added before BulkUpdateAppRequest stops
// the build until kPaths gains a row.
static_assert(std::size(kPaths) == kEndpointCount, "every endpoint has a path");

}  // namespace

std::optional<Endpoint> FindEndpoint(std::string_view path) {
  // The whole path must match byte for byte, letter case included; the beginning of a listed path
  // is not enough.
  for (const auto& [p, endpoint] : kPaths)
    if (p == path) return endpoint;
  return std::nullopt;
}

std::string_view EndpointPath(Endpoint endpoint) {
  for (const auto& [p, e] : kPaths)
    if (e == endpoint) return p;
  // Reached only for a value without a row, such as an integer cast to Endpoint; the result is an
  // empty view.
  return {};
}

}  // namespace nectar::gameserver
