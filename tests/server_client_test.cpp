// The game-server client: request bodies and requests on the wire, how replies are judged, the
// full fetch of the player record and its merge into the local progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "platform/kit/GameStateObject.h"
#include "platform/kit/NetworkFacade.h"
#include "platform/kit/Toast.h"
#include "server/AddDataHelper.h"
#include "server/AppRequest.h"
#include "server/DatabaseHelper.h"
#include "server/GetDataHelper.h"
#include "server/ServerRequest.h"
#include "server/UpdateDataHelper.h"
#include "social/FacebookManager.h"
#include "support/LogLines.h"
#include "support/World.h"

namespace nectar {
namespace {

namespace json = boost::json;
using engine::LogLevel;
using test::DeviceOptions;
using test::World;

// Compared below with the request target as the server recorded it, so it holds the whole path and
// not the bare route name.
const std::string kFetchPath = World::Path("/getplayeralldata");

// Dereferences the instance at once, so call it only when the manager already exists.
// SignInUntilFetched polls from the first frames on and therefore asks for the pointer itself and
// tests it for null.
FacebookManager& Manager(World& world) { return *FacebookManager::instance(world.app()); }

// Gives the newest toast. With none shown it returns an empty text, so a comparison fails with a
// readable message instead of calling back() on an empty vector, which is undefined.
std::string LastToast(World& world) {
  const auto& shown = kit::Toast::Shown(world.app());
  return shown.empty() ? std::string() : shown.back().text;
}

// Counts exact matches at Warning level only. The same text logged at another level, or with
// something appended, does not count, so a result of 1 proves both the wording and the level.
std::size_t WarningCount(World& world, std::string_view text) {
  std::size_t count = 0;
  for (const auto& line : world.log().lines)
    if (line.level == LogLevel::Warning && line.text == text) ++count;
  return count;
}

// ---- records as the game server sends them -----------------------------------------------------

// A per-level object with levels 1 to n.
json::object Levels(int n, const std::function<json::value(int)>& value) {
  // Level numbers become text keys in rising order, so n = 2 gives members "1" and "2". With n = 0
  // the object is empty, and the callback never runs.
  json::object levels;
  for (int k = 1; k <= n; ++k) levels[std::to_string(k)] = value(k);
  return levels;
}

// In the level range used here the device's scores are higher than the server's: level 1 has 5001
// on the device and 1001 on the server. A first-launch merge that ends at 1001 therefore proves
// that the server's value replaces the local one rather than the larger of the two winning.
int ServerScore(int level) { return 1000 + level; }
// Both star formulas stay within 1 to 3. Server stars for levels 1, 2, 3 are 2, 3, 1 and device
// stars are 2, 1, 3. Level 1 is equal on both sides, so it takes levels 2 and 3 to show whose
// stars were stored.
int ServerStars(int level) { return level % 3 + 1; }
int DeviceScore(int level) { return 5000 + level; }
int DeviceStars(int level) { return 3 - level % 3; }

// All ten counters, each with a value of its own.
json::object ServerCounters() {
  // Distinct values make a counter stored under the wrong name show up in the comparison. Gems 55
  // and Lifes 4 also differ from the first-run counts of 20 and 5 that a device holds without a
  // merge.
  return {{"Lifes", 4}, {"Gems", 55},         {"ExtraMoves", 2}, {"Stripes", 3},      {"ExtraTime", 6},
          {"Bomb", 1},  {"Colorful_bomb", 7}, {"Hand", 8},       {"Random_color", 9}, {"Packages", 10}};
}

// The members are taken as json::value so that a test can pass the same field as a number, a text
// or an object, and can also pass forms that the merge must refuse.
json::object Record(json::value fbId, std::string name, json::value scores, json::value stars, json::value boosts) {
  return {{"fb_id", std::move(fbId)},
          {"name", std::move(name)},
          {"score_data", std::move(scores)},
          {"level_stars", std::move(stars)},
          {"boosts", std::move(boosts)}};
}

// A friend's record has no "level_stars" and no "boosts", so the merge must not demand them from
// records other than the signed-in player's own.
json::object FriendRecord(json::value fbId, std::string name, json::value scores) {
  return {{"fb_id", std::move(fbId)}, {"name", std::move(name)}, {"score_data", std::move(scores)}};
}

// Ann's record with `levels` levels of server progress and all ten counters.
json::object AnnRecord(int levels) {
  // Scores go out as texts and stars as numbers, so an ordinary merge already has to read both
  // forms.
  return Record("101", "Ann", Levels(levels, [](int k) { return json::value(std::to_string(ServerScore(k))); }),
                Levels(levels, [](int k) { return json::value(ServerStars(k)); }), ServerCounters());
}

// The records keep the order in which they are given. The friends-list tests depend on it, since
// the list follows the reply and the first record of a name wins.
std::string ReplyOf(std::vector<json::object> records) {
  json::array array;
  for (auto& record : records) array.emplace_back(std::move(record));
  return json::serialize(array);
}

// A device that has played `levels` levels with its own scores and stars.
std::function<void(engine::Preferences&)> DevicePlayed(int levels,
                                                       std::function<void(engine::Preferences&)> more = {}) {
  // The lambda captures by value because it runs later, when the world starts the device. It does
  // not set "firstLaunch", so such a device is still in first-launch mode. `more` runs last and
  // can override what was written here; it is tested first because calling an empty std::function
  // throws.
  return [levels, more](engine::Preferences& prefs) {
    for (int k = 1; k <= levels; ++k) {
      prefs.SetInt("Score" + std::to_string(k), DeviceScore(k));
      prefs.SetInt("Level" + std::to_string(k), DeviceStars(k));
    }
    prefs.SetInt("LevelsPlayed", levels);
    if (more) more(prefs);
  };
}

// The id must equal the "fb_id" in AnnRecord, because the merge needs exactly one record of the
// signed-in player.
DeviceOptions Ann(std::function<void(engine::Preferences&)> prefs = {}) {
  auto options = DeviceOptions::LoggedInAs("101");
  options.prefs = std::move(prefs);
  return options;
}

// Starts the device signed in and runs it until the record fetch has ended one way or the other,
// then a few frames more for the sign-in sequence to act on it.
bool SignInUntilFetched(World& world, DeviceOptions options) {
  // Returns false if neither end of the fetch is reached before RunUntil gives up, which is why
  // callers wrap it in ASSERT_TRUE. The manager is looked up anew on each poll, since it may not
  // exist yet in the first frames.
  world.Start(std::move(options));
  const bool ended = world.RunUntil([&] {
    auto* m = FacebookManager::instance(world.app());
    return m && (m->onComplete || m->fetchFailed);
  });
  world.Frames(3);
  return ended;
}

// The fetch failed: nothing of the record was taken, the merge mode is unchanged, and the sign-in
// sequence ended with the toast instead of waiting.
void ExpectFetchFailed(World& world) {
  // Usable only for a device that was in first-launch mode before the fetch, and for a world in
  // which exactly one fetch has failed, because the warning is expected once.
  auto& m = Manager(world);
  auto& app = world.app();
  EXPECT_TRUE(m.fetchFailed);
  EXPECT_FALSE(m.onComplete);
  EXPECT_FALSE(m.isUserRegistered);
  // The preference works the other way round from the function: 0 means the first launch is still
  // open, so GetDataHelper::firstLaunch gives true. A failed fetch must leave it so, or the next
  // sign-in would merge in the later mode and keep local scores that the server's should replace.
  EXPECT_EQ(app.prefs().GetInt("firstLaunch"), 0);
  EXPECT_TRUE(GetDataHelper::firstLaunch(app));
  EXPECT_FALSE(kit::NetworkFacade::Instance(app)->IsLoggedIn());
  EXPECT_EQ(WarningCount(world, "Sign-in stopped: the player record could not be fetched"), 1u);
  EXPECT_EQ(LastToast(world), "Could not reach the game server.");
  // The log-in button is back, so the player can try again.
  EXPECT_NE(app.Find("LoginButton"), nullptr);
}

// ---- bodies and requests ------------------------------------------------------------------------

TEST(ServerClientTransport, BodiesAreExactTexts) {
  struct Case {
    std::string built;
    std::string expected;
  };
  const Case cases[] = {
      {PlayerIdBody("101"), "{\"FBID\":\"101\"} "},
      {PlayerIdBody(""), "{\"FBID\":\"\"} "},
      {RequestIdBody("987654321"), "{\"REQID\":\"987654321\"} "},
      {RequestIdAndPlayerIdBody("987654321", "101"), "{\"REQID\":\"987654321\",\"FBID\":\"101\"} "},
      {PlayerIdBody("a\"b\\c"), "{\"FBID\":\"a\\\"b\\\\c\"} "},
      {RequestIdAndPlayerIdBody("\\", "\""), "{\"REQID\":\"\\\\\",\"FBID\":\"\\\"\"} "},
      {PlayerIdBody("tab\there\nnul\x01"), "{\"FBID\":\"tab\\u0009here\\u000anul\\u0001\"} "},
      {PlayerIdBody("Zo\xc3\xab\x7f"), "{\"FBID\":\"Zo\xc3\xab\x7f\"} "},  // UTF-8 and DEL are copied
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

TEST(ServerClientTransport, EveryEscapedIdReadsBackAsItself) {
  // This test complements the exact texts above: whatever form the escaping takes, a JSON parser
  // must give back the same bytes. The ids include ones that would close the string or the object
  // early if they were copied raw.
  std::vector<std::string> ids = {"\"", "\\", "\\\"", "\"\\\"", "}\"]", "\xe2\x82\xac euro", "/slash/"};
  std::string controls;
  // Covers control characters 1 to 31 in one id. Zero is left to the next entry, which needs a
  // length of its own.
  for (char c = 1; c < 0x20; ++c) controls += c;
  ids.push_back(controls);
  // The explicit length of 10 counts the three letters, the zero byte and the six letters after
  // it. Without it the string would end at the zero byte and the test would only see "nul".
  ids.push_back(std::string("nul\0inside", 10));
  for (const auto& id : ids) {
    SCOPED_TRACE(id);
    boost::system::error_code ec;
    json::value body = json::parse(RequestIdAndPlayerIdBody(id, id), ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(body.at("REQID").as_string(), id);
    EXPECT_EQ(body.at("FBID").as_string(), id);
  }
}

TEST(ServerClientTransport, PostSendsTheBodyAsRawBytesWithOneJsonContentType) {
  World world;
  auto& app = world.Start();  // signed out: the game itself sends nothing
  world.server.Reply(kFetchPath, 200, "[]");
  const std::string body = PlayerIdBody("a\"b\\c Zo\xc3\xab");
  // Creating a request and sending it are separate steps. The frames that follow give a request
  // sent too early the time to reach the server, so the count of 0 means something.
  auto request = CreatePostRequest(app, DatabaseHelper::Endpoints(app).GETPLAYERAll, body);
  world.Frames(3);
  EXPECT_EQ(world.server.requestCount(), 0u) << "built, not sent";

  app.http().Send(request);
  ASSERT_TRUE(world.RunUntil([&] { return request->isDone; }));
  EXPECT_EQ(request->text, "[]");
  const auto requests = world.server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, kFetchPath);
  EXPECT_EQ(requests[0].body, body);
  // The count matters as much as the value: a second Content-Type next to the JSON one would leave
  // the server to choose between them.
  EXPECT_EQ(requests[0].HeaderCount("Content-Type"), 1u);
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  // Nobody is signed in here, so there is no token to attach. ServerClientToken covers the
  // signed-in case.
  EXPECT_EQ(requests[0].HeaderCount("Authorization"), 0u);
}

TEST(ServerClientTransport, EndpointTableIsBuiltOnceFromTheBaseAddress) {
  engine::App app;
  // The address has to be set before the first call of Endpoints, because that call builds the
  // table and later calls return the same one. No World is needed, since nothing is sent.
  DatabaseHelper::Settings(app).SERVER = "http://game.example:3333/plumswirlv1";
  const auto& table = DatabaseHelper::Endpoints(app);
  struct Case {
    // A pointer to member lets one loop read each string field of the table, so a new endpoint
    // needs just one more row below.
    std::string DatabaseEndpoints::*field;
    const char* path;
  };
  // The paths are wire text and are compared letter by letter, "/bacthupdateapprequest" included.
  // Respelling one changes the address that is called.
  const Case cases[] = {
      {&DatabaseEndpoints::DEFFEREDEEPLINKLOG, "/log"},
      {&DatabaseEndpoints::ADDPLAYER, "/addplayerdata"},
      {&DatabaseEndpoints::ADDPLAYEFRIENDS, "/addplayerfriends"},
      {&DatabaseEndpoints::ADDAPPREQUEST, "/addapprequest"},
      {&DatabaseEndpoints::GETPLAYERAll, "/getplayeralldata"},
      {&DatabaseEndpoints::GETPLAYER, "/getplayerdata"},
      {&DatabaseEndpoints::GETPLAYERSCORE, "/getplayerscore"},
      {&DatabaseEndpoints::GETPLAYERGAMEDATA, "/getplayergamedata"},
      {&DatabaseEndpoints::GETPLAYERFRIENDS, "/getplayerfriends"},
      {&DatabaseEndpoints::GETAPPREQUEST, "/getapprequest"},
      {&DatabaseEndpoints::GETFRIENDSAPPREQUEST, "/getfriendsapprequest"},
      {&DatabaseEndpoints::GETLEADERBOARD, "/getleaderboard"},
      {&DatabaseEndpoints::GETACCEPTEDREQIDS, "/getacceptedrequestids"},
      {&DatabaseEndpoints::UPDATEPLAYER, "/updateplayerdata"},
      {&DatabaseEndpoints::UPDATEPLAYERFRIENDS, "/updateplayerfriends"},
      {&DatabaseEndpoints::UPDATEPLAYERSCORE, "/updateplayerscore"},
      {&DatabaseEndpoints::UPDATEPLAYERBOOSTS, "/updateplayerboosts"},
      {&DatabaseEndpoints::UPDATEPLAYERSTARS, "/updateplayerstars"},
      {&DatabaseEndpoints::UPDATEAPPREQUEST, "/updateapprequest"},
      {&DatabaseEndpoints::BULKUPDATEAPPREQUEST, "/bacthupdateapprequest"},
  };
  for (const auto& c : cases) EXPECT_EQ(table.*c.field, std::string("http://game.example:3333/plumswirlv1") + c.path);

  // Changing the address after the table exists has no effect on this App: the endpoint below
  // still names the first host.
  DatabaseHelper::Settings(app).SERVER = "http://elsewhere:3333/plumswirlv1";
  EXPECT_EQ(DatabaseHelper::Endpoints(app).GETPLAYERAll, "http://game.example:3333/plumswirlv1/getplayeralldata");
}

// ---- judging replies ----------------------------------------------------------------------------

TEST(ServerClientTransport, RepliesAreJudgedAsReadsAndAsWrites) {
  struct Case {
    const char* name;
    int status;  // 0: nothing listens
    std::string body;
    ReadOutcome read;
    std::optional<std::string> readLine;  // none: a read logs nothing and goes on to parse
    std::string writeLine;
  };
  // The HTTP status is judged before the body, so a 404 carrying "Error" is Failed and not
  // ServerError. With status 200 only the exact text "Error" is a server error; " Error" and
  // "error" count as content. JudgeRead does not parse, so HTML passes as Content too. For a
  // write, a 200 is logged as "Result: " plus the body, even when the body is empty.
  const Case cases[] = {
      {"refused", 0, "", ReadOutcome::Failed, "Cannot connect to destination host",
       "Cannot connect to destination host"},
      {"404 with a body", 404, "Error", ReadOutcome::Failed, "HTTP/1.1 404 Not Found", "HTTP/1.1 404 Not Found"},
      {"500 empty", 500, "", ReadOutcome::Failed, "HTTP/1.1 500 Internal Server Error",
       "HTTP/1.1 500 Internal Server Error"},
      {"empty", 200, "", ReadOutcome::Empty, "No User Found Try To add User", "Result: "},
      {"Error", 200, "Error", ReadOutcome::ServerError, "Ther was internal error !!!", "Result: Error"},
      {"blank Error", 200, " Error", ReadOutcome::Content, std::nullopt, "Result:  Error"},
      {"lower-case error", 200, "error", ReadOutcome::Content, std::nullopt, "Result: error"},
      {"empty array", 200, "[]", ReadOutcome::Content, std::nullopt, "Result: []"},
      {"not JSON", 200, "<html>busy</html>", ReadOutcome::Content, std::nullopt, "Result: <html>busy</html>"},
  };
  World world;
  auto& app = world.Start();
  // Supplies an address at which connections are refused, for the row whose status is 0.
  test::RefusedPort refused;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a path of its own, so a reply scripted for an earlier case cannot answer a
    // later one.
    const std::string path = "/judge/" + std::to_string(++n);
    if (c.status) world.server.Reply(path, c.status, c.body, "text/plain");
    auto request = app.http().Send(
        CreatePostRequest(app, c.status ? world.server.url(path) : refused.url(path), PlayerIdBody("101")));
    ASSERT_TRUE(world.RunUntil([&] { return request->isDone; }));

    // Drops what was logged while the request was running, so the comparison sees only the lines
    // of the judgement itself. The log is cleared again before JudgeWrite for the same reason, as
    // both judge the same finished request.
    world.log().lines.clear();
    EXPECT_EQ(JudgeRead(app, *request), c.read);
    if (c.readLine)
      EXPECT_EQ(world.log().Texts(), std::vector<std::string>{*c.readLine});
    else
      EXPECT_TRUE(world.log().lines.empty());

    world.log().lines.clear();
    JudgeWrite(app, *request);
    EXPECT_EQ(world.log().Texts(), std::vector<std::string>{c.writeLine});
  }
}

// ---- the full fetch -----------------------------------------------------------------------------

TEST(ServerClientFetch, EachReplyFormOfTheFullFetch) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    // These are matched as whole lines, while the absent lines are matched as prefixes. Forbidding
    // "Got PLayer All Data" thus also rules out the line with a reply body attached.
    std::vector<std::string> lines;        // logged, each exactly
    std::vector<std::string> absentLines;  // never logged
    std::optional<std::string> failure;    // the start of the "GetPlayerAllData Exception: " line
    bool newPlayer = false;
  };
  // The fetch logs "Got PLayer All Data" directly followed by the body, hence "Got PLayer All
  // DataError" for the body "Error". That reply then gets a server-error line with wording of its
  // own, not the one from JudgeRead. An empty array parses and loads the friends, and fails only
  // when the player's own record is looked for; text that is not JSON fails before the friends are
  // loaded.
  const Case cases[] = {
      {"404 with a body",
       404,
       "Error",
       {"HTTP/1.1 404 Not Found"},
       {"Got PLayer All DataError", "Ther was internal server error !!!"},
       std::nullopt,
       false},
      {"empty", 200, "", {"No User Found Try To add User"}, {"Got PLayer All Data"}, std::nullopt, true},
      {"Error",
       200,
       "Error",
       {"Got PLayer All DataError", "Ther was internal server error !!!"},
       {"Ther was internal error !!!", "Player Friends Loaded"},
       std::nullopt,
       false},
      {"blank Error",
       200,
       " Error",
       {"Got PLayer All Data Error"},
       {"Ther was internal server error !!!"},
       "GetPlayerAllData Exception: reply is not JSON",
       false},
      {"empty array",
       200,
       "[]",
       {"Got PLayer All Data[]", "Player Friends Loaded"},
       {},
       "GetPlayerAllData Exception: 0 records of the player 101",
       false},
      {"not JSON",
       200,
       "Gateway busy",
       {"Got PLayer All DataGateway busy"},
       {"Player Friends Loaded"},
       "GetPlayerAllData Exception: reply is not JSON",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.AddUser("101", "Ann");
    world.server.Reply(kFetchPath, c.status, c.body, "text/plain");
    ASSERT_TRUE(SignInUntilFetched(world, Ann(DevicePlayed(2))));
    auto& app = world.app();
    auto& m = Manager(world);

    EXPECT_EQ(world.log().Count("<color=green> GetPlayerAllData : is called  </color>"), 1u);
    // Exactly one request is expected, which also shows that a failed fetch is not repeated on its
    // own.
    const auto sent = world.server.Requests(kFetchPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, "{\"FBID\":\"101\"} ");
    EXPECT_EQ(sent[0].Header("Content-Type"), "application/json");
    for (const auto& line : c.lines) EXPECT_TRUE(world.log().Contains(line)) << line;
    for (const auto& line : c.absentLines) EXPECT_TRUE(test::LinesStartingWith(world.log(), line).empty()) << line;
    const auto failures = test::LinesStartingWith(world.log(), "GetPlayerAllData Exception: ");
    if (c.failure) {
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_TRUE(failures[0].text.starts_with(*c.failure)) << failures[0].text;
      EXPECT_EQ(failures[0].level, LogLevel::Error);
    } else {
      EXPECT_TRUE(failures.empty());
    }
    // The local progress stays as it was either way.
    EXPECT_EQ(app.prefs().GetInt("Score1"), DeviceScore(1));
    // Device and reply differ in what they would give here: two levels were played locally, and
    // none of the replies holds a record to merge.
    EXPECT_EQ(app.prefs().GetInt("LevelsPlayed"), 2);

    // An empty reply means that the server does not know the player, which ends the fetch
    // successfully. onComplete is set, isUserRegistered stays false and the first launch is
    // closed. No friends were read, so userFriends stays false.
    if (c.newPlayer) {
      EXPECT_TRUE(m.onComplete);
      EXPECT_FALSE(m.isUserRegistered);
      EXPECT_FALSE(m.fetchFailed);
      EXPECT_EQ(app.prefs().GetInt("firstLaunch"), 1);
      EXPECT_FALSE(GetDataHelper::firstLaunch(app));
      EXPECT_FALSE(m.userFriends);
    } else {
      ExpectFetchFailed(world);
    }
  }
}

// The order of steps inside the fetch shows here. The cache and the friends list are replaced as
// soon as the array has been read, and only then is the player's own record searched for. So the
// fetch ends as failed although userFriends is already true.
TEST(ServerClientFetch, AnEmptyArrayStillReplacesTheCacheAndTheFriendsList) {
  World world;
  world.AddUser("101", "Ann");
  world.server.Reply(kFetchPath, 200, "[]");
  ASSERT_TRUE(SignInUntilFetched(world, Ann()));
  auto* reads = GetDataHelper::instance(world.app());
  // The cache is an optional, so a value that is present but empty (a reply with no records)
  // differs from no value at all.
  ASSERT_TRUE(reads->leaderBoardData.has_value());
  EXPECT_TRUE(reads->leaderBoardData->empty());
  EXPECT_TRUE(reads->playerFriendData.empty());
  EXPECT_TRUE(Manager(world).userFriends);
  ExpectFetchFailed(world);
}

TEST(ServerClientFetch, ATimedOutRequestFailsTheFetchAndTheNextLogInTriesAgain) {
  World world;
  world.AddUser("101", "Ann");
  // ReplyOnce answers the first fetch only, and after 30 seconds, far beyond the timeout set
  // below. The standing reply then serves the second fetch with the same record.
  world.server.ReplyOnce(
      kFetchPath, test::ScriptedReply{200, ReplyOf({AnnRecord(3)}), "application/json", std::chrono::seconds(30)});
  world.server.Reply(kFetchPath, 200, ReplyOf({AnnRecord(3)}));
  auto& app = world.Start(Ann(DevicePlayed(1)));
  // The short timeout has to go in between the start and the wait. SignInUntilFetched does both in
  // one call and leaves no room for it, so this test starts the world itself.
  DatabaseHelper::Settings(app).timeoutSeconds = 0.3;
  ASSERT_TRUE(world.RunUntil([&] { return Manager(world).fetchFailed; }));
  world.Frames(2);
  EXPECT_TRUE(world.log().Contains("Request timeout"));
  ExpectFetchFailed(world);
  EXPECT_EQ(app.prefs().GetInt("Score1"), DeviceScore(1));

  // A second log-in in the same scene starts a new fetch, which this time answers.
  world.sdk().ScriptLogin(fb::LoginOutcome::AcceptAs("101"));
  Manager(world).CallFBLogin();
  ASSERT_TRUE(world.RunUntil([&] { return Manager(world).onComplete; }));
  world.Frames(3);
  // A new fetch clears the mark of the failed one. If it stayed set, the sign-in would look failed
  // although the record had arrived.
  EXPECT_FALSE(Manager(world).fetchFailed);
  EXPECT_TRUE(world.log().Contains("Already user Registered"));
  // 1001 replaces the device's 5001 because the failed fetch left first-launch mode open. Had it
  // been closed, the higher local score would have stayed.
  EXPECT_EQ(app.prefs().GetInt("Score1"), ServerScore(1));
  EXPECT_EQ(app.prefs().GetInt("LevelsPlayed"), 3);
  // The count is still 1 from the first attempt, so the second sign-in ended without the warning.
  EXPECT_EQ(WarningCount(world, "Sign-in stopped: the player record could not be fetched"), 1u);
  EXPECT_EQ(world.server.Requests(kFetchPath).size(), 2u);
}

// ---- the merge ----------------------------------------------------------------------------------

TEST(ServerClientMerge, FirstLaunchTakesTheServersProgressAndCounters) {
  struct Case {
    int deviceLevels;
    int serverLevels;
    int levelsPlayed;
  };
  // In the first case the server is ahead and its level count of 10 is taken. In the second the
  // device has played levels 11 and 12, which the server does not know, and its count of 12 stays.
  // In first-launch mode the result is the larger of the two counts.
  for (const Case c : {Case{3, 10, 10}, Case{12, 10, 12}}) {
    SCOPED_TRACE(testing::Message() << "device " << c.deviceLevels << ", server " << c.serverLevels);
    World world;
    world.AddUser("101", "Ann");
    world.server.Reply(kFetchPath, 200, ReplyOf({AnnRecord(c.serverLevels)}));
    ASSERT_TRUE(SignInUntilFetched(world, Ann(DevicePlayed(c.deviceLevels))));
    auto& app = world.app();
    auto& prefs = app.prefs();
    ASSERT_TRUE(Manager(world).onComplete);

    // The server's values replace the local ones even where they are lower, as at level 1, where
    // 5001 becomes 1001.
    for (int k = 1; k <= c.serverLevels; ++k) {
      EXPECT_EQ(prefs.GetInt("Score" + std::to_string(k)), ServerScore(k)) << k;
      EXPECT_EQ(prefs.GetInt("Level" + std::to_string(k)), ServerStars(k)) << k;
    }
    // Runs only in the second case, for levels 11 and 12. Levels missing from the server's record
    // must not be cleared.
    for (int k = c.serverLevels + 1; k <= c.deviceLevels; ++k) {
      EXPECT_EQ(prefs.GetInt("Score" + std::to_string(k)), DeviceScore(k)) << k;
      EXPECT_EQ(prefs.GetInt("Level" + std::to_string(k)), DeviceStars(k)) << k;
    }
    EXPECT_EQ(prefs.GetInt("LevelsPlayed"), c.levelsPlayed);
    EXPECT_TRUE(world.log().Contains("This Is First Launche LevelsPlayed" + std::to_string(c.levelsPlayed)));

    for (const auto& counter : ServerCounters())
      EXPECT_EQ(prefs.GetInt(counter.key()), counter.value().as_int64()) << counter.key();
    // The running game holds lives and gems in its state object as well as in the preferences.
    // Both must change together, or the screen would show counts other than the stored ones.
    EXPECT_EQ(kit::GameStateObject::Instance(app)->lives, 4);
    EXPECT_EQ(kit::GameStateObject::gems(app), 55);
    EXPECT_TRUE(world.log().Contains("----------True"));
    EXPECT_TRUE(world.log().Contains("Gems == 55"));
    EXPECT_EQ(world.log().Count("--------newBoosts: 55"), 2u);  // parsed, then as stored
    EXPECT_EQ(prefs.GetInt("firstLaunch"), 1);
    EXPECT_FALSE(GetDataHelper::firstLaunch(app));
  }
}

TEST(ServerClientMerge, LaterSignInNeverLowersProgressAndKeepsTheCounters) {
  struct Case {
    int localLevelsPlayed;
    int levelsPlayed;  // after the merge
  };
  // The level count follows another rule here than at first launch. The record has four levels,
  // yet a local count of 3 stays 3; the server's count is taken only where the local one is 0.
  for (const Case c : {Case{3, 3}, Case{0, 4}}) {
    SCOPED_TRACE(testing::Message() << "levels played " << c.localLevelsPlayed);
    World world;
    world.AddUser("101", "Ann");
    // Each level tests one relation to the local values. Score 150 beats 100, 400 loses to 500,
    // 300 equals 300, and level 4 has no local score. For stars, 3 does not replace a local 2, 2
    // fills a local 0, 0 does not erase a local 1, and level 4 has none locally.
    json::object scores{{"1", "150"}, {"2", 400}, {"3", "300"}, {"4", "80"}};
    json::object stars{{"1", 3}, {"2", 2}, {"3", 0}, {"4", 1}};
    world.server.Reply(kFetchPath, 200, ReplyOf({Record("101", "Ann", scores, stars, ServerCounters())}));
    ASSERT_TRUE(SignInUntilFetched(world, Ann([&](engine::Preferences& prefs) {
                                     prefs.SetInt("Lauched", 1);
                                     // This value is what selects the later mode: scores can only
                                     // rise, stars only fill gaps, and boosts are left alone.
                                     prefs.SetInt("firstLaunch", 1);
                                     prefs.SetInt("Lifes", 3);
                                     prefs.SetInt("Gems", 7);
                                     prefs.SetInt("ExtraMoves", 1);
                                     prefs.SetInt("LevelsPlayed", c.localLevelsPlayed);
                                     prefs.SetInt("Score1", 100);
                                     prefs.SetInt("Score2", 500);
                                     prefs.SetInt("Score3", 300);
                                     prefs.SetInt("Level1", 2);
                                     prefs.SetInt("Level2", 0);
                                     prefs.SetInt("Level3", 1);
                                   })));
    auto& app = world.app();
    auto& prefs = app.prefs();
    ASSERT_TRUE(Manager(world).onComplete);
    EXPECT_TRUE(Manager(world).isUserRegistered);

    EXPECT_EQ(prefs.GetInt("Score1"), 150);  // the server's higher score
    EXPECT_EQ(prefs.GetInt("Score2"), 500);  // a lower one changes nothing
    EXPECT_EQ(prefs.GetInt("Score3"), 300);
    EXPECT_EQ(prefs.GetInt("Score4"), 80);
    EXPECT_EQ(prefs.GetInt("Level1"), 2);  // local stars stay, even against more
    EXPECT_EQ(prefs.GetInt("Level2"), 2);  // none locally: the server's
    EXPECT_EQ(prefs.GetInt("Level3"), 1);
    EXPECT_EQ(prefs.GetInt("Level4"), 1);
    EXPECT_EQ(prefs.GetInt("LevelsPlayed"), c.levelsPlayed);
    EXPECT_TRUE(world.log().Contains("LevelsPlayed" + std::to_string(c.levelsPlayed)));
    EXPECT_TRUE(world.log().Contains("----------False"));

    EXPECT_EQ(prefs.GetInt("Lifes"), 3);
    EXPECT_EQ(prefs.GetInt("Gems"), 7);
    EXPECT_EQ(prefs.GetInt("ExtraMoves"), 1);
    // The device never had this counter while the record carries 10. The missing key shows that
    // the boosts were skipped altogether, not merely outvoted by local values.
    EXPECT_FALSE(prefs.HasKey("Packages"));
    EXPECT_EQ(kit::GameStateObject::Instance(app)->lives, 3);
    EXPECT_EQ(kit::GameStateObject::gems(app), 7);
    EXPECT_TRUE(test::LinesStartingWith(world.log(), "--------newBoosts: ").empty());
  }
}

// Servers may send a member natively or as a text that itself holds JSON, and numbers may be
// quoted at either depth. The numeric id 101 must still match the signed-in "101", and "31" must
// be stored as the number 31.
TEST(ServerClientMerge, MembersAsTextsAndNumbersMergeAlike) {
  World world;
  world.AddUser("101", "Ann");
  // fb_id as a number; scores as a text holding an object of a text and a number; boosts as a text.
  world.server.Reply(
      kFetchPath, 200,
      ReplyOf({Record(101, "Ann", json::value("{\"1\":\"120\",\"2\":120}"), json::object{{"1", "2"}, {"2", 3}},
                      json::value("{\"Gems\":\"31\",\"Lifes\":2}"))}));
  ASSERT_TRUE(SignInUntilFetched(world, Ann()));
  auto& prefs = world.app().prefs();
  ASSERT_TRUE(Manager(world).onComplete);
  EXPECT_EQ(prefs.GetInt("Score1"), 120);
  EXPECT_EQ(prefs.GetInt("Score2"), 120);
  EXPECT_EQ(prefs.GetInt("Level1"), 2);
  EXPECT_EQ(prefs.GetInt("Level2"), 3);
  EXPECT_EQ(prefs.GetInt("Gems"), 31);
  EXPECT_EQ(prefs.GetInt("Lifes"), 2);
  EXPECT_TRUE(world.log().Contains("Gems == 31"));
}

TEST(ServerClientMerge, FriendsListIsRebuiltFromEveryRecordWithItsNextLevel) {
  World world;
  world.AddUser("101", "Ann");
  world.server.Reply(kFetchPath, 200,
                     ReplyOf({FriendRecord(202, "Bob", json::object{}), AnnRecord(2),
                              FriendRecord("303", "Cid", json::value("{\"1\":5,\"2\":6,\"3\":7}"))}));
  ASSERT_TRUE(SignInUntilFetched(world, Ann()));
  ASSERT_TRUE(Manager(world).onComplete);
  struct Expected {
    const char* name;
    const char* id;
    std::int32_t level;
  };
  // The next level is the number of scored levels plus one: Bob has none and gets 1, Ann has two
  // and gets 3, Cid has three and gets 4. Cid's scores arrive as a text, so they must be parsed
  // before they are counted. The player's own record is listed too, in the order of the reply.
  const Expected expected[] = {{"Bob", "202", 1}, {"Ann", "101", 3}, {"Cid", "303", 4}};
  const auto& list = GetDataHelper::instance(world.app())->playerFriendData;
  const auto& friends = FacebookManager::Friends(world.app());
  ASSERT_EQ(list.size(), 3u);
  ASSERT_EQ(friends.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(list[i]);
    EXPECT_EQ(list[i]->userName, expected[i].name);
    EXPECT_EQ(list[i]->FacebookID, expected[i].id);
    EXPECT_EQ(list[i]->level, expected[i].level);
    // Compares the pointers, not the contents. Both lists share one object, so a change made
    // through one of them is seen through the other.
    EXPECT_EQ(friends[i], list[i]) << "one record in both lists";
  }
  EXPECT_EQ(GetDataHelper::instance(world.app())->leaderBoardData->size(), 3u);
}

// The friends list keeps the first record of each name, in every rebuild from the cache, and
// records added outside a rebuild are held to the same rule.
TEST(ServerClientMerge, FriendsListKeepsTheFirstRecordOfEachName) {
  World world;
  world.AddUser("101", "Ann");
  world.server.Reply(kFetchPath, 200,
                     ReplyOf({FriendRecord(202, "Bob", json::object{}), AnnRecord(2),
                              FriendRecord(404, "Bob", json::object{}), FriendRecord(303, "Cid", json::object{}),
                              FriendRecord(505, "Cid", json::object{})}));
  ASSERT_TRUE(SignInUntilFetched(world, Ann()));
  ASSERT_TRUE(Manager(world).onComplete);
  auto& app = world.app();
  // Reads the list afresh on each call, so the same lambda can check it after each change.
  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& f : FacebookManager::Friends(app)) out.push_back(f->FacebookID);
    return out;
  };
  // Names decide, not ids: 404 is dropped because 202 already brought the name Bob, and 505
  // because 303 brought Cid.
  const std::vector<std::string> firstOfEachName{"202", "101", "303"};
  EXPECT_EQ(ids(), firstOfEachName);
  EXPECT_EQ(GetDataHelper::instance(app)->playerFriendData.size(), 5u) << "every record stays in the read list";

