/*
 * Moves player and app request records between the game server's store and the sim. ReadPlayer and
 * ReadAppRequest fetch single records, and DumpServer gathers them with the logs into one JSON
 * object through the ToJson overloads. In the other direction SeedPlayers turns scenario seeds
 * into one batch of writes and hands it to an ApplyWrites function, which StoreWriter can supply
 * for a store.
 */
#include "ServerRecords.h"

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <stdexcept>

#include "gameserver/rules/Progress.h"
#include "gameserver/rules/WriteRules.h"

namespace nectar::sim {

namespace json = boost::json;

namespace {

json::array IntArray(const std::vector<std::int32_t>& values) {
  json::array out;
  for (auto v : values) out.emplace_back(v);
  return out;
}

json::array TextArray(const std::vector<std::string>& values) {
  json::array out;
  for (const auto& v : values) out.emplace_back(v);
  return out;
}

// Sorting comes first because std::unique only removes neighbouring duplicates.
void SortUnique(std::vector<std::string>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace

// Empty parts are dropped: "a,,b," gives "a" and "b". Spaces are kept as part of an id.
std::vector<std::string> SplitIds(std::string_view text) {
  std::vector<std::string> ids;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto id = text.substr(0, comma);
    if (!id.empty()) ids.emplace_back(id);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return ids;
}

std::optional<PlayerRecord> ReadPlayer(gameserver::Store& store, std::string_view fbId) {
  auto row = store.Player(fbId);
  if (!row) return std::nullopt;
  PlayerRecord player{row->fbId, row->name, row->email, {}, {}, {}, {}};
  player.scores = gameserver::ParseStoredLevels(row->scores);
  player.stars = gameserver::ParseStoredLevels(row->stars);
  // Position i in the parsed counters belongs to kCounterNames[i]. Counters without a value are
  // left out rather than reported as 0, so a stored 0 remains distinguishable.
  const auto counters = gameserver::ParseStoredCounters(row->counters);
  for (std::size_t i = 0; i < counters.size(); ++i)
    if (counters[i]) player.counters.emplace_back(gameserver::kCounterNames[i], *counters[i]);
  for (const auto& entry : store.Friends(fbId)) player.friends.push_back(entry.fbId);
  return player;
}

std::optional<gameserver::AppRequestRow> ReadAppRequest(gameserver::Store& store, const std::string& reqId) {
  auto rows = store.AppRequests({reqId});
  // Only a row with exactly this id counts; anything else the store returns is passed over.
  for (auto& row : rows)
    if (row.reqId == reqId) return std::move(row);
  return std::nullopt;
}

json::object ToJson(const PlayerRecord& player) {
  json::object counters;
  for (const auto& [name, value] : player.counters) counters[name] = value;
  return {{"fbId", player.fbId},
          {"name", player.name},
          {"email", player.email},
          {"scores", IntArray(player.scores)},
          {"stars", IntArray(player.stars)},
          {"counters", std::move(counters)},
          {"friends", TextArray(player.friends)}};
}

json::object ToJson(const gameserver::AppRequestRow& request) {
  boost::system::error_code ec;
  // Embedding the payload as parsed JSON keeps differences in its spacing out of the dump. Text
  // that does not parse is kept as a plain string, so nothing is lost.
  json::value payload = json::parse(request.payload, ec);
  if (ec) payload = json::string(request.payload);
  return {{"reqId", request.reqId},
          {"asker", request.asker},
          {"recipients", TextArray(SplitIds(request.recipients))},
          {"answerer", request.answerer},
          {"payload", std::move(payload)},
          {"flag", request.flag}};
}

// Ids without a record are skipped silently. Damaged progress in any listed player makes
// ReadPlayer throw, which ends the whole dump.
json::object DumpServer(gameserver::Store& store, std::vector<std::string> fbIds, std::vector<std::string> reqIds) {
  // Players are read one by one in this order, so sorting the ids also sorts the output, and a
  // repeated id yields one entry.
  SortUnique(fbIds);
  SortUnique(reqIds);
  json::array players;
  for (const auto& id : fbIds)
    if (auto player = ReadPlayer(store, id)) players.emplace_back(ToJson(*player));
  json::array requests;
  if (!reqIds.empty()) {
    auto rows = store.AppRequests(reqIds);
    // The rows come from a single query, so they are sorted here instead of relying on the store's
    // order.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.reqId < b.reqId; });
    for (const auto& row : rows) requests.emplace_back(ToJson(row));
  }
  json::array logs;
  // At most 100000 log rows are requested; walking them in reverse puts the oldest first.
  auto rows = store.RecentLogs(100000);
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    logs.emplace_back(json::object{{"fbId", it->fbId}, {"text", it->text}});
  return {{"players", std::move(players)}, {"appRequests", std::move(requests)}, {"logs", std::move(logs)}};
}

void SeedPlayers(const ApplyWrites& apply, const std::vector<PlayerSeed>& players) {
  if (players.empty()) return;
  std::vector<gameserver::WriteOp> ops;
  for (const auto& seed : players) {
    gameserver::PlayerWrite write;
    write.fbId = seed.fbId;
    write.name = seed.name;
    write.email = seed.email;
    // Scores, stars and friends stay optional: a field the scenario omits is passed on as unset,
    // which differs from an empty list.
    write.scores = seed.scores;
    write.stars = seed.stars;
    // With no counters named in the seed, write.counters is left untouched instead of being set to
    // a blank set.
    if (!seed.counters.empty()) {
      gameserver::Counters counters;
      for (const auto& [name, value] : seed.counters) {
        const auto& names = gameserver::kCounterNames;
        // The name's position in kCounterNames is the slot, the same mapping ReadPlayer uses in
        // reverse.
        counters[static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin())] = value;
      }
      write.counters = counters;
    }
    write.friends = seed.friends;
    ops.emplace_back(std::move(write));
  }
  // All records go in one call, and results[i] is taken as the answer for players[i], so ops must
  // keep the order of the seeds. The first Refused or Failed outcome throws, with the reason
  // appended if there is one.
  const auto results = apply(std::move(ops));
  for (std::size_t i = 0; i < results.size() && i < players.size(); ++i)
    if (results[i].outcome == gameserver::WriteOutcome::Refused ||
        results[i].outcome == gameserver::WriteOutcome::Failed)
      throw std::runtime_error("the server refused the record of " + players[i].fbId +
                               (results[i].reason.empty() ? std::string() : ": " + results[i].reason));
}

// The returned function holds a reference to the store, so the store must outlive it.
ApplyWrites StoreWriter(gameserver::Store& store) {
  return [&store](std::vector<gameserver::WriteOp> ops) {
    // Whole seconds since the epoch, taken once so that every write in the batch gets the same
    // time.
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::vector<gameserver::WriteResult> results;
    // The qualified name matters: plain ApplyWrites here would be this namespace's function type,
    // not the function that applies the write rules within the transaction.
    store.Write([&](gameserver::WriteTransaction& tx) { results = gameserver::ApplyWrites(tx, ops, now); });
    return results;
  };
}

}  // namespace nectar::sim
