#pragma once
// The load runs' data and requests: score pushes of 300-level players, full-record reads of
// players with 50 mutual friends × 300 levels among 1,000 players, bulk updates of 10 app requests
// (each a real state change: answered by the recipient, then collected by the asker), and
// health checks.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "gameserver/store/Store.h"
#include "load/LoadClient.h"

namespace nectar::load {

struct SeedOptions {
  int connections = 64;
  int requestsPerConnection = 40000;  // app requests for the bulk run
};

// Fills an empty store directly (not through the server).
void Seed(gameserver::Store& store, const SeedOptions& options);

// One line per seeded player a load script signs in as: "role index fbid token", role push (the
// score pushers), recipient (the bulk answerers) or read (the full-record readers). The tokens
// are signed with `secret` and last a day.
void WriteTokens(std::FILE* out, const std::string& secret, const SeedOptions& seeded);

struct Scenario {
  RequestMaker make;
  ReplyCheck check;
};

// "push", "read", "bulk" or "health"; throws std::invalid_argument for another name.
Scenario MakeScenario(std::string_view name, const std::string& prefix, const std::string& secret,
                      const SeedOptions& seeded);

}  // namespace nectar::load