  // A rebuild has to start over rather than append, otherwise the read list and the friends list
  // would grow with each call.
  GetDataHelper::instance(app)->GetPlayerFriends();
  EXPECT_EQ(ids(), firstOfEachName) << "a second rebuild";

  // A new id does not help a name that is already listed, so this Bob is refused, while Dan below
  // is appended at the end.
  auto bob = std::make_shared<FriendData>();
  bob->userName = "Bob";
  bob->FacebookID = "606";
  Manager(world).AddFriend(bob);
  auto dan = std::make_shared<FriendData>();
  dan->userName = "Dan";
  dan->FacebookID = "707";
  Manager(world).AddFriend(dan);
  EXPECT_EQ(ids(), (std::vector<std::string>{"202", "101", "303", "707"}));

  // A list changed elsewhere (the kit clears it) is rebuilt whole from the cache.
  FacebookManager::Friends(app).clear();
  // Dan is gone after this rebuild because he was added by hand and has no record in the cache.
  GetDataHelper::instance(app)->GetPlayerFriends();
  EXPECT_EQ(ids(), firstOfEachName);
}

TEST(ServerClientMerge, BoostMembersThatAreNoCountersAreSkipped) {
  World world;
  world.AddUser("101", "Ann");
  // Apart from "Gems", these members carry the names of other preferences. Were each member stored
  // under its own name, a reply could replace the player's id, reopen the first launch, switch the
  // music off or unlock 50 levels. Unknown members are skipped one by one, so Gems is still
  // merged.
  json::object boosts{{"fbID", "abc"}, {"Gems", 55}, {"firstLaunch", 0}, {"Music", 0}, {"LevelsPlayed", 50}};
  world.server.Reply(kFetchPath, 200,
                     ReplyOf({Record("101", "Ann", Levels(1, [](int) { return json::value(10); }),
                                     Levels(1, [](int) { return json::value(1); }), boosts)}));
  ASSERT_TRUE(SignInUntilFetched(world, Ann([](engine::Preferences& prefs) { prefs.SetInt("Music", 1); })));
  auto& prefs = world.app().prefs();
  ASSERT_TRUE(Manager(world).onComplete);
  EXPECT_EQ(prefs.GetString("fbID"), "101");
  EXPECT_EQ(prefs.GetInt("Music"), 1);
  // The record has one scored level, so the count is 1. The 50 from the boosts must not get
  // through.
  EXPECT_EQ(prefs.GetInt("LevelsPlayed"), 1);
  EXPECT_EQ(prefs.GetInt("Gems"), 55);
  // A skipped member leaves one warning and no "name == value" line, the form in which a stored
  // counter is logged (compare "Gems == 55" in the first-launch test).
  for (const char* name : {"fbID", "firstLaunch", "Music", "LevelsPlayed"}) {
    EXPECT_EQ(WarningCount(world, std::string("MergeBoosts: \"") + name + "\" is not a counter; skipped"), 1u) << name;
    EXPECT_TRUE(test::LinesStartingWith(world.log(), std::string(name) + " == ").empty()) << name;
  }
}

