// The player-record writes against a loopback game server: the bodies on the wire, the log lines,
// the friends text, the reply judging and the kit's pushes after a won level.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/kit/GameStateObject.h"
#include "platform/kit/LevelController.h"
#include "server/AddDataHelper.h"
#include "server/DatabaseHelper.h"
#include "server/UpdateDataHelper.h"
#include "support/LogLines.h"
#include "support/World.h"

namespace nectar {
namespace {

using test::World;

// Ann with two levels played and a few counters; nobody is signed in.
void StoreAnn(engine::Preferences& p) {
  p.SetString("playerName", "Ann");
  p.SetString("fbID", "101");
  p.SetString("playerEmail", "ann@example.com");
  p.SetInt("LevelsPlayed", 2);
  p.SetInt("Score1", 120);
  p.SetInt("Score2", 300);
  p.SetInt("Level1", 3);
  p.SetInt("Level2", 1);
  p.SetInt("Lifes", 5);
  p.SetInt("Gems", 10);
  p.SetInt("Lauched", 1);  // past the kit's first run, which would reset the counters
}

// Scores travel as quoted strings, while stars and boosts are plain numbers. The bodies are
// compared as whole texts, so these types and the key order matter.
constexpr const char* kScores = R"({"1":"120","2":"300"})";
constexpr const char* kStars = R"({"1":3,"2":1})";
// StoreAnn sets only Lifes and Gems; the boosts missing from the store are still expected in the
// text, as 0.
constexpr const char* kBoosts =
    R"({"Lifes":5,"Gems":10,"ExtraMoves":0,"Stripes":0,"ExtraTime":0,"Bomb":0,"Colorful_bomb":0,"Hand":0,)"
    R"("Random_color":0,"Packages":0})";

// A JSON text as it travels inside the body: a JSON string's content.
std::string Quoted(const std::string& text) {
  // Escapes quotes and backslashes only, which is enough as the texts here hold no control
  // characters. For example {"1":3} becomes {\"1\":3}.
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Builds the exact body expected on the wire. A part that a write does not carry is passed as ""
// and keeps its key with an empty string. The name and the email go in unescaped, so they must
// hold no quotes or backslashes.
std::string Body(const std::string& name, const std::string& scores, const std::string& stars,
                 const std::string& boosts, const std::string& friends, const std::string& email) {
  return "{\"NAME\":\"" + name + "\",\"FBID\":\"101\",\"SCORE_DATA\":\"" + Quoted(scores) + "\",\"LEVELSTARS\":\"" +
         Quoted(stars) + "\",\"BOOSTS\":\"" + Quoted(boosts) + "\",\"FRIEND\":\"" + Quoted(friends) +
         "\",\"FBEMAIL\":\"" + email + "\"}";
}

// Gives every test its own running World with Ann's store, as gtest constructs the fixture anew
// for each test. The log starts empty, so index 0 is the first line a test causes itself.
class WritesTest : public ::testing::Test {
 public:
  // ASSERT_TRUE returns from its function and cannot be used in a constructor, so a failed start
  // is reported by EXPECT_TRUE and the test body still runs.
  WritesTest() {
    test::DeviceOptions options;
    options.prefs = StoreAnn;
    world.Start(options);
    // The Facebook SDK's start-up lines come first; the tests read what follows.
    EXPECT_TRUE(world.RunUntil([&] { return test::AnyLineContains(world.log(), "FB.Init completed"); }));
    world.log().lines.clear();
  }

  engine::App& app() { return world.app(); }
  AddDataHelper& adds() { return *AddDataHelper::instance(app()); }
  UpdateDataHelper& updates() { return *UpdateDataHelper::instance(app()); }

  // The lines written from `from` on, up to and including the first that starts with "Result: "
  // or equals `last`.
  std::vector<std::string> LinesFrom(std::size_t from, const std::string& last = "") {
    std::vector<std::string> out;
    for (std::size_t i = from; i < world.log().lines.size(); ++i) {
      const auto& text = world.log().lines[i].text;
      out.push_back(text);
      // Without a match, all lines to the end of the log are returned. The empty default of last
      // is ruled out first, or a blank log line would end the list early.
      if (text.starts_with("Result: ") || (!last.empty() && text == last)) break;
    }
    return out;
  }

  // Looks through the whole log, not just new lines, so a caller has to clear the log before it
  // waits for a text that an earlier step has already logged.
  bool UntilLine(const std::string& text) {
    return world.RunUntil([&] { return world.log().Contains(text); });
  }

  World world;
};

TEST_F(WritesTest, EachWritePostsItsFormAndLogsItsLines) {
  // One row per write: the call, the path before World::Path is applied, the exact body and the
  // exact log lines in order.
  struct Case {
    const char* name;
    std::function<void(WritesTest&)> call;
    std::string path;
    std::string body;
    std::vector<std::string> lines;  // from the call to the reply's line
  };
  // AddNewPlayer and UpdatePlayer both send the whole record, with the friends left empty.
  const std::string full = Body("Ann", kScores, kStars, kBoosts, "", "ann@example.com");
  // Nothing in this test fetches a leaderboard, so the two writes that carry scores for an update
  // log this line. It does not stop them: their request still goes out and gets its reply.
  const std::string noCache = "Update LeaderBoard Exception: no leaderboard fetched yet";
  // The bodies show what each write leaves empty: the scores write has no stars or boosts, and the
  // two friends writes drop even the email that is in the store. DisplayNewLog sends its text as
  // it stands, without the record around it, though still with the JSON content type checked
  // below.
  const std::vector<Case> cases = {
      {"AddNewPlayer",
       [](WritesTest& t) { t.adds().AddNewPlayer(); },
       "/addplayerdata",
       full,
       {"<color=green> AddNewPlayer: is called  </color>", std::string("SCORE_DATA: ") + kScores,
        std::string("STARS_DATA: ") + kStars, std::string("BOOSTS_DATA: ") + kBoosts, "Result: stored"}},
      {"UpdatePlayer",
       [](WritesTest& t) { t.updates().UpdatePlayer(); },
       "/updateplayerdata",
       full,
       {"<color=green> UpdatePlayer: is called  </color>", noCache, std::string("SCORE_DATA: ") + kScores,
        std::string("STARS_DATA: ") + kStars, std::string("BOOSTS_DATA: ") + kBoosts,
        std::string("playerInstance: 101,") + kScores + ",ann@example.com", "Result: stored"}},
      {"UpdatePlayerScore",
       [](WritesTest& t) { t.updates().UpdatePlayerScore(); },
       "/updateplayerscore",
       Body("Ann", kScores, "", "", "", "ann@example.com"),
       {noCache, std::string("SCORE_DATA: ") + kScores, "Result: stored"}},
      {"UpdatePlayerBoosts",
       [](WritesTest& t) { t.updates().UpdatePlayerBoosts(); },
       "/updateplayerboosts",
       Body("Ann", "", "", kBoosts, "", "ann@example.com"),
       {"<color=green> UpdatePlayerBoosts: is called  </color>", std::string("BOOSTS_DATA: ") + kBoosts,
        "Result: stored"}},
      {"UpdatePlayerStars",
       [](WritesTest& t) { t.updates().UpdatePlayerStars(); },
       "/updateplayerstars",
       Body("Ann", "", kStars, "", "", "ann@example.com"),
       {"<color=green> UpdatePlayerStars: is called  </color>", std::string("STARS_DATA: ") + kStars,
        std::string("playerInstance: 101,") + kStars, "Result: stored"}},
      {"UpdatePlayerFriends",
       [](WritesTest& t) { t.updates().UpdatePlayerFriends(PlayerData(t.app(), std::string(R"({"0":"7"})"))); },
       "/updateplayerfriends",
       Body("Ann", "", "", "", R"({"0":"7"})", ""),
       {"<color=green> UpdatePlayerFriends: is called  </color>", "Result: stored"}},
      {"AddPlayerFriends",
       [](WritesTest& t) { t.adds().AddPlayerFriends(R"({"friends":{"data":[{"id":"11"},{"id":"22"}]},"id":"101"})"); },
       "/addplayerfriends",
       Body("Ann", "", "", "", R"({"0":"11","1":"22"})", ""),
       {"<color=green> AddPlayerFriends: is called  </color>", "Result: stored"}},
      {"DisplayNewLog",
       [](WritesTest& t) { t.adds().DisplayNewLog("deferred link: not {json"); },
       "/log",
       "deferred link: not {json",
       {"<color=green> DisplayNewLog: is called  </color>", "deferred link: not {json", "Result: stored"}},
  };
  for (const auto& c : cases) {
    world.server.ClearRequests();
    world.server.Reply(World::Path(c.path), 200, "stored", "text/plain");
    // The lines of this case start here; LinesFrom reads from this index up to the reply's line.
    const std::size_t from = world.log().lines.size();
    c.call(*this);
    ASSERT_TRUE(UntilLine("Result: stored")) << c.name;
    const auto requests = world.server.Requests();
    // Exactly one request per call; an extra push set off by a write would fail here.
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].path, World::Path(c.path)) << c.name;
    EXPECT_EQ(requests[0].method, "POST") << c.name;
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json") << c.name;
    EXPECT_EQ(requests[0].body, c.body) << c.name;
    EXPECT_EQ(LinesFrom(from), c.lines) << c.name;
    // Every case ends with the same "Result: stored", so a line left over would end the next
    // case's wait before its reply came.
    world.log().lines.clear();
  }
}

TEST_F(WritesTest, ReplyIsOnlyLogged) {
  test::RefusedPort refused;
  struct Case {
    const char* name;
    test::ScriptedReply reply;
    std::string line;
  };
  // With status 200 the body is logged after "Result: ", whether it reads "Error" or is empty.
  // With 404 the body is dropped and the status line is logged by itself, without the prefix.
  const std::vector<Case> cases = {
      {"server error text", {200, "Error", "text/plain", {}}, "Result: Error"},
      {"empty reply", {200, "", "text/plain", {}}, "Result: "},
      {"HTTP error with a body", {404, "Error", "text/plain", {}}, "HTTP/1.1 404 Not Found"},
  };
  const std::string path = World::Path("/updateplayerboosts");
  for (const auto& c : cases) {
    world.server.Reply(path, c.reply);
    world.log().lines.clear();
    updates().UpdatePlayerBoosts();
    ASSERT_TRUE(UntilLine(c.line)) << c.name;
    // A few more frames give any further line the chance to show up; the check that the reply is
    // the last line would prove little without them.
    world.Frames(3);
    // The 404 line has no "Result: " prefix, so it is passed as the line to stop at.
    EXPECT_EQ(LinesFrom(0, c.line).size(), 3u) << c.name << ": is called, boosts text, reply";
    EXPECT_EQ(world.log().lines.back().text, c.line) << c.name;
  }

  // A server that cannot be reached: the request's error text, no "Result: ".
  World other;
  test::DeviceOptions options;
  options.prefs = StoreAnn;
  // A second device with the same store gets its own server address, which leaves the fixture's
  // world and its scripted server untouched.
  auto& device = other.Start(options);
  DatabaseHelper::Settings(device).SERVER = refused.url("/plumswirlv1");  // before the table is first used
  UpdateDataHelper::instance(device)->UpdatePlayerBoosts();
  ASSERT_TRUE(other.RunUntil([&] { return other.log().Contains("Cannot connect to destination host"); }));
  EXPECT_TRUE(test::LinesStartingWith(other.log(), "Result: ").empty());
}

// A scores push the server did not take (it was down) is pushed again as soon as it takes a write
// again, once, and is then confirmed.
TEST_F(WritesTest, AProgressPushTheServerDidNotTakeGoesAgainOnceItTakesAWrite) {
  const std::string scores = World::Path("/updateplayerscore"), boosts = World::Path("/updateplayerboosts");
  // Waits until no request is in flight, so that replies have been handled before counts and flags
  // are read. A failed ASSERT_TRUE in here leaves only the lambda, not the test.
  auto settle = [&] { ASSERT_TRUE(world.RunUntil([&] { return app().http().inFlight() == 0; })); };
  world.server.Reply(scores, 503, "down", "text/plain");
  world.server.Reply(boosts, 503, "down", "text/plain");
  updates().UpdatePlayerScore();
  // The refused push is remembered in the preferences under this key, and the test goes on only
  // once it is there.
  ASSERT_TRUE(world.RunUntil([&] { return app().prefs().GetInt("unconfirmedScores") == 1; }));
  updates().UpdatePlayerBoosts();  // not taken either: nothing goes again
  settle();
  // Still the first push alone: a boosts write that was itself refused does not send the scores
  // again.
  EXPECT_EQ(world.server.Requests(scores).size(), 1u);

  world.server.Reply(scores, 200, R"({"result":"applied"})");
  world.server.Reply(boosts, 200, R"({"result":"applied"})");
  // This write has nothing to do with scores, but its being taken is what sends the waiting scores
  // push, seen as the second request on that path.
  updates().UpdatePlayerBoosts();
  ASSERT_TRUE(world.RunUntil([&] { return world.server.Requests(scores).size() == 2; }));
  // The second scores request has arrived, but its reply may not have; the key goes away only with
  // the confirmation, so let it finish first.
  settle();
  EXPECT_FALSE(app().prefs().HasKey("unconfirmedScores"));
  // Ann's scores did not change in between, so the repeated push has to carry the same body.
  EXPECT_EQ(world.server.Requests(scores)[1].body, world.server.Requests(scores)[0].body);
  // One more write that is taken shows that the confirmed push is not sent a third time.
  updates().UpdatePlayerBoosts();
  settle();
  EXPECT_EQ(world.server.Requests(scores).size(), 2u);
}

TEST_F(WritesTest, FriendsTextFromTheGraphAnswer) {
  struct Case {
    const char* name;
    std::string answer;
    std::string friends;
  };
  // The friends text maps each list position to an id. An entry without an id keeps its place with
  // an empty string, the number 7 becomes "7", and an empty list gives "{}", which is still sent.
  // The last case is escaped twice: a\"b\\c in the friends text reads a\\\"b\\\\c in the body.
  const std::vector<Case> cases = {
      {"Graph shape",
       R"({"friends":{"data":[{"id":"11"},{"id":"22"}],"paging":{"cursors":{}},)"
       R"("summary":{"total_count":5}},"id":"101"})",
       R"({"0":"11","1":"22"})"},
      {"no friends", R"({"friends":{"data":[]},"id":"101"})", "{}"},
      {"entry without id", R"({"friends":{"data":[{"name":"Bob"}]}})", R"({"0":""})"},
      {"quote and backslash", R"({"friends":{"data":[{"id":"a\"b\\c"},{"id":7}]}})", R"({"0":"a\"b\\c","1":"7"})"},
  };
  const std::string path = World::Path("/addplayerfriends");
  world.server.Reply(path, 200, "ok", "text/plain");
  for (const auto& c : cases) {
    world.server.ClearRequests();
    // All cases wait for the same "Result: ok", so the line of the case before has to go first.
    world.log().lines.clear();
    adds().AddPlayerFriends(c.answer);
    ASSERT_TRUE(UntilLine("Result: ok")) << c.name;
    const auto requests = world.server.Requests(path);
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].body, Body("Ann", "", "", "", c.friends, "")) << c.name;
  }
}

