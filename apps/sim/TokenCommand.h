#pragma once
// `nectar-sim token FBID`: the access token the simulated Facebook would give that player, for
// calling a nectar-server by hand (curl) with the secret the server verifies with.
#include <cstdio>
#include <string_view>
#include <vector>

namespace nectar::sim {

// The secret the simulated Facebook signs with when NECTAR_TOKEN_SECRET is not set.
inline constexpr std::string_view kDefaultTokenSecret = "nectar-sim";

// Prints the token and a line break on `out`: 0; a wrong command line: kBadScenario (2), with
// the reason on `err`.
int TokenCommand(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err);

}  // namespace nectar::sim
