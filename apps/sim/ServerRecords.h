#pragma once
// The game server's records as the sim reads and seeds them, through the store interface: the
// embedded server's own store, or the store of an external server's database.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>

#include "Scenario.h"
#include "gameserver/store/Records.h"
#include "gameserver/store/Store.h"

namespace nectar::sim {

// A player record with its progress read back from the stored texts.
struct PlayerRecord {
  std::string fbId;
  std::string name;
  std::string email;
  std::vector<std::int32_t> scores;  // level n at index n - 1
  std::vector<std::int32_t> stars;
  std::vector<std::pair<std::string, std::int32_t>> counters;  // the ones the player ever sent
  std::vector<std::string> friends;                            // the list as last sent
};

// Throws std::runtime_error when the stored progress is damaged.
std::optional<PlayerRecord> ReadPlayer(gameserver::Store& store, std::string_view fbId);
std::optional<gameserver::AppRequestRow> ReadAppRequest(gameserver::Store& store, const std::string& reqId);

boost::json::object ToJson(const PlayerRecord& player);
boost::json::object ToJson(const gameserver::AppRequestRow& request);
std::vector<std::string> SplitIds(std::string_view commaSeparated);

// server.json: the players among `fbIds`, the app requests among `reqIds` (each sorted), and the
// stored log texts, oldest first. Timestamps are left out, so that two runs compare equal.
boost::json::object DumpServer(gameserver::Store& store, std::vector<std::string> fbIds,
                               std::vector<std::string> reqIds);

// Writes the scenario's player records through `apply` (the server's write rules). Throws
// std::runtime_error naming the record the store refused.
using ApplyWrites = std::function<std::vector<gameserver::WriteResult>(std::vector<gameserver::WriteOp>)>;
void SeedPlayers(const ApplyWrites& apply, const std::vector<PlayerSeed>& players);
// `apply` straight on a store, for a store opened from a database address.
ApplyWrites StoreWriter(gameserver::Store& store);

}  // namespace nectar::sim