TEST(ServerClientMerge, RecordSetsThatCannotBeMergedChangeNoProgress) {
  // Leaves only the three members that vary between the cases, so each row shows just what is
  // wrong with it.
  auto ann = [](json::value scores, json::value stars, json::value boosts) {
    return Record("101", "Ann", std::move(scores), std::move(stars), std::move(boosts));
  };
  json::object twoScores{{"1", 900}, {"2", 950}};
  json::object twoStars{{"1", 3}, {"2", 3}};
  struct Case {
    const char* name;
    std::string reply;
  };
  // The rules for a record set: exactly one record of the player, levels without gaps, scores and
  // counts of at least 0, stars no higher than 3 and not negative, and members that hold objects
  // where objects are expected. A sign hidden in a text such as "-5" is refused like the number. A
  // friend's unreadable scores spoil the whole set, even when the player's own record is in order.
  const Case cases[] = {
      {"own record missing", ReplyOf({FriendRecord("202", "Bob", twoScores)})},
      {"own record twice",
       ReplyOf({ann(twoScores, twoStars, ServerCounters()), ann(twoScores, twoStars, ServerCounters())})},
      {"a star value that is no number",
       ReplyOf({ann(twoScores, json::object{{"1", 3}, {"2", "three"}}, ServerCounters())})},
      {"a counter that is no number",
       ReplyOf({ann(twoScores, twoStars, json::object{{"Lifes", 5}, {"Gems", "lots"}})})},
      {"a gap in the levels", ReplyOf({ann(json::object{{"1", 900}, {"3", 950}}, twoStars, ServerCounters())})},
      {"a negative score", ReplyOf({ann(json::object{{"1", 900}, {"2", -5}}, twoStars, ServerCounters())})},
      {"a negative score as text", ReplyOf({ann(json::object{{"1", "-5"}, {"2", 950}}, twoStars, ServerCounters())})},
      {"more than three stars", ReplyOf({ann(twoScores, json::object{{"1", 3}, {"2", 99}}, ServerCounters())})},
      {"negative stars", ReplyOf({ann(twoScores, json::object{{"1", -1}, {"2", 3}}, ServerCounters())})},
      {"a negative count", ReplyOf({ann(twoScores, twoStars, json::object{{"Lifes", 5}, {"Gems", -1}})})},
      {"boosts that hold no object", ReplyOf({ann(twoScores, twoStars, "none")})},
      {"a friend's scores that hold no object",
       ReplyOf({ann(twoScores, twoStars, ServerCounters()), FriendRecord("202", "Bob", 7)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.AddUser("101", "Ann");
    world.server.Reply(kFetchPath, 200, c.reply);
    ASSERT_TRUE(SignInUntilFetched(world, Ann(DevicePlayed(1))));
    auto& app = world.app();
    auto& prefs = app.prefs();
    EXPECT_EQ(test::LinesStartingWith(world.log(), "GetPlayerAllData Exception: ").size(), 1u);
    EXPECT_EQ(prefs.GetInt("Score1"), DeviceScore(1));
    EXPECT_EQ(prefs.GetInt("Level1"), DeviceStars(1));
    // In several cases the first level is valid and only the second is not. Unchanged values at
    // level 1 and a missing "Score2" show that the set is checked as a whole before anything is
    // written.
    EXPECT_FALSE(prefs.HasKey("Score2"));
    EXPECT_EQ(prefs.GetInt("LevelsPlayed"), 1);
    EXPECT_EQ(prefs.GetInt("Gems"), 20);  // the kit's first-run counts
    EXPECT_EQ(prefs.GetInt("Lifes"), 5);
    EXPECT_EQ(kit::GameStateObject::gems(app), 20);
    // The merge logs this line with the level count in first-launch mode. Its absence shows that
    // the failure came before that point.
    EXPECT_TRUE(test::LinesStartingWith(world.log(), "This Is First Launche").empty());
    ExpectFetchFailed(world);
  }
}

// ---- app-request records ------------------------------------------------------------------------

TEST(AppRequestRecords, JsonFormsKeepTheFieldOrderAndEscapeThePayload) {
  struct Case {
    const char* name;
    AppRequest record;
    std::string json;
  };
  // REQDATA is a text that holds JSON, not a nested object, so its quotes are escaped. TOID may
  // name several players, separated by commas. Unlike the id bodies, this form has no blank at the
  // end.
  const Case cases[] = {
      {"sent to three friends", AppRequest("101", "555", "202,303,404", "{\"life\":0}", 0),
       R"({"FBID":"101","REQID":"555","TOID":"202,303,404","REQDATA":"{\"life\":0}","FLAG":0})"},
      {"answered, the asker unset",
       [] {
         // The three-argument constructor sets REQID, REQDATA and FLAG and leaves both player ids
         // empty. Whoever answers a request fills in TOID afterwards, and FBID is then sent as an
         // empty text.
         AppRequest r("123", "{\"life\":1}", 1);
         r.TOID = "456";
         return r;
       }(),
       R"({"FBID":"","REQID":"123","TOID":"456","REQDATA":"{\"life\":1}","FLAG":1})"},
      {"empty", AppRequest(), R"({"FBID":"","REQID":"","TOID":"","REQDATA":"","FLAG":0})"},
      {"quotes and backslashes in ids", AppRequest("a\"b", "c\\d", "", "", 2),
       R"({"FBID":"a\"b","REQID":"c\\d","TOID":"","REQDATA":"","FLAG":2})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.record.ToJson(), c.json) << c.name;
    boost::system::error_code ec;
    json::parse(c.record.ToJson(), ec);
    EXPECT_FALSE(ec) << c.name;
  }
}

// Stands in for the inbox and the deep-link pop-up: keeps what the reads hand on.
class RecordingInbox final : public engine::ComponentOf<RecordingInbox>, public InboxReceiver, public DeepLinkReceiver {
 public:
  // Each call adds one entry, so the outer size tells how often rows were handed on and the inner
  // size how many rows came. An empty list handed on can thus be told from no call at all.
  std::vector<std::vector<RequestRow>> requests;
  std::vector<std::vector<GiftRow>> gifts;
  std::vector<DeepLinkRecord> deepLinks;
  void MyAppRequests(const std::vector<RequestRow>& rows) override { requests.push_back(rows); }
  void MyGiftRequests(const std::vector<GiftRow>& rows) override { gifts.push_back(rows); }
  void ShowRequest(const DeepLinkRecord& record) override { deepLinks.push_back(record); }

 protected:
  // Registers the component under both interfaces, which is how the reads find it. It must exist
  // before a reply is handled, so AppRequestWorld adds it in its constructor, before a test starts
  // a read.
  void Awake() override {
    SetReceiver<InboxReceiver>(*this);
    SetReceiver<DeepLinkReceiver>(*this);
  }
};

struct AppRequestWorld {
  World world;
  RecordingInbox* inbox = nullptr;
  GetDataHelper* reads = nullptr;

  AppRequestWorld() {
    world.AddUser("101", "Ann");
    auto& app = world.Start(DeviceOptions::LoggedInAs("101"));
    inbox = &app.CreateObject("Inbox").AddComponent<RecordingInbox>();
    reads = GetDataHelper::instance(app);
    // The friends are set by hand after the start, so the reads can look up ids 202 and 303
    // without a scripted record fetch. Tests use ids such as 999 or 77 for people who are not
    // friends.
    FacebookManager::Friends(app) = {std::make_shared<FriendData>(FriendData{"Bob", "202", nullptr, 3, {}}),
                                     std::make_shared<FriendData>(FriendData{"Cid", "303", nullptr, 1, {}})};
  }
  // Runs until the request to `path` has been answered and handled: the server has it and no
  // reply is still on its way back.
  void RunUntilAnswered(const std::string& path, std::size_t count = 1) {
    // `count` is the total for the path since the start, not the number of new requests, so a
    // second read on the same path has to wait for 2. A failed ASSERT only leaves this method; the
    // test that called it goes on.
    ASSERT_TRUE(world.RunUntil([&] { return world.server.Requests(World::Path(path)).size() >= count; }));
    ASSERT_TRUE(world.RunUntil([&] { return world.app().http().inFlight() == 0; }));
    world.Frames(2);
  }
};

TEST(AppRequestReads, BodiesNameTheIdsAsTheCallersGaveThem) {
  AppRequestWorld w;
  for (const char* path : {"/getapprequest", "/getacceptedrequestids", "/getfriendsapprequest"})
    w.world.server.Reply(World::Path(path), 200, "[]");
  // The id lists differ by caller: this one carries single quotes around each id, which travel
  // unchanged inside the JSON text, while the single read below sends bare ids and no player id.
  w.reads->GetApprequest("'111','222'", "101");
  w.reads->GetAcceptedAppRequest("'111','222'", "101");
  w.reads->GetFriendsApprequest(R"({"111":"202","112":"303"})");
  w.reads->SingleGetApprequest("111,222");
  w.RunUntilAnswered("/getapprequest", 2);
  w.RunUntilAnswered("/getacceptedrequestids");
  w.RunUntilAnswered("/getfriendsapprequest");
  std::vector<std::string> reads;
  for (const auto& r : w.world.server.Requests(World::Path("/getapprequest"))) reads.push_back(r.body);
  // Two requests share this path and may arrive in either order. After sorting, the quoted list
  // comes first, because an apostrophe sorts before a digit.
  std::sort(reads.begin(), reads.end());
  EXPECT_EQ(reads, (std::vector<std::string>{R"({"REQID":"'111','222'","FBID":"101"} )", R"({"REQID":"111,222"} )"}));
  EXPECT_EQ(w.world.server.Requests(World::Path("/getacceptedrequestids")).at(0).body,
            R"({"REQID":"'111','222'","FBID":"101"} )");
  // This body is the caller's map word for word, without the trailing blank of the id bodies,
  // since the caller has already written it as JSON.
  EXPECT_EQ(w.world.server.Requests(World::Path("/getfriendsapprequest")).at(0).body, R"({"111":"202","112":"303"})");
  for (const char* line :
       {"<color=green> GetApprequest: is called  </color>", "<color=green> GetAcceptedAppRequest: is called  </color>",
        "<color=green> GetFriendsApprequest: is called  </color>",
        "<color=green> Single GetApprequest: is called  </color>", R"(Json String{"111":"202","112":"303"})"})
    EXPECT_TRUE(w.world.log().Contains(line)) << line;
  // Empty arrays still reach the inbox; an empty deep-link reply shows nothing.
  ASSERT_EQ(w.inbox->requests.size(), 1u);
  // Of the two reads on "/getapprequest" only the one by player feeds the inbox; the single read
  // feeds the deep-link receiver. That is why one entry is expected here and not two.
  EXPECT_TRUE(w.inbox->requests[0].empty());
  ASSERT_EQ(w.inbox->gifts.size(), 1u);
  EXPECT_TRUE(w.inbox->deepLinks.empty());
}

TEST(AppRequestReads, RepliesBecomeRowsWithTheirFriends) {
  AppRequestWorld w;
  w.world.server.Reply(World::Path("/getapprequest"), 200,
                       R"([{"req_id":"111","fb_id":"202","req_data":{"life":0}},)"
                       R"({"req_id":222,"fb_id":"999","req_data":"{\"life\":0}"}])");
  w.world.server.Reply(
      World::Path("/getfriendsapprequest"), 200,
      R"([{"req_id":"111","to_id":"303","req_data":"{\"life\":1}"},{"req_id":"112","to_id":"77","req_data":{"gems":10}}])");
  w.reads->GetApprequest("'111','222'", "101");
  w.reads->GetFriendsApprequest(R"({"111":"303"})");
  w.RunUntilAnswered("/getapprequest");
  w.RunUntilAnswered("/getfriendsapprequest");

  ASSERT_EQ(w.inbox->requests.size(), 1u);
  const auto& requests = w.inbox->requests[0];
  ASSERT_EQ(requests.size(), 2u);
  // A request row finds its friend by "fb_id", the sender. The gift rows further down are matched
  // by "to_id", the player the request went to, because there the signed-in player is the one who
  // asked.
  EXPECT_EQ(requests[0].req_id, "111");
  ASSERT_TRUE(requests[0].friendData);
  EXPECT_EQ(requests[0].friendData->userName, "Bob");
  EXPECT_EQ(requests[1].req_id, "222");                   // a number read as text
  EXPECT_FALSE(requests[1].friendData);                   // a sender who is no known friend
  EXPECT_EQ(requests[0].req_data, requests[1].req_data);  // an object and a text holding it alike
  EXPECT_EQ(w.world.log().Count("PlayerRequestData Friend is Assigned:"), 1u);

  ASSERT_EQ(w.inbox->gifts.size(), 1u);
  const auto& gifts = w.inbox->gifts[0];
  ASSERT_EQ(gifts.size(), 2u);
  EXPECT_EQ(gifts[0].to_id, "303");
  ASSERT_TRUE(gifts[0].friendData);
  EXPECT_EQ(gifts[0].friendData->FacebookID, "303");
  EXPECT_EQ(json::serialize(gifts[1].req_data), R"({"gems":10})");
  EXPECT_FALSE(gifts[1].friendData);
  EXPECT_EQ(w.world.log().Count("Friend Found"), 1u);
  // Besides handing the rows on, the helper keeps them in its own lists, including rows for which
  // no friend was found.
  EXPECT_EQ(w.reads->plyerRequests.size(), 2u);
  EXPECT_EQ(w.reads->acceptedPlyerRequests.size(), 2u);
}

