/*
 * Fills a store with made-up players and app requests, and builds the requests that later drive a
 * server on that store. The two sides share no data at run time: they agree because both derive
 * their ids from the same small functions and the same SeedOptions. Seed writes the players and
 * friend lists first, then the app requests in chunks. MakeScenario signs its tokens up front and
 * returns a maker and a check that work only from their arguments and what they captured.
 */
#include "load/Scenarios.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "gameserver/rules/AppRequestRules.h"
#include "gameserver/rules/Progress.h"
#include "platform/facebook/TokenSigner.h"

namespace nectar::load {
namespace {

constexpr int kLevels = 300;
constexpr int kReadPlayers = 1000;
// Must be even and below kReadPlayers: half the friends lie on each side of a player, and a longer
// list would wrap round the ring.
constexpr int kFriends = 50;
constexpr int kBulkSize = 10;

// The ranges stay apart for up to 10000 connections, for example 200000 to 209999 for recipients.
// Only push and read players get player rows; recipients and askers appear just as ids in the app
// requests.
std::string PushPlayer(int c) { return std::to_string(910000 + c); }
std::string ReadPlayer(int i) { return std::to_string(100000 + i); }
std::string Recipient(int c) { return std::to_string(200000 + c); }
std::string Asker(int c) { return std::to_string(300000 + c); }
// Each connection owns a block of a million ids, so j must stay below 1000000: connection 3 and j
// 25 give 4003000025. The LL keeps the product from overflowing int at high connection numbers.
std::string RequestId(int c, int j) { return std::to_string(4000000000LL + c * 1000000LL + j); }

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

gameserver::PlayerRow Player(const std::string& id, const gameserver::LevelValues& scores, std::int64_t now) {
  gameserver::PlayerRow row;
  row.fbId = id;
  row.name = "Player " + id;
  row.email = id + "@example.com";
  row.scores = gameserver::LevelsJson(scores);
  row.stars = gameserver::LevelsJson(gameserver::LevelValues(kLevels, 3));
  gameserver::Counters counters;
  for (auto& c : counters) c = 5;
  row.counters = gameserver::CountersJson(counters);
  row.createdAt = row.updatedAt = now;
  return row;
}

// Quotes a text as a JSON string. Only quotes and backslashes are escaped, so the text must hold
// no control characters such as line breaks.
std::string Json(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// REQDATA is itself JSON sent as text, so {"life":1} is quoted here once, and a second time when
// the bulk maker quotes the whole record.
std::string Record(std::string_view fbId, const std::string& reqId, std::string_view toId, std::string_view reqData,
                   int flag) {
  return "{\"FBID\":" + Json(fbId) + ",\"REQID\":" + Json(reqId) + ",\"TOID\":" + Json(toId) +
         ",\"REQDATA\":" + Json(reqData) + ",\"FLAG\":" + std::to_string(flag) + "}";
}

}  // namespace

void Seed(gameserver::Store& store, const SeedOptions& options) {
  const auto now = Now();
  // The fixed seed gives the read players the same scores at every seeding, which keeps runs
  // comparable.
  std::mt19937 random(42);
  std::vector<gameserver::PlayerRow> players;
  for (int c = 0; c < options.connections; ++c) {
    gameserver::LevelValues scores(kLevels);
    // The push maker sends these same values for the levels it does not raise.
    for (int k = 0; k < kLevels; ++k) scores[static_cast<std::size_t>(k)] = 1000 + k;
    players.push_back(Player(PushPlayer(c), scores, now));
  }
  // Friendships are mutual, as Facebook's are: each read player lists the 25 before and the 25
  // after it on a ring of kReadPlayers, so every list names players that list it back.
  std::vector<std::vector<std::string>> friends;
  for (int i = 0; i < kReadPlayers; ++i) {
    gameserver::LevelValues scores(kLevels);
    for (auto& s : scores) s = static_cast<std::int32_t>(random() % 100000);
    players.push_back(Player(ReadPlayer(i), scores, now));
    std::vector<std::string> list;
    for (int d = 1; d <= kFriends / 2; ++d) {
      list.push_back(ReadPlayer((i + d) % kReadPlayers));
      // Adding kReadPlayers keeps the left side of % from going negative: for i = 0 and d = 1 this
      // gives player 999, not -1.
      list.push_back(ReadPlayer((i - d + kReadPlayers) % kReadPlayers));
    }
    friends.push_back(std::move(list));
  }
  // Players and friend lists go in as one write. The rows are pointers into players, which is
  // complete by now, so no push_back can move what they point to.
  store.Write([&](gameserver::WriteTransaction& tx) {
    std::vector<const gameserver::PlayerRow*> rows;
    for (const auto& p : players) rows.push_back(&p);
    tx.InsertPlayers(rows);
    std::vector<std::pair<std::string, const std::vector<std::string>*>> lists;
    for (int i = 0; i < kReadPlayers; ++i) lists.emplace_back(ReadPlayer(i), &friends[static_cast<std::size_t>(i)]);
    tx.ReplaceFriends(lists);
  });

  constexpr int kChunk = 20000;
  std::vector<gameserver::AppRequestRow> requests;
  for (int c = 0; c < options.connections; ++c) {
    for (int j = 0; j < options.requestsPerConnection; ++j) {
      requests.push_back(gameserver::AppRequestRow{RequestId(c, j), Asker(c), Recipient(c) + "," + Asker(c) + "9", "",
                                                   R"({"life":0})", 0, now, now});
      // The second condition flushes the remainder at the very last request: 3 connections with
      // 7000 requests each are written as 20000 and then 1000.
      if (requests.size() == kChunk || (c == options.connections - 1 && j == options.requestsPerConnection - 1)) {
        store.Write([&](gameserver::WriteTransaction& tx) {
          std::vector<const gameserver::AppRequestRow*> rows;
          for (const auto& r : requests) rows.push_back(&r);
          tx.InsertAppRequests(rows);
        });
        requests.clear();
      }
    }
  }
}

void WriteTokens(std::FILE* out, const std::string& secret, const SeedOptions& seeded) {
  const fb::TokenSigner signer(secret);
  // One day in seconds, counted from now, and shared by all the lines.
  const auto expires = Now() + 24 * 3600;
  auto write = [&](const char* role, int index, const std::string& id) {
    std::fprintf(out, "%s %d %s %s\n", role, index, id.c_str(), signer.Sign(id, expires).c_str());
  };
  for (int c = 0; c < seeded.connections; ++c) {
    write("push", c, PushPlayer(c));
    write("recipient", c, Recipient(c));
  }
  for (int i = 0; i < kReadPlayers; ++i) write("read", i, ReadPlayer(i));
}

// The returned functions outlive this call, so they capture the prefix and the tokens by value.
Scenario MakeScenario(std::string_view name, const std::string& prefix, const std::string& secret,
                      const SeedOptions& seeded) {
  const fb::TokenSigner signer(secret);
  const auto expires = Now() + 24 * 3600;
  const int n = seeded.connections;
  // Signs one token per connection, at index c, for the player idOf names.
  auto tokens = [&](auto idOf) {
    std::vector<std::string> out;
    for (int c = 0; c < n; ++c) out.push_back(signer.Sign(idOf(c), expires));
    return out;
  };

  // The only scenario that sets the method; the others rely on LoadRequest's default of POST. The
  // target leaves out the prefix.
  if (name == "health") {
    return {[](int, std::uint64_t, LoadRequest& r) {
              r.method = "GET";
              r.target = "/health";
              return true;
            },
            [](int status, const std::string&) { return status == 200; }};
  }
  if (name == "push") {
    auto pushTokens = tokens(PushPlayer);
    return {[prefix, pushTokens](int c, std::uint64_t i, LoadRequest& r) {
              // A won level: one level's best score rises; the body carries all 300, as the client sends.
              const auto raised = static_cast<int>(i % kLevels);
              std::string scores = "{";
              for (int k = 0; k < kLevels; ++k) {
                // The raised value grows with i, so a level beats its own last raise when its turn
                // comes again. Request 305 raises k = 5, sent as level "6" with 2000305; request 5
                // had sent 2000005.
                const auto value = k == raised ? 2000000 + static_cast<long long>(i) : 1000 + k;
                scores += (k ? ",\"" : "\"") + std::to_string(k + 1) + "\":\"" + std::to_string(value) + "\"";
              }
              scores += "}";
              r.target = prefix + "/updateplayerscore";
              r.token = pushTokens[static_cast<std::size_t>(c)];
              r.body = "{\"NAME\":\"Player\",\"FBID\":\"" + PushPlayer(c) + "\",\"SCORE_DATA\":" + Json(scores) +
                       ",\"LEVELSTARS\":\"\",\"BOOSTS\":\"\",\"FRIEND\":\"\",\"FBEMAIL\":\"\"}";
              return true;
            },
            [](int status, const std::string& body) { return status == 200 && body == R"({"result":"applied"})"; }};
  }
  if (name == "read") {
    // One token per read player, not per connection, since each connection moves through all of
    // them.
    std::vector<std::string> readTokens;
    for (int i = 0; i < kReadPlayers; ++i) readTokens.push_back(signer.Sign(ReadPlayer(i), expires));
    return {
        [prefix, readTokens](int c, std::uint64_t i, LoadRequest& r) {
          // Spreads the reads so that connections start at different players: connection 0 reads
          // 0, 729, 458 and connection 1 starts at 919. As 104729 shares no factor with 1000, a
          // connection visits all 1000 players before it repeats one.
          const auto player = static_cast<int>((static_cast<std::uint64_t>(c) * 7919 + i * 104729) % kReadPlayers);
          r.target = prefix + "/getplayeralldata";
          r.token = readTokens[static_cast<std::size_t>(player)];
          r.body = "{\"FBID\":\"" + ReadPlayer(player) + "\"} ";
          return true;
        },
        [](int status, const std::string& body) { return status == 200 && body.size() > 100000 && body[0] == '['; }};
  }
  if (name == "bulk") {
    // One connection plays both parts in turn, so it needs a token for its recipient and one for
    // its asker.
    auto recipientTokens = tokens(Recipient);
    auto askerTokens = tokens(Asker);
    const int perConnection = seeded.requestsPerConnection;
    return {[prefix, recipientTokens, askerTokens, perConnection](int c, std::uint64_t i, LoadRequest& r) {
              // Even requests answer ten open requests; odd ones collect those ten.
              const auto group = static_cast<int>(i / 2);
              const bool collect = i % 2 == 1;
              // Ends the connection when no full group is left: 40000 seeded requests last for
              // 4000 groups, or 8000 sends, and a remainder under ten stays unused.
              if ((group + 1) * kBulkSize > perConnection) return false;
              std::string body = "[\n";
              for (int k = 0; k < kBulkSize; ++k) {
                const auto record =
                    Record("", RequestId(c, group * kBulkSize + k), Recipient(c), R"({"life":1})", collect ? 2 : 1);
                body += (k ? ",\n  " : "  ") + Json(record);
              }
              body += "\n]";
              r.target = prefix + "/bacthupdateapprequest";
              r.token = (collect ? askerTokens : recipientTokens)[static_cast<std::size_t>(c)];
              r.body = std::move(body);
              return true;
            },
            [](int status, const std::string& body) {
              // A single record reported as unchanged or rejected makes the whole reply an error.
              // The minimum length also turns down a short reply with all its lists empty.
              return status == 200 && body.ends_with(R"(],"unchanged":[],"rejected":[]})") && body.size() > 120;
            }};
  }
  throw std::invalid_argument("unknown scenario " + std::string(name));
}

}  // namespace nectar::load
