/*
 * Holds the path half of each request address as a compile-time constant, so code that joins an
 * address and code that matches one compare against the same text. Each path begins with a slash.
 * The views point at string literals, which live as long as the program, so a copy can be stored
 * freely. Being inline, they can be included in many source files without a second definition.
 */
#pragma once
// The game server's endpoint paths, below its base address: the one list that the client's
// endpoint table and the server's router share.
#include <string_view>

namespace nectar::paths {

inline constexpr std::string_view Log = "/log";
inline constexpr std::string_view AddPlayer = "/addplayerdata";
inline constexpr std::string_view AddPlayerFriends = "/addplayerfriends";
inline constexpr std::string_view AddAppRequest = "/addapprequest";
// The constant's name and the path's text can differ, here by "data", so search for both before
// changing either.
inline constexpr std::string_view GetPlayerAll = "/getplayeralldata";
inline constexpr std::string_view GetPlayer = "/getplayerdata";
inline constexpr std::string_view GetPlayerScore = "/getplayerscore";
inline constexpr std::string_view GetPlayerGameData = "/getplayergamedata";
inline constexpr std::string_view GetPlayerFriends = "/getplayerfriends";
inline constexpr std::string_view GetAppRequest = "/getapprequest";
inline constexpr std::string_view GetFriendsAppRequest = "/getfriendsapprequest";
inline constexpr std::string_view GetLeaderboard = "/getleaderboard";
inline constexpr std::string_view GetAcceptedRequestIds = "/getacceptedrequestids";
inline constexpr std::string_view UpdatePlayer = "/updateplayerdata";
inline constexpr std::string_view UpdatePlayerFriends = "/updateplayerfriends";
inline constexpr std::string_view UpdatePlayerScore = "/updateplayerscore";
inline constexpr std::string_view UpdatePlayerBoosts = "/updateplayerboosts";
inline constexpr std::string_view UpdatePlayerStars = "/updateplayerstars";
inline constexpr std::string_view UpdateAppRequest = "/updateapprequest";
inline constexpr std::string_view BulkUpdateAppRequest = "/bacthupdateapprequest";

}  // namespace nectar::paths