TEST_F(WritesTest, UnreadableFriendsAnswerLogsOneExceptionAndSendsNothing) {
  const std::vector<std::string> answers = {
      R"({"id":"101"})",                           // no "friends"
      R"({"friends":{"paging":{}}})",              // no "data"
      R"({"friends":{"data":{}}})",                // "data" not a list
      R"({"friends":{"data":[{"id":"1"},"2"]}})",  // an entry not an object
      R"(["friends"])",
      "not json",
      "",
  };
  // No request is expected, but if one went out, this reply would add a line and break the count
  // of two below.
  world.server.Reply(World::Path("/addplayerfriends"), 200, "ok", "text/plain");
  for (const auto& answer : answers) {
    world.log().lines.clear();
    adds().AddPlayerFriends(answer);
    // The frames give a wrongly sent request time to leave and be answered before the lines are
    // counted.
    world.Frames(5);
    const auto lines = world.log().Texts();
    ASSERT_EQ(lines.size(), 2u) << answer;
    EXPECT_EQ(lines[0], "<color=green> AddPlayerFriends: is called  </color>") << answer;
    // Only the start is compared, as the rest of the text may differ from one kind of broken
    // answer to another.
    EXPECT_TRUE(lines[1].starts_with("Exception ")) << answer << ": " << lines[1];
  }
  world.Frames(5);
  // Requests are never cleared in this test, so the zero covers all the answers together.
  EXPECT_EQ(world.server.requestCount(), 0u);
}