TEST(AppRequestReads, RepliesThatCannotBeReadHandNothingOn) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string line;  // logged
  };
  // In the last case the first record is good and the second carries the text "life", which holds
  // no object. One bad record is enough to keep the whole reply from the inbox, rather than
  // handing on the part that could be read.
  const Case cases[] = {
      {"server error", 200, "Error", "Ther was internal error !!!"},
      {"empty", 200, "", "No User Found Try To add User"},
      {"HTTP error", 500, "oops", "HTTP/1.1 500 Internal Server Error"},
      {"not an array", 200, R"({"req_id":"1"})", "GetApprequest Exception: reply is not an array of records"},
      {"a payload that is no object", 200,
       R"([{"req_id":"1","fb_id":"202","req_data":{"life":0}},{"req_id":"2","req_data":"life"}])",
       "GetApprequest Exception: a record's \"req_data\" does not hold an object: life"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppRequestWorld w;
    // A row from an earlier read, put there to see whether a failed reply wipes the list.
    w.reads->plyerRequests = {RequestRow{"old", {}, nullptr}};
    w.world.server.Reply(World::Path("/getapprequest"), c.status, c.body, "text/plain");
    w.reads->GetApprequest("'1'", "101");
    w.RunUntilAnswered("/getapprequest");
    EXPECT_TRUE(w.world.log().Contains(c.line));
    EXPECT_TRUE(w.inbox->requests.empty());
    // Only a reply that parses replaces the list (the bad element ends it part way).
    if (std::string(c.name) != "a payload that is no object") {
      ASSERT_EQ(w.reads->plyerRequests.size(), 1u);
      EXPECT_EQ(w.reads->plyerRequests[0].req_id, "old");
    }
  }
}

