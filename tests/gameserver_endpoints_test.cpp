// The game server's endpoints over loopback HTTP, against both stores: the player record, the
// app requests, bad input, identity, and progress under concurrent pushes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <mutex>
#include <thread>

#include <boost/json.hpp>

#include "gameserver/http/HttpServer.h"
#include "platform/facebook/TokenSigner.h"
#include "support/ServerFixture.h"

namespace nectar::test {
namespace {

namespace json = boost::json;

// Boost.JSON objects iterate in insertion order, so comparing this vector checks the order of the
// members as well as their names.
std::vector<std::string> Keys(const json::value& element) {
  std::vector<std::string> keys;
  for (const auto& member : element.as_object()) keys.emplace_back(member.key());
  return keys;
}

// A bulk-update element: the record as a JSON text inside the array, as the inbox sends it.
std::string Bulk(std::initializer_list<std::string> records) {
  // Each record goes in as a JSON string, not as an object, and serialize escapes its quotes: the
  // record {"FLAG":1} comes out as ["{\"FLAG\":1}"]. An empty list gives [].
  json::array array;
  for (const auto& record : records) array.emplace_back(record);
  return json::serialize(array);
}

// The "fb_id" of each element of a record-set reply, in order.
std::vector<std::string> FbIds(const ServerReply& reply) {
  // The body must be a JSON array. An empty body, which is what a player without a record gets,
  // makes json::parse throw, so tests compare such replies with "" directly.
  std::vector<std::string> ids;
  const auto records = json::parse(reply.body);
  for (const auto& element : records.as_array()) ids.emplace_back(element.at("fb_id").as_string());
  return ids;
}

// Runs every test against a server backed by the store given as the test parameter. Requests go
// through Post, whose last argument is the player the token is made for, while store() reads the
// rows directly. A test can thus compare what the server answers with what it has kept.
class GameServerEndpoints : public ServerFixture {
 protected:
  // Fewer /log texts a minute than the default, so that the quota shows within a test.
  void Configure(gameserver::ServerSettings& settings) override {
    // Several tests count on these two numbers: five texts pass and the sixth gets 429, and a
    // single text of 17 KiB is refused with 413. Change them together with those tests.
    settings.logPerMinute = 5;
    settings.logBytesPerMinute = 16 * 1024;
  }

  // Ann (101) with friends Bob (202), Cid (303) and Dee (404, no record); Bob and Cid registered,
  // each listing Ann back.
  void SeedPlayers() {
    // Scores travel as texts ("120") and stars as numbers (3), while replies show both as numbers.
    // An empty text leaves that part out of the write. A failed ASSERT here ends only this helper,
    // not the test that called it, because gtest's fatal checks merely return from the function
    // they stand in.
    ASSERT_EQ(Post("/addplayerdata",
                   PlayerRecordBody("101", R"({"1":"120","2":"300"})", R"({"1":3,"2":2})", R"({"Lifes":5,"Gems":10})",
                                    "", "Ann", "ann@example.com"),
                   "101")
                  .status,
              200);
    // The friend list has an endpoint of its own and is sent after the record. It names 404
    // although no such record exists, so reads have to cope with a friend who is only an id.
    ASSERT_EQ(Post("/addplayerfriends",
                   PlayerRecordBody("101", "", "", "", R"({"0":"202","1":"303","2":"404"})", "Ann"), "101")
                  .status,
              200);
    // Ann and Bob are the seeded players with an e-mail address. That gives the search for '@' in
    // the full-record test something to find if an address were ever sent.
    ASSERT_EQ(
        Post("/addplayerdata",
             PlayerRecordBody("202", R"({"1":"90"})", R"({"1":1})", R"({"Lifes":4})", "", "Bob", "bob@example.com"),
             "202")
            .status,
        200);
    ASSERT_EQ(
        Post("/addplayerdata",
             PlayerRecordBody("303", R"({"1":"50","2":"60","3":"70"})", R"({"1":1})", R"({"Lifes":1})", "", "Cid"),
             "303")
            .status,
        200);
    // Without these lists Ann's reads would hold only her own record, since a friend is shown only
    // when both lists name each other.
    for (const char* id : {"202", "303"})
      ASSERT_EQ(Post("/addplayerfriends", PlayerRecordBody(id, "", "", "", R"({"0":"101"})", ""), id).status, 200);
  }

  // The list sent here takes the place of the stored one rather than adding to it: after
  // {"0":"303"} Bob's earlier entry for Ann is gone. Pass the full list each time.
  void SetFriends(std::string_view fbId, std::string_view friends) {
    ASSERT_EQ(Post("/addplayerfriends", PlayerRecordBody(fbId, "", "", "", friends, ""), fbId).status, 200) << fbId;
  }

  // Ann asks Bob and Cid for a life: request 555 with flag 0 and the payload {"life":0}. The reply
  // must be "applied", which shows that the request is new; sending the same one again gives
  // "unchanged".
  void SeedRequest() {
    ASSERT_EQ(Post("/addapprequest", AppRequestBody("101", "555", "202,303", R"({"life":0})", 0), "101").body,
              R"({"result":"applied"})");
  }

  // Everything the store holds for the seeded ids, as text.
  std::string Snapshot() {
    // Two snapshots are compared as whole texts to prove that nothing was written. The rows
    // include updatedAt, so a write that stores equal values still shows once it moves that time.
    // Log texts are represented by their number alone, counted up to 1000. An id used by a new
    // test has to be added to these lists, or its changes go unseen.
    std::string text;
    for (const char* id : {"101", "202", "303", "404", "909"}) {
      if (auto row = store().Player(id))
        text += row->fbId + "|" + row->name + "|" + row->email + "|" + row->scores + "|" + row->stars + "|" +
                row->counters + "|" + std::to_string(row->updatedAt) + "\n";
      for (const auto& f : store().Friends(id)) text += std::string(id) + "->" + f.fbId + "\n";
    }
    for (const auto& r : store().AppRequests({"555", "556", "557"}))
      text += r.reqId + "|" + r.asker + "|" + r.recipients + "|" + r.answerer + "|" + r.payload + "|" +
              std::to_string(r.flag) + "|" + std::to_string(r.updatedAt) + "\n";
    text += "logs " + std::to_string(store().RecentLogs(1000).size());
    return text;
  }
};

TEST_P(GameServerEndpoints, FullRecordReadHoldsTheCallerAndTheFriendsWithARecord) {
  SeedPlayers();
  const auto reply = Post("/getplayeralldata", R"({"FBID":"101"} )", "101");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body.find('@'), std::string::npos) << "no e-mail is ever sent back";
  const auto records = json::parse(reply.body).as_array();
  ASSERT_EQ(records.size(), 3u);  // Dee has no record
  // The caller's element has all six members; the two friends' elements below have three. A
  // friend's stars, boosts and friend list are thus kept from the caller.
  EXPECT_EQ(Keys(records[0]),
            (std::vector<std::string>{"fb_id", "name", "score_data", "level_stars", "boosts", "friends_id"}));
  // Serializing the parsed value drops any blanks between tokens but keeps member order, so these
  // comparisons pin names, order, values and number types in one go.
  EXPECT_EQ(json::serialize(records[0]),
            R"({"fb_id":"101","name":"Ann","score_data":{"1":120,"2":300},"level_stars":{"1":3,"2":2},)"
            R"("boosts":{"Lifes":5,"Gems":10},"friends_id":{"0":"202","1":"303","2":"404"}})");
  EXPECT_EQ(json::serialize(records[1]), R"({"fb_id":"202","name":"Bob","score_data":{"1":90}})");
  EXPECT_EQ(json::serialize(records[2]), R"({"fb_id":"303","name":"Cid","score_data":{"1":50,"2":60,"3":70}})");

