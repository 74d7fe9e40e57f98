#pragma once
// The game server's endpoints: the paths under the prefix, each with the kind of body it takes.
#include <cstddef>
#include <optional>
#include <string_view>

namespace nectar::gameserver {

enum class Endpoint {
  Log,
  AddPlayer,
  AddPlayerFriends,
  AddAppRequest,
  GetPlayerAll,
  GetPlayer,
  GetPlayerScore,
  GetPlayerGameData,
  GetPlayerFriends,
  GetAppRequest,
  GetFriendsAppRequest,
  GetLeaderboard,
  GetAcceptedRequestIds,
  UpdatePlayer,
  UpdatePlayerFriends,
  UpdatePlayerScore,
  UpdatePlayerBoosts,
  UpdatePlayerStars,
  UpdateAppRequest,
  BulkUpdateAppRequest,
};

inline constexpr std::size_t kEndpointCount = static_cast<std::size_t>(Endpoint::BulkUpdateAppRequest) + 1;

// The endpoint of a path below the prefix ("/getplayerdata"); nullopt for an unknown path.
std::optional<Endpoint> FindEndpoint(std::string_view path);
// The path below the prefix of `endpoint` ("/getplayerdata").
std::string_view EndpointPath(Endpoint endpoint);

}  // namespace nectar::gameserver