// A player whose friends hold hundreds of requests: the server reads at most 200 ids a call, so
// the reads go in parts and the inbox gets every row at once; a part refused fails the read.
TEST(AppRequestReads, LongListsAreReadInPartsAndHandedOnOnce) {
  // With at most 200 ids a call, 450 ids make parts of 200, 200 and 50, hence the three requests
  // expected on each path.
  constexpr std::size_t kRequests = 450;
  std::string ids;
  json::object requestFriends;
  for (std::size_t i = 0; i < kRequests; ++i) {
    const std::string id = std::to_string(5000 + i);
    // Builds the quoted form '5000','5001' and so on up to '5449', with no comma before the first
    // id.
    ids += (i ? ",'" : "'") + id + "'";
    requestFriends[id] = "303";
  }
  // Each part's reply holds one record per id it asked for; a part larger than the server's
  // limit is refused as the server refuses it.
  auto echo = [](bool map, std::optional<std::string> refuse) {
    return [map, refuse](const test::RecordedRequest& request) -> test::ScriptedReply {
      const auto body = json::parse(request.body).as_object();
      std::vector<std::string> asked;
      if (map) {
        // The map's keys are the request ids asked for. Its values, the friends, are not needed to
        // count them.
        for (const auto& member : body) asked.emplace_back(member.key());
      } else {
        std::string list(body.at("REQID").as_string());
        std::erase(list, '\'');
        // Splits at commas. A failed find returns npos, which min turns into the list's end. For
        // "5000,5001", of size 9, the first pass cuts at 4 and the second at 9; start then becomes
        // 10, which ends the loop and leaves no empty last id.
        for (std::size_t start = 0; start <= list.size();) {
          const auto comma = std::min(list.find(',', start), list.size());
          asked.push_back(list.substr(start, comma - start));
          start = comma + 1;
        }
      }
      if (asked.size() > 200) return {400, "too many ids", "text/plain"};
      if (refuse && std::find(asked.begin(), asked.end(), *refuse) != asked.end()) return {500, "oops", "text/plain"};
      json::array records;
      // Each record has both "fb_id" and "to_id", so the same reply fits the request read and the
      // gift read.
      for (const auto& id : asked)
        records.push_back(
            json::object{{"req_id", id}, {"fb_id", "202"}, {"to_id", "303"}, {"req_data", "{\"life\":1}"}});
      return {200, json::serialize(records)};
    };
  };
  {
    AppRequestWorld w;
    w.world.server.Handle(World::Path("/getapprequest"), echo(false, std::nullopt));
    w.world.server.Handle(World::Path("/getfriendsapprequest"), echo(true, std::nullopt));
    w.reads->GetApprequest(ids, "101");
    w.reads->GetFriendsApprequest(json::serialize(requestFriends));
    w.RunUntilAnswered("/getapprequest", 3);
    w.RunUntilAnswered("/getfriendsapprequest", 3);
    EXPECT_EQ(w.world.server.Requests(World::Path("/getapprequest")).size(), 3u);
    EXPECT_EQ(w.world.server.Requests(World::Path("/getfriendsapprequest")).size(), 3u);
    ASSERT_EQ(w.inbox->requests.size(), 1u);
    ASSERT_EQ(w.inbox->requests[0].size(), kRequests);
    EXPECT_EQ(w.inbox->requests[0].front().req_id, "5000");
    // The last row must be 5449. Together with the first row and the size, this shows that the
    // parts are joined in the order of the ids and not in the order of their arrival.
    EXPECT_EQ(w.inbox->requests[0].back().req_id, std::to_string(5000 + kRequests - 1));
    ASSERT_EQ(w.inbox->gifts.size(), 1u);
    EXPECT_EQ(w.inbox->gifts[0].size(), kRequests);
  }
  {
    AppRequestWorld w;
    // Id 5300 stands at index 300, in the second part when the map is cut in order. The other
    // parts succeed, yet none of their rows may reach the inbox, since a partial list would look
    // like a complete one.
    w.world.server.Handle(World::Path("/getfriendsapprequest"), echo(true, std::string("5300")));
    w.reads->GetFriendsApprequest(json::serialize(requestFriends));
    w.RunUntilAnswered("/getfriendsapprequest", 3);
    EXPECT_TRUE(w.inbox->gifts.empty());
    EXPECT_TRUE(w.world.log().Contains("HTTP/1.1 500 Internal Server Error"));
  }
}