TEST_F(WritesTest, PushesTakeTheStoreAsItWasAtTheCall) {
  // The delayed reply keeps the request open for 50 ms, well past the change to the store that
  // follows the call.
  world.server.Reply(World::Path("/updateplayerscore"), {200, "ok", "text/plain", std::chrono::milliseconds(50)});
  updates().UpdatePlayerScore();
  app().prefs().SetInt("Score1", 5000);  // after the call: not in the record on its way
  ASSERT_TRUE(UntilLine("Result: ok"));
  const auto sent = world.server.Requests(World::Path("/updateplayerscore"));
  ASSERT_EQ(sent.size(), 1u);
  // Score1 is still 120 here, as in kScores, and not 5000: the record is fixed when the push is
  // called.
  EXPECT_EQ(sent[0].body, Body("Ann", kScores, "", "", "", "ann@example.com"));
}

// A level won with a life given back: boosts, scores and stars go out in this order, all inside
// the transition, and then the leaderboard fetch starts.
TEST_F(WritesTest, WonLevelPushesBoostsScoresStarsThenFetchesTheLeaderboard) {
  for (const char* path : {"/updateplayerboosts", "/updateplayerscore", "/updateplayerstars", "/getleaderboard"})
    world.server.Reply(World::Path(path), 200, "ok", "text/plain");
  auto& level = *kit::LevelController::Instance(app());
  ASSERT_TRUE(level.OpenLevel(2));
  ASSERT_TRUE(level.StartPlay());  // spends a life: a boosts push of its own
  // The push for the spent life has to reach the server and be answered before the clearing below,
  // or it would be counted among the pushes of the win.
  ASSERT_TRUE(world.server.WaitForRequests(1, [&] { world.Frames(1); }));
  world.Frames(2);
  world.server.ClearRequests();
  world.log().lines.clear();

  // The stored best for level 2 is 300 with one star, so 3000 changes both the scores and the
  // stars texts.
  kit::LevelController::score(app()) = 3000;  // a new best and two stars on level 2
  // Taken just before the transition. No frame is run between here and the log check, so only what
  // SetGameStatus does by itself can be in the log.
  const auto frame = app().frameCount();
  level.SetGameStatus(kit::GameState::Win);

  std::vector<std::string> starts;
  for (const auto& line : world.log().lines) {
    // The scores push logs no "is called" line, so its SCORE_DATA line stands for it in the order.
    if (line.text.find("is called") != std::string::npos || line.text.starts_with("SCORE_DATA: ")) {
      starts.push_back(line.text);
      EXPECT_EQ(line.frame, frame) << line.text;
    }
  }
  EXPECT_EQ(starts, (std::vector<std::string>{"<color=green> UpdatePlayerBoosts: is called  </color>",
                                              R"(SCORE_DATA: {"1":"120","2":"3000"})",
                                              "<color=green> UpdatePlayerStars: is called  </color>",
                                              "<color=green> GetLeaderBoard: is called  </color>"}));
  ASSERT_TRUE(world.server.WaitForRequests(4, [&] { world.Frames(1); }));
  std::vector<std::string> paths;
  for (const auto& request : world.server.Requests()) paths.push_back(request.path);
  // The order of the calls is proved by the log lines above. The requests may reach the server in
  // another order, so the paths are sorted and only checked for being complete.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{World::Path("/getleaderboard"), World::Path("/updateplayerboosts"),
                                             World::Path("/updateplayerscore"), World::Path("/updateplayerstars")}));
  const auto stars = world.server.Requests(World::Path("/updateplayerstars"));
  ASSERT_EQ(stars.size(), 1u);
  // Level 2 goes from one star to two, and level 1 keeps its three.
  EXPECT_EQ(stars[0].body, Body("Ann", "", R"({"1":3,"2":2})", "", "", "ann@example.com"));
  const auto boosts = world.server.Requests(World::Path("/updateplayerboosts"));
  ASSERT_EQ(boosts.size(), 1u);
  const auto lives = kit::GameStateObject::Instance(app())->lives;
  // The count is read from the game state, not written as a fixed number. The boosts are a JSON
  // text inside a JSON string, so the key is looked for with escaped quotes, and the closing comma
  // keeps a 5 from matching the start of 50.
  EXPECT_NE(boosts[0].body.find("\\\"Lifes\\\":" + std::to_string(lives) + ","), std::string::npos) << boosts[0].body;
}

}  // namespace
}  // namespace nectar