  // The leaderboard covers the same players, but here even the caller's own element is cut down to
  // id, name and scores.
  const auto board = json::parse(Post("/getleaderboard", R"({"FBID":"101"} )", "101").body).as_array();
  ASSERT_EQ(board.size(), 3u);
  for (const auto& element : board) EXPECT_EQ(Keys(element), (std::vector<std::string>{"fb_id", "name", "score_data"}));

  // Bob's list names Ann only.
  EXPECT_EQ(FbIds(Post("/getleaderboard", R"({"FBID":"202"} )", "202")), (std::vector<std::string>{"202", "101"}));
}

// The whole reply as it goes over the wire, read twice on one keep-alive connection (the first
// read fills the friend cards the second is served from): the same header and body bytes, the
// length given, so the second reply starts right after the first.
TEST_P(GameServerEndpoints, AFullRecordReadSendsTheSameBytesFromTheFileAndFromMemory) {
  SeedPlayers();
  const std::string body =
      R"([{"fb_id":"101","name":"Ann","score_data":{"1":120,"2":300},"level_stars":{"1":3,"2":2},)"
      R"("boosts":{"Lifes":5,"Gems":10},"friends_id":{"0":"202","1":"303","2":"404"}},)"
      R"({"fb_id":"202","name":"Bob","score_data":{"1":90}},{"fb_id":"303","name":"Cid","score_data":{"1":50,"2":60,"3":70}}])";
  // The comparison covers the header bytes too, so one more header, or the same ones in another
  // order, fails the test. Content-Length is taken from the body text above, so the two cannot
  // drift apart.
  const std::string expected =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  // The length 15 is counted by hand: {"FBID":"101"} has 14 characters and the blank after it
  // makes 15. With a wrong length the server would take the start of the second request at the
  // wrong byte.
  const std::string request =
      "POST /plumswirlv1/getplayeralldata HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
      SimToken(kSecret, "101") + "\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n" +
      R"({"FBID":"101"} )";
  RawConnection connection(server().port());
  // Both requests go out in one send, before any reply is read, so the server finds the second one
  // already waiting when it has finished the first.
  ASSERT_TRUE(connection.Send(request + request));
  EXPECT_EQ(connection.Receive(expected + expected), expected + expected);
}

// A friend's record is shown only when both stored lists, each sent by its own player's client,
// name each other.
TEST_P(GameServerEndpoints, AFriendsRecordGoesOnlyToAConfirmedFriend) {
  SeedPlayers();
  using Ids = std::vector<std::string>;
  // Reads both endpoints as the given player and checks that they agree on who is shown, so a rule
  // applied to one of them alone is noticed. It returns the ids and the two bodies joined, the
  // latter for searching for values that must not appear.
  auto reads = [&](std::string_view fbId) {
    const std::string body = "{\"FBID\":\"" + std::string(fbId) + "\"} ";
    const auto all = Post("/getplayeralldata", body, fbId);
    const auto board = Post("/getleaderboard", body, fbId);
    EXPECT_EQ(FbIds(all), FbIds(board)) << fbId;
    return std::pair{FbIds(all), all.body + board.body};
  };

  // Mallory lists Ann and Bob, who never listed her: she gets nothing of theirs.
  ASSERT_EQ(Post("/addplayerdata", PlayerRecordBody("666", R"({"1":"5"})", "", "", "", "Mallory"), "666").status, 200);
  SetFriends("666", R"({"0":"101","1":"202"})");
  auto [ids, text] = reads("666");
  EXPECT_EQ(ids, Ids{"666"});
  // Only names and scores can be searched for. The ids 101 and 202 do appear in the text, because
  // Mallory's own record carries the friend list she sent. Her own values, "Mallory" and 5,
  // contain none of these texts.
  for (const char* secret : {"Ann", "Bob", "120", "300", "90"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  // The rule of two matching lists filters friends' records, not the caller's own list, which
  // comes back just as it was stored.
  EXPECT_EQ(Post("/getplayerfriends", R"({"FBID":"666"} )", "666").body,
            R"({"fb_id":"666","friends_id":{"0":"101","1":"202"}})")
      << "her own list is hers to read";
  EXPECT_EQ(reads("101").first, (Ids{"101", "202", "303"})) << "nor does she reach Ann's reads";

  // A new player: Eve's list names Ann, but Ann's list was sent before Eve joined.
  ASSERT_EQ(Post("/addplayerdata", PlayerRecordBody("505", R"({"1":"40"})", "", "", "", "Eve"), "505").status, 200);
  // Eve is in the position Mallory was in: her list names Ann, but Ann's stored list does not name
  // her yet. So neither player's read changes until the next list from Ann arrives.
  SetFriends("505", R"({"0":"101"})");
  EXPECT_EQ(reads("505").first, Ids{"505"});
  EXPECT_EQ(reads("101").first, (Ids{"101", "202", "303"}));
  // Ann's next sign-in sends her list, now with Eve: from then on each sees the other.
  SetFriends("101", R"({"0":"202","1":"303","2":"404","3":"505"})");
  EXPECT_EQ(reads("505").first, (Ids{"505", "101"}));
  EXPECT_EQ(reads("101").first, (Ids{"101", "202", "303", "505"}));

  // Bob drops Ann from his list: Ann stops seeing him (and he her).
  SetFriends("202", R"({"0":"303"})");
  EXPECT_EQ(reads("101").first, (Ids{"101", "303", "505"}));
  // Bob's new list names Cid, yet Cid's list still holds only Ann. That is no match either, so Bob
  // is left with his own record.
  EXPECT_EQ(reads("202").first, Ids{"202"});
}

TEST_P(GameServerEndpoints, SingleRecordReadsAndAPlayerWithoutARecord) {
  SeedPlayers();
  // Each of these endpoints returns one object, not an array, with its own selection of members
  // from the same stored record.
  EXPECT_EQ(Post("/getplayerdata", R"({"FBID":"101"} )", "101").body,
            R"({"fb_id":"101","name":"Ann","score_data":{"1":120,"2":300}})");
  EXPECT_EQ(Post("/getplayerscore", R"({"FBID":"101"} )", "101").body,
            R"({"fb_id":"101","score_data":{"1":120,"2":300}})");
  EXPECT_EQ(Post("/getplayergamedata", R"({"FBID":"101"} )", "101").body,
            R"({"fb_id":"101","level_stars":{"1":3,"2":2},"boosts":{"Lifes":5,"Gems":10}})");
  EXPECT_EQ(Post("/getplayerfriends", R"({"FBID":"101"} )", "101").body,
            R"({"fb_id":"101","friends_id":{"0":"202","1":"303","2":"404"}})");
  for (const char* path : {"/getplayeralldata", "/getplayerdata", "/getleaderboard"}) {
    // The token is good although no record exists, so this is not an error: the answer is 200 with
    // an empty body, neither 404 nor an empty array. The client has to test for the empty text
    // before it parses.
    const auto reply = Post(path, R"({"FBID":"404"} )", "404");
    EXPECT_EQ(reply.status, 200) << path;
    EXPECT_EQ(reply.body, "") << path;
  }
}

TEST_P(GameServerEndpoints, ProgressNeverGoesDownAndCountersAreReplaced) {
  SeedPlayers();
  // Lower score on level 1, higher on 2, a new level 3.
  EXPECT_EQ(
      Post("/updateplayerscore", PlayerRecordBody("101", R"({"1":"100","2":"350","3":"5"})", "", "", "", "Ann"), "101")
          .body,
      R"({"result":"applied"})");
  // Stars follow the same rule as scores, level by level: level 1 stays at 3 although 1 is sent,
  // and level 2 rises from 2 to 3.
  EXPECT_EQ(Post("/updateplayerstars", PlayerRecordBody("101", "", R"({"1":1,"2":3})", "", "", "Ann"), "101").body,
            R"({"result":"applied"})");
  // Counters are spent as well as earned, so the sent value wins even when it is lower: Lifes goes
  // from 5 to 0. A counter that is not sent keeps its value (Gems stays 10), and a new one is
  // added (Bomb becomes 2).
  EXPECT_EQ(
      Post("/updateplayerboosts", PlayerRecordBody("101", "", "", R"({"Lifes":0,"Bomb":2})", "", "Ann"), "101").body,
      R"({"result":"applied"})");
  EXPECT_EQ(Post("/getplayergamedata", R"({"FBID":"101"} )", "101").body,
            R"({"fb_id":"101","level_stars":{"1":3,"2":3},"boosts":{"Lifes":0,"Gems":10,"Bomb":2}})");
  EXPECT_EQ(Post("/getplayerscore", R"({"FBID":"101"} )", "101").body,
            R"({"fb_id":"101","score_data":{"1":120,"2":350,"3":5}})");

  // Nothing higher: a no-op that leaves the store as it was.
  const auto before = Snapshot();
  EXPECT_EQ(Post("/updateplayerscore", PlayerRecordBody("101", R"({"1":"1","2":"2"})", "", "", "", "Ann"), "101").body,
            R"({"result":"unchanged"})");
  // Equal values count as nothing new, for all three parts at once: score 120, 3 stars and 10 Gems
  // are exactly what is stored.
  EXPECT_EQ(Post("/updateplayerdata",
                 PlayerRecordBody("101", R"({"1":"120"})", R"({"1":3})", R"({"Gems":10})", "", "Ann"), "101")
                .body,
            R"({"result":"unchanged"})");
  // The snapshot holds updatedAt, so "unchanged" also means that the time of the last update was
  // not moved.
  EXPECT_EQ(Snapshot(), before);

  // A write for a player without a record creates it.
  EXPECT_EQ(Post("/updateplayerscore", PlayerRecordBody("404", R"({"1":"7"})", "", "", "", "Dee"), "404").status, 200);
  EXPECT_EQ(Post("/getplayerdata", R"({"FBID":"404"} )", "404").body,
            R"({"fb_id":"404","name":"Dee","score_data":{"1":7}})");
}

TEST_P(GameServerEndpoints, BadInputGetsAClearRefusalAndChangesNothing) {
  SeedPlayers();
  // Many cases below depend on request 555 being open, with flag 0 and Ann as the asker: the 409
  // for a collection that comes before the answer, for one.
  SeedRequest();
  // The forged token differs from a good one by its secret alone, and the expired one is signed
  // with the server's own secret. Each therefore fails for just the reason its case names.
  const std::string forged = fb::TokenSigner("another-secret").Sign("101", 4102444800);
  const std::string expired = fb::TokenSigner(std::string(kSecret)).Sign("101", 1000);
  const std::string valid = SimToken(kSecret, "101");
  // Bob is a recipient of 555 and may answer it, so his two cases get past the identity check and
  // are refused for their payload: the answer to {"life":0} is {"life":1}, neither 5 nor 0.
  const std::string bob = SimToken(kSecret, "202");
  const std::string tooLong(70 * 1024, 'x');
  const std::string tooLongForTheLog(17 * 1024, 'x');  // above the 16 KiB a minute, within the body limit
  // All cases run against the same seeded state, so a new one must also be a refusal that leaves
  // the store alone. The score 999 is above Ann's stored 120, so a write that slipped through
  // would show in the snapshot; a low score would be dropped by the maximum rule and hide it. New
  // requests use the id 556 for the same reason: it is among the ids the snapshot reads and does
  // not exist at the start.
  const struct {
    const char* what;
    std::string path;
    std::string body;
    std::string authorization;  // the whole header; "" for none
    int status;
  } cases[] = {
      {"malformed JSON", "/updateplayerscore", "{\"FBID\":", "Bearer " + valid, 400},
      {"not an object", "/updateplayerscore", "[]", "Bearer " + valid, 400},
      {"a missing member", "/updateplayerscore", R"({"NAME":"Ann","FBID":"101","SCORE_DATA":"{}"})", "Bearer " + valid,
       400},
      {"a mistyped member", "/updateplayerscore",
       R"({"NAME":"Ann","FBID":101,"SCORE_DATA":"","LEVELSTARS":"","BOOSTS":"","FRIEND":"","FBEMAIL":""})",
       "Bearer " + valid, 400},
      {"scores that are no object", "/updateplayerscore", PlayerRecordBody("101", "[1,2]"), "Bearer " + valid, 400},
      {"scores with a gap", "/updateplayerscore", PlayerRecordBody("101", R"({"1":"9","3":"9"})"), "Bearer " + valid,
       400},
      {"a negative score", "/updateplayerscore", PlayerRecordBody("101", R"({"1":"-9"})"), "Bearer " + valid, 400},
      {"a part the endpoint does not take", "/updateplayerscore", PlayerRecordBody("101", "", R"({"1":3})"),
       "Bearer " + valid, 400},
      {"four stars", "/updateplayerstars", PlayerRecordBody("101", "", R"({"1":3,"2":4})"), "Bearer " + valid, 400},
      {"stars as a large text", "/updateplayerdata",
       PlayerRecordBody("101", R"({"1":"1"})", R"({"1":"2147483647"})", "{}"), "Bearer " + valid, 400},
      {"an unknown counter", "/updateplayerboosts", PlayerRecordBody("101", "", "", R"({"Coins":9})"),
       "Bearer " + valid, 400},
      {"a friend id with a quote", "/addplayerfriends", PlayerRecordBody("101", "", "", "", R"({"0":"2'02"})"),
       "Bearer " + valid, 400},
      {"a name with a control character", "/updateplayerscore",
       PlayerRecordBody("101", R"({"1":"999"})", "", "", "", "A\nB"), "Bearer " + valid, 400},
      {"an id list that injects SQL", "/getapprequest", R"({"REQID":"'1') OR ('1'='1","FBID":"101"})",
       "Bearer " + valid, 400},
      {"an id with quotes", "/getapprequest", R"({"REQID":"'5\"55'","FBID":"101"})", "Bearer " + valid, 400},
      {"an id with slashes", "/getacceptedrequestids", R"({"REQID":"'../555'","FBID":"101"})", "Bearer " + valid, 400},
      {"FBID with a slash", "/getplayeralldata", R"({"FBID":"101/1"})", "Bearer " + valid, 400},
      {"a request map with a bad id", "/getfriendsapprequest", R"({"555 OR 1=1":"202"})", "Bearer " + valid, 400},
      {"a new request with flag 1", "/addapprequest", AppRequestBody("101", "556", "202", R"({"life":0})", 1),
       "Bearer " + valid, 400},
      {"a new request with a bad payload", "/addapprequest", AppRequestBody("101", "556", "202", R"({"coins":1})", 0),
       "Bearer " + valid, 400},
      {"a request to oneself", "/addapprequest", AppRequestBody("101", "556", "202,101", R"({"life":0})", 0),
       "Bearer " + valid, 400},
      {"a request to oneself only", "/addapprequest", AppRequestBody("101", "556", "101", R"({"life":0})", 0),
       "Bearer " + valid, 400},
      {"an answer that sends 5 lives", "/updateapprequest", AppRequestBody("", "555", "202", R"({"life":5})", 1),
       "Bearer " + bob, 409},
      {"an answer that sends no life", "/updateapprequest", AppRequestBody("", "555", "202", R"({"life":0})", 1),
       "Bearer " + bob, 409},
      {"recipients with a quote", "/addapprequest", AppRequestBody("101", "556", "'202'", R"({"life":0})", 0),
       "Bearer " + valid, 400},
      {"an update back to flag 0", "/updateapprequest", AppRequestBody("", "555", "202", R"({"life":1})", 0),
       "Bearer " + valid, 400},
      {"a flag as text", "/updateapprequest",
       R"({"FBID":"","REQID":"555","TOID":"202","REQDATA":"{\"life\":1}","FLAG":"1"})", "Bearer " + valid, 400},
      {"a bulk update that is no array", "/bacthupdateapprequest", R"({"0":"x"})", "Bearer " + valid, 400},
      {"an empty log text", "/log", "", "Bearer " + valid, 400},
      {"a body over the limit", "/log", tooLong, "Bearer " + valid, 413},
      {"a log text over a minute's quota", "/log", tooLongForTheLog, "Bearer " + valid, 413},
      {"a body that is not UTF-8", "/log", "deep link \xC3\x28", "Bearer " + valid, 400},
      {"no token", "/updateplayerscore", PlayerRecordBody("101", R"({"1":"999"})"), "", 401},
      {"another scheme", "/updateplayerscore", PlayerRecordBody("101", R"({"1":"999"})"), "Basic " + valid, 401},
      {"a forged token", "/updateplayerscore", PlayerRecordBody("101", R"({"1":"999"})"), "Bearer " + forged, 401},
      {"an expired token", "/updateplayerscore", PlayerRecordBody("101", R"({"1":"999"})"), "Bearer " + expired, 401},
      {"a garbled token", "/updateplayerscore", PlayerRecordBody("101", R"({"1":"999"})"), "Bearer NS1.abc.def", 401},
      {"another player's FBID in a write", "/updateplayerscore", PlayerRecordBody("202", R"({"1":"999"})"),
       "Bearer " + valid, 403},
      {"another player's FBID in a read", "/getplayeralldata", R"({"FBID":"202"} )", "Bearer " + valid, 403},
      {"another player's request", "/addapprequest", AppRequestBody("202", "556", "303", R"({"life":0})", 0),
       "Bearer " + valid, 403},
      {"another player's inbox", "/getapprequest", R"({"REQID":"'555'","FBID":"202"} )", "Bearer " + valid, 403},
      {"an answer by the asker", "/updateapprequest", AppRequestBody("", "555", "101", R"({"life":1})", 1),
       "Bearer " + valid, 403},
      {"a collection before the answer", "/updateapprequest", AppRequestBody("", "555", "202", R"({"life":0})", 2),
       "Bearer " + valid, 409},
      {"an unknown request", "/updateapprequest", AppRequestBody("", "999", "101", R"({"life":1})", 1),
       "Bearer " + valid, 404},
      {"an unknown endpoint", "/getplayerpassword", R"({"FBID":"101"})", "Bearer " + valid, 404},
  };
  const auto before = Snapshot();
  for (const auto& c : cases) {
    // Send takes the complete Authorization header, where Post builds one from a token. This is
    // what lets a case use another scheme or leave the header out.
    const auto reply = client().Send("POST", c.path, c.body, c.authorization);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    EXPECT_FALSE(reply.body.empty()) << c.what << ": a refusal says why";
    // The bound keeps a refusal from echoing its input: the largest bodies here are 17 KiB and 70
    // KiB.
    EXPECT_LT(reply.body.size(), 120u) << c.what;
  }
  // The path is known and the token good; only the method is wrong, which gives 405 and not 404.
  EXPECT_EQ(client().Send("GET", "/getplayeralldata", "", "Bearer " + valid).status, 405);
  EXPECT_EQ(Snapshot(), before);
}

TEST_P(GameServerEndpoints, AnAppRequestGoesFromSentToAnsweredToCollected) {
  SeedPlayers();
  SeedRequest();
  // Sending the same request again is harmless, so a client that missed the first reply can repeat
  // it.
  EXPECT_EQ(Post("/addapprequest", AppRequestBody("101", "555", "202,303", R"({"life":0})", 0), "101").body,
            R"({"result":"unchanged"})");

  // Sent: each recipient sees it, nobody else does; nothing is answered yet.
  EXPECT_EQ(Post("/getapprequest", R"({"REQID":"'555','556'","FBID":"202"} )", "202").body,
            R"([{"req_id":"555","fb_id":"101","to_id":"202","req_data":{"life":0},"flag":0}])");
  EXPECT_EQ(Post("/getapprequest", R"({"REQID":"555,556"} )", "303").body,  // the deep-link read
            R"([{"req_id":"555","fb_id":"101","to_id":"303","req_data":{"life":0},"flag":0}])");
  // Player 909 is no recipient. The answer is an empty 200, the same as for a request that does
  // not exist, so it does not give away that 555 is there.
  EXPECT_EQ(Post("/getapprequest", R"({"REQID":"'555'","FBID":"909"} )", "909").body, "");
  EXPECT_EQ(Post("/getacceptedrequestids", R"({"REQID":"'555'","FBID":"202"} )", "202").body, "");
  EXPECT_EQ(Post("/getfriendsapprequest", R"({"555":"202"})", "101").body, "");

  // Answered by Bob from his inbox: now closed for Cid too.
  const auto answer = AppRequestBody("", "555", "202", R"({"life":1})", 1);
  EXPECT_EQ(Post("/bacthupdateapprequest", Bulk({answer}), "202").body,
            R"({"applied":["555"],"unchanged":[],"rejected":[]})");
  // The first answer wins. Cid was asked as well, but his answer meets a request that is no longer
  // open and gets 409, so Ann receives one life and not two.
  EXPECT_EQ(Post("/updateapprequest", AppRequestBody("", "555", "303", R"({"life":1})", 1), "303").status, 409);
  EXPECT_EQ(Post("/getapprequest", R"({"REQID":"'555'","FBID":"303"} )", "303").body, "");
  // Not collected yet: the request stays in the recipients' Facebook inboxes, where Ann finds it.
  EXPECT_EQ(Post("/getacceptedrequestids", R"({"REQID":"'555'","FBID":"303"} )", "303").body, "");

  // Ann's gifts: the answered request, naming Bob; only Ann may collect it.
  EXPECT_EQ(Post("/getfriendsapprequest", R"({"555":"202","555":"303"})", "101").body,
            R"([{"req_id":"555","fb_id":"101","to_id":"202","req_data":{"life":1},"flag":1}])");
  EXPECT_EQ(Post("/getfriendsapprequest", R"({"555":"202"})", "202").body, "");
  const auto collect = AppRequestBody("", "555", "202", R"({"life":1})", 2);
  // Bob answered the request but did not send it, so he is refused with 403. The same element sent
  // by Ann is applied and moves the flag from 1 to 2.
  EXPECT_EQ(Post("/updateapprequest", collect, "202").status, 403);
  EXPECT_EQ(Post("/bacthupdateapprequest", Bulk({collect}), "101").body,
            R"({"applied":["555"],"unchanged":[],"rejected":[]})");
  // Once collected, the gift is no longer offered, so it cannot be taken a second time from this
  // list.
  EXPECT_EQ(Post("/getfriendsapprequest", R"({"555":"202"})", "101").body, "");
  for (const char* recipient : {"202", "303"})  // collected: now it may leave both inboxes
    EXPECT_EQ(
        Post("/getacceptedrequestids", std::string(R"({"REQID":"'555'","FBID":")") + recipient + R"("} )", recipient)
            .body,
        R"([{"req_id":"555"}])");

  // The inboxes re-send their answered rows: no-ops that leave the store as it was.
  const auto before = Snapshot();
  // Bob's old answer carries flag 1 while the row is already at 2. It is reported as unchanged and
  // does not take the row back, which would let Ann collect again.
  EXPECT_EQ(Post("/bacthupdateapprequest", Bulk({answer}), "202").body,
            R"({"applied":[],"unchanged":["555"],"rejected":[]})");
  EXPECT_EQ(Post("/updateapprequest", collect, "101").body, R"({"result":"unchanged"})");
  EXPECT_EQ(Snapshot(), before);
}

TEST_P(GameServerEndpoints, ABulkUpdateAppliesEachElementOnItsOwn) {
  SeedPlayers();
  SeedRequest();
  // Cid asks Bob for gems in a second request, so Bob has two requests to answer in one call.
  ASSERT_EQ(Post("/addapprequest", AppRequestBody("303", "556", "202", R"({"gems":0})", 0), "303").status, 200);
  // The text is put together by hand to have line breaks and blanks between its elements, which
  // Bulk does not produce. Its four elements are a good answer, one in Cid's name, a string that
  // is no record, and another good answer. The last one shows that the work goes on after a
  // rejection.
  const std::string body =
      "[\n  " + json::serialize(json::value(AppRequestBody("", "555", "202", R"({"life":1})", 1))) + ",\n  " +
      json::serialize(json::value(AppRequestBody("", "556", "303", R"({"gems":10})", 1))) +
      ",\n  \"not a record\",\n  " +
      json::serialize(json::value(AppRequestBody("", "556", "202", R"({"gems":10})", 1))) + "\n]";
  // The index counts from 0, so 1 and 2 are the second and third elements. 556 is both applied and
  // rejected, as two elements name it; the index tells them apart where the id cannot. For a text
  // that is no record the id is empty.
  EXPECT_EQ(Post("/bacthupdateapprequest", body, "202").body,
            R"({"applied":["555","556"],"unchanged":[],"rejected":[)"
            R"({"index":1,"req_id":"556","reason":"TOID is not the caller"},)"
            R"({"index":2,"req_id":"","reason":"the element is not a record"}]})");
  const auto rows = store().AppRequests({"555", "556"});
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) EXPECT_EQ(row.flag, 1) << row.reqId;
}

TEST_P(GameServerEndpoints, ThirtyTwoClientsPushingOnePlayerEndWithTheMaximumPerLevel) {
  constexpr int kClients = 32, kPushes = 6, kLevels = 40;
  // All pushes are made before any thread starts: 32 * 6 = 192 vectors of 40 scores from 0 to
  // 99999. The fixed seed gives the same numbers on each run, so the expected maxima do not depend
  // on how the threads interleave.
  std::vector<std::vector<int>> sent(kClients * kPushes, std::vector<int>(kLevels));
  std::mt19937 random(7);
  for (auto& push : sent)
    for (auto& score : push) score = static_cast<int>(random() % 100000);
  std::vector<int> expected(kLevels, 0);
  for (const auto& push : sent)
    for (int level = 0; level < kLevels; ++level) expected[level] = std::max(expected[level], push[level]);

  std::vector<std::thread> clients;
  std::atomic<int> failures{0};
  for (int c = 0; c < kClients; ++c) {
    // The thread's number c is captured by value because the loop goes on changing it. The rest is
    // captured by reference and outlives the threads, which are joined below.
    clients.emplace_back([&, c] {
      ServerTestClient client(server().url());
      const auto token = SimToken(kSecret, "101");
      for (int p = 0; p < kPushes; ++p) {
        // Each client has its own slice of six: client 0 sends pushes 0 to 5 and client 31 sends
        // 186 to 191, so each push is sent exactly once.
        const auto& push = sent[static_cast<std::size_t>(c * kPushes + p)];
        std::string scores = "{", stars = "{";
        for (int level = 0; level < kLevels; ++level) {
          // Levels are named from "1" without a gap, as the server refuses maps with gaps. Scores
          // are quoted and stars are not, which is how the two parts travel.
          const auto name = "\"" + std::to_string(level + 1) + "\":";
          scores += (level ? "," : "") + name + "\"" + std::to_string(push[level]) + "\"";
          stars += (level ? "," : "") + name + std::to_string(push[level] % 4);
        }
        scores += "}";
        stars += "}";
        // Nothing was seeded, so whichever push comes first also creates the record. Scores and
        // stars go in separate requests and thus compete for the same row; an update based on an
        // old copy would lose another client's higher value.
        if (client.Post("/updateplayerscore", PlayerRecordBody("101", scores), token).status != 200) ++failures;
        if (client.Post("/updateplayerstars", PlayerRecordBody("101", "", stars), token).status != 200) ++failures;
      }
    });
  }
  // The joins come before the row is read, so every push has been answered by then.
  for (auto& thread : clients) thread.join();
  EXPECT_EQ(failures, 0);

  const auto row = store().Player("101");
  ASSERT_TRUE(row);
  const auto scores = json::parse(row->scores).as_object();
  const auto stars = json::parse(row->stars).as_object();
  ASSERT_EQ(scores.size(), static_cast<std::size_t>(kLevels));
  for (int level = 0; level < kLevels; ++level) {
    const auto key = std::to_string(level + 1);
    EXPECT_EQ(scores.at(key).as_int64(), expected[level]) << "level " << key;
    // Stars are the score modulo 4, so 3 is the highest possible. With 192 pushes to a level, some
    // push gives 3. It need not be the one with the best score, which shows that the two maxima
    // are kept separately.
    EXPECT_EQ(stars.at(key).as_int64(), 3) << "level " << key;
  }
}

TEST_P(GameServerEndpoints, TheAccessLogNamesTheCallerButNeverTheToken) {
  SeedPlayers();
  const auto token = SimToken(kSecret, "101");
  ASSERT_EQ(client().Post("/getplayeralldata", R"({"FBID":"101"} )", token).status, 200);
  ASSERT_EQ(client().Post("/log", "secret deep link text", token).status, 200);
  ASSERT_EQ(client().Post("/getplayeralldata", R"({"FBID":"101"} )", "NS1.wrong.token").status, 401);
  // A path that is no UTF-8 still makes a line every JSON reader takes.
  RawConnection raw(server().port());
  // The request has no token and still gets 404 instead of 401, so an unknown path is settled
  // before the caller's identity.
  ASSERT_TRUE(
      raw.Send("POST /plumswirlv1/\xff\xfe\xc3(\x80 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
               "Connection: close\r\n\r\n"));
  EXPECT_TRUE(raw.Receive("").starts_with("HTTP/1.1 404"));
  EXPECT_EQ(store().RecentLogs(1).at(0).text, "secret deep link text");
  EXPECT_EQ(store().RecentLogs(1).at(0).fbId, "101");
  // A request's line is written once its reply went out, so the last one may still be on its way.
  auto has = [](const std::vector<std::string>& lines, std::string_view part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  auto lines = accessLines();
  // Waits up to 500 * 10 ms = 5 seconds for both lines, whichever is written first. If one does
  // not turn up, the loop simply ends and the checks below fail with a clear message.
  for (int i = 0; i < 500 && !(has(lines, R"("status":401)") && has(lines, R"("status":404)")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lines = accessLines();
  }
  // This is a lower bound because the requests made by SeedPlayers are logged as well.
  ASSERT_GE(lines.size(), 3u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    // The search for the whole token would miss the wrong token sent above; their common prefix
    // catches both.
    EXPECT_EQ(line.find("NS1."), std::string::npos) << line;
    EXPECT_EQ(line.find("deep link"), std::string::npos) << line;
    EXPECT_NO_THROW(json::parse(line)) << line;
  }
  EXPECT_TRUE(has(lines, R"("status":401)"));
  EXPECT_TRUE(has(lines, R"("caller":"101")"));
  EXPECT_TRUE(has(lines, R"("path":"/plumswirlv1/\ufffd\ufffd\ufffd(\ufffd")"));
}

TEST_P(GameServerEndpoints, LogTextsHaveAQuotaPerPlayer) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Post("/log", "deep link " + std::to_string(i), "101").status, 200) << i;
  const auto refused = Post("/log", "one more", "101");
  EXPECT_EQ(refused.status, 429);
  EXPECT_GE(std::atoi(refused.Header("Retry-After").c_str()), 1) << "says when to come back";
  // Each player has a quota of its own, in texts and in bytes (16 KiB a minute here).
  EXPECT_EQ(Post("/log", std::string(15 * 1024, 'b'), "202").status, 200);
  // 15 KiB and 2 KiB make 17 KiB, above the 16 KiB allowed. The refused text is not charged: 15
  // KiB and the five bytes of "small" still fit, so the next one passes.
  EXPECT_EQ(Post("/log", std::string(2 * 1024, 'b'), "202").status, 429);
  EXPECT_EQ(Post("/log", "small", "202").status, 200);
  // Five texts from Ann and two from Bob are stored; the two that got 429 are not.
  EXPECT_EQ(store().RecentLogs(100).size(), 7u);
}

TEST_P(GameServerEndpoints, HealthNamesTheStore) {
  // The health check is asked without a token.
  const auto reply = client().Send("GET", "/health", "");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, GetParam() == StoreKind::Sqlite ? R"({"status":"ok","store":"sqlite"})"
                                                        : R"({"status":"ok","store":"postgres"})");
}

INSTANTIATE_TEST_SUITE_P(Stores, GameServerEndpoints, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         StoreKindName);

// Friend reads of a player with many friends who have played many levels.
class GameServerFriendReads : public ServerFixture {
 protected:
  static constexpr int kBigFriends = 42;
  static constexpr int kLevels = 10000;
  // Worked through: forty big friends use 400,000 of the 400,010 levels and leave at most 10.
  // Friend 9041 needs 10,000 and is passed over, as is 9042, while Sue needs 3 and fits. The spare
  // 10 must stay at or above Sue's levels and far below a big friend's.
  static constexpr std::int64_t kBudget = 40 * kLevels + 10;  // 40 big friends and a small one

  void Configure(gameserver::ServerSettings& settings) override {
    settings.friendLevelsLimit = kBudget;
    settings.friendReadThreads = 2;
  }

  // Zed (900) lists the big friends 9001 to 9042 (each with 10,000 levels of 7-digit scores),
  // then Sue (9050, 3 levels); all list Zed back. Ann (101) and Bob (202) are friends too.
  void SetUp() override {
    ServerFixture::SetUp();
    // A skip in the base SetUp returns from that function alone, so without this check the seeding
    // would go on with a server that may not be there.
    if (IsSkipped()) return;
    std::vector<gameserver::WriteOp> ops;
    std::vector<std::string> zedsFriends;
    auto player = [&](std::string id, std::string name, gameserver::LevelValues scores,
                      std::vector<std::string> friends) {
      gameserver::PlayerWrite write;
      write.fbId = std::move(id);
      write.name = std::move(name);
      write.scores = std::move(scores);
      write.friends = std::move(friends);
      ops.emplace_back(std::move(write));
    };
    for (int i = 1; i <= kBigFriends; ++i) {
      const auto id = std::to_string(9000 + i);
      zedsFriends.push_back(id);
      // The parentheses mean 10,000 levels that all hold the same score, 1000001 for the first
      // friend. The braces used for the small players list the scores themselves.
      player(id, "Big" + std::to_string(i), gameserver::LevelValues(kLevels, 1000000 + i), {"900"});
    }
    // Sue has to be last in Zed's list. That way she comes after the friends who do not fit, and
    // her presence shows that the read skips them instead of stopping there.
    zedsFriends.push_back("9050");
    player("9050", "Sue", gameserver::LevelValues{1, 2, 3}, {"900"});
    player("900", "Zed", gameserver::LevelValues{5}, zedsFriends);
    player("101", "Ann", gameserver::LevelValues{120}, {"202"});
    player("202", "Bob", gameserver::LevelValues{90}, {"101"});
    // The records are handed to the server directly because 10,000 seven-digit scores are over
    // 100,000 bytes of text, more than the 70 KiB body that the HTTP side refuses.
    for (const auto& result : server().Apply(std::move(ops)))
      ASSERT_EQ(result.outcome, gameserver::WriteOutcome::Applied);
  }

  static std::vector<std::string> Shown() {
    // The caller comes first and the friends follow in the order of the stored list, which makes
    // 42 ids in all.
    std::vector<std::string> ids = {"900"};
    for (int i = 1; i <= 40; ++i) ids.push_back(std::to_string(9000 + i));
    ids.push_back("9050");
    return ids;
  }
};

TEST_P(GameServerFriendReads, ABigReadStaysWithinTheLimitAndIsSentInParts) {
  for (const char* path : {"/getleaderboard", "/getplayeralldata"}) {
    const auto reply = Post(path, R"({"FBID":"900"} )", "900");
    ASSERT_EQ(reply.status, 200) << path;
    EXPECT_EQ(reply.Header("Transfer-Encoding"), "chunked") << path << ": written as it is read";
    // 9041 and 9042 do not fit in the limit; Sue, later and small, still does.
    EXPECT_EQ(FbIds(reply), Shown()) << path;
  }
  // The limit applies to friends' records, not to the list of ids: all 43 are there, 9041 and 9042
  // included.
  EXPECT_EQ(json::parse(Post("/getplayeralldata", R"({"FBID":"900"} )", "900").body)
                .at(0)
                .at("friends_id")
                .as_object()
                .size(),
            static_cast<std::size_t>(kBigFriends + 1))
      << "the caller's own list is whole";
  const auto small = Post("/getleaderboard", R"({"FBID":"101"} )", "101");
  EXPECT_EQ(FbIds(small), (std::vector<std::string>{"101", "202"}));
  EXPECT_EQ(small.Header("Transfer-Encoding"), "") << "a small reply goes whole";
  EXPECT_NE(small.Header("Content-Length"), "");
}

TEST_P(GameServerFriendReads, OtherPlayersAreServedWhileBigReadsWaitForTheirReaders) {
  // Six big reads, more than the friend-read threads, whose clients read nothing after the header.
  const std::string request = "POST /plumswirlv1/getleaderboard HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                              SimToken(kSecret, "900") +
                              "\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n" + R"({"FBID":"900"} )";
  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (int i = 0; i < 6; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(server().port(), 4096));
    ASSERT_TRUE(stalled.back()->Send(request));
    // Reading up to the blank line shows that this reply has begun. With two friend-read threads,
    // six headers can arrive only if a thread does not stay with a reader who has stopped reading.
    ASSERT_NE(stalled.back()->Receive("\r\n\r\n").find("Transfer-Encoding: chunked"), std::string::npos) << i;
  }
  // Meanwhile a small read and a friend read of other players are answered in full.
  ServerTestClient other(server().url());
  const auto started = std::chrono::steady_clock::now();
  const auto record = other.Post("/getplayerdata", R"({"FBID":"101"} )", SimToken(kSecret, "101"));
  // This read needs the friend-read threads too, so it would hang here if the stalled replies kept
  // them busy. Bob's list is small, and the answer must still be complete.
  const auto board = other.Post("/getleaderboard", R"({"FBID":"202"} )", SimToken(kSecret, "202"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "a generous bound";
  EXPECT_EQ(record.body, R"({"fb_id":"101","name":"Ann","score_data":{"1":120}})");
  EXPECT_EQ(FbIds(board), (std::vector<std::string>{"202", "101"}));
  // The big replies (about 6 MB each, more than the kernel buffers) are still on their way.
  for (auto& connection : stalled) {
    // A chunked reply ends with a chunk of size 0. With no waiting time this looks only at what
    // has already come in, and the end must not be among it; otherwise the clients would not have
    // been stalled during the reads above.
    EXPECT_EQ(connection->Receive("\r\n0\r\n\r\n", std::chrono::milliseconds(0)).find("\r\n0\r\n\r\n"),
              std::string::npos);
    EXPECT_FALSE(connection->closed());
  }
  // A reader that catches up gets the whole reply.
  const auto whole = stalled.front()->Receive("\r\n0\r\n\r\n", std::chrono::seconds(30));
  // The JSON array must be closed before the last chunk, so the reply was finished and not cut
  // off. On failure the last 40 bytes are printed; the min keeps the start position from going
  // below zero for a shorter text.
  EXPECT_TRUE(whole.ends_with("}]\r\n0\r\n\r\n"))
      << whole.substr(whole.size() - std::min<std::size_t>(whole.size(), 40));
}

// A whole reply made on a friend-read thread is written by the connection's thread at once (about
// 170 KB, to a reader with a 4 KB buffer that waits before reading): it arrives byte for byte, and
// the connection then serves its next request.
TEST_P(GameServerFriendReads, AWholeReplyMadeOnAnotherThreadReachesASlowReaderWhole) {
  // An ordinary client fetches the reply first, as the text to compare with. Player 9001 has Zed
  // as the only friend, so the read stays far below the limit and comes as one whole reply.
  const auto expected = Post("/getleaderboard", R"({"FBID":"9001"})", "9001");
  ASSERT_EQ(expected.status, 200);
  ASSERT_EQ(expected.Header("Transfer-Encoding"), "") << "a whole reply";
  ASSERT_GT(expected.body.size(), 100000u);
  // The length is 15 again, this time without a blank at the end: the id has one digit more.
  const std::string request = "POST /plumswirlv1/getleaderboard HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                              SimToken(kSecret, "9001") +
                              "\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n" + R"({"FBID":"9001"})";
  RawConnection slow(server().port(), 4096);
  ASSERT_TRUE(slow.Send(request));
  // The pause lets the server start writing while nobody reads, so the small buffer fills up
  // before the first byte is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto received = slow.Receive(expected.body, std::chrono::seconds(30));
  ASSERT_TRUE(received.starts_with("HTTP/1.1 200 OK\r\n"));
  const auto body = received.substr(received.find("\r\n\r\n") + 4);
  // A plain comparison inside EXPECT_TRUE keeps a failure readable: EXPECT_EQ would print both
  // bodies, each over 100,000 bytes.
  EXPECT_TRUE(body == expected.body) << body.size() << " bytes of the body, " << expected.body.size() << " expected";
  // If bytes of the first reply were left over or missing, the answer to this request would not
  // follow cleanly on the same connection.
  ASSERT_TRUE(slow.Send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_TRUE(slow.Receive(R"("status":"ok")")
                  .ends_with(R"("status":"ok","store":")" +
                             std::string(GetParam() == StoreKind::Sqlite ? "sqlite" : "postgres") + R"("})"));
}

// A whole reply made on another thread that the socket cannot take at once (8 MB to a reader with
// a 4 KB buffer that waits before reading) arrives whole: what the first write leaves goes out as
// the reader makes room, and the connection then serves its next request.
TEST(GameServerHttpFront, AReplyFromAnotherThreadLargerThanTheSocketTakesArrivesWhole) {
  // 8 << 20 is 8,388,608 bytes. The text is declared before the server and the threads that refer
  // to it, and so outlives them.
  const std::string big(8 << 20, 'x');
  std::vector<std::thread> answering;
  std::mutex answeringMutex;
  gameserver::HttpServerOptions options;
  options.host = "127.0.0.1";
  // Port 0 lets the system pick a free port, which front.port() reports after the start.
  options.port = 0;
  gameserver::HttpServer front(
      options,
      [&](gameserver::HttpRequest request, std::function<void(gameserver::HttpReply)> respond) {
        // The handler may run on a server thread, so the list of threads is guarded while it
        // grows.
        std::lock_guard lock(answeringMutex);
        // The thread can outlast the handler's call, so it owns copies of what it needs from the
        // request: the path is copied and the respond function moved in. Only the big text is
        // shared by reference.
        answering.emplace_back([&big, path = request.path, respond = std::move(respond)] {
          respond(gameserver::TextReply(200, path == "/big" ? big : "small"));
        });
      },
      nullptr);
  front.Start();
  RawConnection slow(front.port(), 4096);
  ASSERT_TRUE(slow.Send("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto received = slow.Receive(big, std::chrono::seconds(30));
  ASSERT_TRUE(received.starts_with("HTTP/1.1 200 OK\r\n"));
  const auto body = received.substr(received.find("\r\n\r\n") + 4);
  EXPECT_TRUE(body == big) << body.size() << " bytes of the body, " << big.size() << " expected";
  ASSERT_TRUE(slow.Send("GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_TRUE(slow.Receive("\r\n\r\nsmall").ends_with("\r\n\r\nsmall"));
  // The server is stopped and joined first. After that no handler can add another thread, so the
  // loop below can go through the list without the lock.
  front.Stop();
  front.Join();
  for (auto& thread : answering) thread.join();
}

INSTANTIATE_TEST_SUITE_P(Stores, GameServerFriendReads, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         StoreKindName);

}  // namespace
}  // namespace nectar::test