TEST(AppRequestReads, AnsweredIdsAndTheDeepLinkRecord) {
  AppRequestWorld w;
  // The middle element has no "req_id". It is passed over with a log line instead of ending the
  // read, and the number 222 is kept as a text.
  w.world.server.Reply(World::Path("/getacceptedrequestids"), 200, R"([{"req_id":"111"},{"flag":1},{"req_id":222}])");
  w.world.server.Reply(World::Path("/getapprequest"), 200,
                       R"([{"req_id":"111","fb_id":"202","to_id":"101","req_data":"{\"life\":0}"},)"
                       R"({"req_id":"222","fb_id":"303","to_id":"101","req_data":{"gems":0}}])");
  w.reads->GetAcceptedAppRequest("'111','222'", "101");
  w.reads->SingleGetApprequest("111");
  w.RunUntilAnswered("/getacceptedrequestids");
  w.RunUntilAnswered("/getapprequest");
  EXPECT_EQ(w.reads->acceptedReqs, (std::vector<std::string>{"111", "222"}));
  EXPECT_EQ(w.world.log().Count("acceptedReqs : "), 1u);  // the element without an id
  ASSERT_EQ(w.inbox->deepLinks.size(), 1u);
  const auto& shown = w.inbox->deepLinks[0];
  EXPECT_EQ(shown.req_id, "111");  // the first element only
  EXPECT_EQ(shown.to_id, "101");
  EXPECT_EQ(json::serialize(shown.req_data), R"({"life":0})");
  ASSERT_TRUE(shown.fd);
  EXPECT_EQ(shown.fd->userName, "Bob");

  // A record naming no known friend shows no friend, not the previous request's.
  w.world.server.Reply(World::Path("/getapprequest"), 200, R"([{"req_id":"333","fb_id":"999","req_data":{"life":0}}])");
  w.reads->SingleGetApprequest("333");
  // Waits for 2 because the first read's request is still counted for this path.
  w.RunUntilAnswered("/getapprequest", 2);
  ASSERT_EQ(w.inbox->deepLinks.size(), 2u);
  EXPECT_FALSE(w.inbox->deepLinks[1].fd);
}

TEST(AppRequestWrites, BodiesOfTheThreeWrites) {
  AppRequestWorld w;
  for (const char* path : {"/addapprequest", "/updateapprequest", "/bacthupdateapprequest"})
    w.world.server.Reply(World::Path(path), 200, R"({"result":"applied"})");
  auto& app = w.world.app();
  AddDataHelper::instance(app)->AddNewApprequest(AppRequest("101", "555", "202,303", "{\"life\":0}", 0));
  AppRequest answered("123", "{\"life\":1}", 1);
  answered.TOID = "101";
  UpdateDataHelper::instance(app)->UpdateApprequest(answered);
  // Each element is the finished text of a record wrapped as a JSON string. Putting the objects
  // themselves into the array would send a different body.
  json::array bulk{json::string(answered.ToJson()), json::string(AppRequest("124", "{\"gems\":10}", 1).ToJson())};
  UpdateDataHelper::instance(app)->UpdateBulkApprequest(bulk);
  w.RunUntilAnswered("/bacthupdateapprequest");
  w.RunUntilAnswered("/addapprequest");
  w.RunUntilAnswered("/updateapprequest");
  // The checks look at each path separately, so it does not matter in which order the three writes
  // reached the server.
  EXPECT_EQ(w.world.server.Requests(World::Path("/addapprequest")).at(0).body,
            R"({"FBID":"101","REQID":"555","TOID":"202,303","REQDATA":"{\"life\":0}","FLAG":0})");
  EXPECT_EQ(w.world.server.Requests(World::Path("/updateapprequest")).at(0).body,
            R"({"FBID":"","REQID":"123","TOID":"101","REQDATA":"{\"life\":1}","FLAG":1})");
  // An indented array of two strings, not of two objects; the payload's quotes escaped twice.
  const std::string body = w.world.server.Requests(World::Path("/bacthupdateapprequest")).at(0).body;
  EXPECT_EQ(body,
            "[\n"
            R"(  "{\"FBID\":\"\",\"REQID\":\"123\",\"TOID\":\"101\",\"REQDATA\":\"{\\\"life\\\":1}\",\"FLAG\":1}",)"
            "\n"
            R"(  "{\"FBID\":\"\",\"REQID\":\"124\",\"TOID\":\"\",\"REQDATA\":\"{\\\"gems\\\":10}\",\"FLAG\":1}")"
            "\n]");
  const json::value parsed = json::parse(body);
  ASSERT_TRUE(parsed.is_array());
  // Undoing one level of escaping gives back exactly what ToJson produced, so whoever receives the
  // array parses each element a second time.
  EXPECT_EQ(parsed.get_array().at(0).as_string(), answered.ToJson());
  for (const char* line :
       {"<color=green> AddNewApprequest: is called  </color>", "<color=green> UpdateApprequest: is called  </color>",
        "<color=green> UpdateBulkApprequest: is called  </color>"})
    EXPECT_TRUE(w.world.log().Contains(line)) << line;
  EXPECT_EQ(w.world.log().Count(R"(Result: {"result":"applied"})"), 3u);
}

TEST(AppRequestWrites, ARecordHeldOfflineIsCreatedOnceTheDeviceIsBackEvenAfterARestart) {
  World world;
  world.AddUser("101", "Ann");
  auto options = DeviceOptions::LoggedInAs("101");
  options.reachability = engine::NetworkReachability::NotReachable;
  auto& app = world.Start(options);
  world.server.Reply(World::Path("/addapprequest"), 200, R"({"result":"applied"})");
  AddDataHelper::instance(app)->HoldApprequestUntilOnline(AppRequest("101", "555", "202", "{\"life\":0}", 0));
  AddDataHelper::instance(app)->HoldApprequestUntilOnline(AppRequest("101", "556", "303", "{\"life\":0}", 0));
  // The frames give a wrongly sent request time to arrive. The server already has a reply for this
  // path, so only the missing connection holds the records back.
  world.Frames(5);
  EXPECT_TRUE(world.server.Requests(World::Path("/addapprequest")).empty());

  // Restart gives a new App, and from here on only `again` may be used. The held records have to
  // come from what was stored on the device, as the objects of the first run are gone.
  auto& again = world.Restart(options);  // still offline after a restart
  world.Frames(5);
  EXPECT_TRUE(world.server.Requests(World::Path("/addapprequest")).empty());
  again.SetInternetReachability(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
  // The wait ends as soon as two requests have arrived. The frames after it leave time for a
  // duplicate, which the comparison of the sorted bodies would then reveal.
  ASSERT_TRUE(world.RunUntil([&] { return world.server.Requests(World::Path("/addapprequest")).size() >= 2; }));
  world.Frames(10);
  const auto sent = world.server.Requests(World::Path("/addapprequest"));
  // Each once; the two requests travel side by side, so they may arrive in either order.
  std::vector<std::string> bodies;
  for (const auto& request : sent) bodies.push_back(request.body);
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies, (std::vector<std::string>{AppRequest("101", "555", "202", "{\"life\":0}", 0).ToJson(),
                                              AppRequest("101", "556", "303", "{\"life\":0}", 0).ToJson()}));
  // The stored list must be removed once it has been sent, or the next start would create the same
  // records again.
  EXPECT_FALSE(again.prefs().HasKey("pendingAppRequests"));
}

}  // namespace
}  // namespace nectar

// ---- where the access token travels ------------------------------------------------------------

#include "platform/facebook/FacebookSdk.h"

namespace nectar {
namespace {

// The warning lines about a held-back token.
std::size_t TokenWarnings(test::World& world) {
  // count_if returns a signed type. The cast lets the result be compared with unsigned literals
  // without a warning about mixed signs.
  return static_cast<std::size_t>(
      std::count_if(world.log().lines.begin(), world.log().lines.end(), [](const auto& line) {
        return line.level == engine::LogLevel::Warning && line.text.starts_with("The access token is not sent to ");
      }));
}

TEST(ServerClientToken, TravelsOnlyOverHttpsOrToThisMachine) {
  test::World world;
  world.AddUser("101", "Ann");
  auto& app = world.Start(test::DeviceOptions::LoggedInAs("101"));
  auto* sdk = fb::Facebook(app);
  ASSERT_TRUE(sdk && sdk->CurrentAccessToken());
  const std::string token = sdk->CurrentAccessToken()->tokenString;
  // The token goes out over https to whatever host, and over plain http only to this machine: a
  // dotted address beginning with 127, the name localhost, or the IPv6 loopback in short or long
  // form. Letter case in scheme and host does not matter, and a user name before a single '@' is
  // ignored. A longer name that merely begins like a local one does not count, and an address that
  // can be read in two ways gets no token.
  const struct {
    const char* address;
    bool sent;
  } cases[] = {
      {"https://game.example/plumswirlv1/getplayeralldata", true},
      {"HTTPS://game.example:3333/plumswirlv1/getplayeralldata", true},
      {"http://127.0.0.1:3333/plumswirlv1/getplayeralldata", true},
      {"http://127.45.6.7/plumswirlv1/log", true},
      {"http://localhost:3333/plumswirlv1/log", true},
      {"HTTP://LocalHost/plumswirlv1/log", true},
      {"http://[::1]:3333/plumswirlv1/log", true},
      {"http://[0:0:0:0:0:0:0:1]/plumswirlv1/log", true},
      {"http://player@127.0.0.1:3333/plumswirlv1/log", true},
      {"http://game.example:3333/plumswirlv1/getplayeralldata", false},
      {"http://10.0.0.5:3333/plumswirlv1/log", false},
      {"http://128.0.0.1/plumswirlv1/log", false},
      {"http://[::2]/plumswirlv1/log", false},
      {"http://127.0.0.1.game.example/plumswirlv1/log", false},
      {"http://localhost.game.example/plumswirlv1/log", false},
      {"http://127.0.0.1@game.example/plumswirlv1/log", false},    // the host comes after the '@'
      {"http://a@127.0.0.1@game.example/plumswirlv1/log", false},  // which host? none is safe
      {"http://game.example\\@127.0.0.1/plumswirlv1/log", false},
      {"http://[::1]game.example/plumswirlv1/log", false},
      {"http://2130706433/plumswirlv1/log", false},  // 127.0.0.1 as one number: only dotted decimal counts
      {"http://0x7f.0.0.1/plumswirlv1/log", false},
      {"http:/127.0.0.1/plumswirlv1/log", false},
      {"game.example/plumswirlv1/log", false},
  };
  for (const auto& c : cases) {
    // The request is only built and not sent, so the made-up hosts are never contacted. The
    // decision about the token falls while the headers are written.
    const auto request = CreatePostRequest(app, c.address, "{}");
    // Collects each Authorization value instead of looking for one, so a header attached twice
    // fails the comparison too.
    std::vector<std::string> authorization;
    for (const auto& [name, value] : request->headers)
      if (name == "Authorization") authorization.push_back(value);
    EXPECT_EQ(authorization, c.sent ? std::vector<std::string>{"Bearer " + token} : std::vector<std::string>{})
        << c.address;
    EXPECT_EQ(request->headers.front(), (std::pair<std::string, std::string>{"Content-Type", "application/json"}))
        << c.address;
  }
  // Said once per App, as a warning naming where, never the token.
  EXPECT_EQ(TokenWarnings(world), 1u);
  // Checks the whole log of this App, not just the warning, for the token's text.
  for (const auto& line : world.log().lines) EXPECT_EQ(line.text.find(token), std::string::npos) << line.text;
  // The warning names the first address in the table that was held back, with scheme, host and
  // port but without its path. Later addresses add no line, so the log does not show them.
  EXPECT_TRUE(std::any_of(world.log().lines.begin(), world.log().lines.end(), [](const auto& line) {
    return line.text.starts_with("The access token is not sent to http://game.example:3333:");
  }));

  auto& again = world.Restart(test::DeviceOptions::LoggedInAs("101"));
  // One held-back request is enough. The count starts from nothing after the restart, so 1 means
  // that the new App has warned for itself.
  CreatePostRequest(again, "http://game.example:3333/plumswirlv1/log", "{}");
  EXPECT_EQ(TokenWarnings(world), 1u) << "a new App (with a log of its own) says it again";
}

}  // namespace
}  // namespace nectar
