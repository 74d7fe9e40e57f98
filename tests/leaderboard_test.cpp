// Leaderboards against a loopback game server: the fetch that replaces the cache, the patch of the
// player's own entry, a level's sorted rows, and the level-complete menu after a won level.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/engine/Format.h"
#include "platform/engine/JsonText.h"
#include "platform/kit/LeaderboardDisplay.h"
#include "platform/kit/LevelController.h"
#include "platform/kit/NetworkFacade.h"
#include "server/GetDataHelper.h"
#include "server/UpdateDataHelper.h"
#include "social/FacebookManager.h"
#include "support/LogLines.h"
#include "support/World.h"

namespace nectar {
namespace {

using test::World;

// Runs the app in a World whose server gives scripted replies and checks how a fetched leaderboard
// moves through GetDataHelper. An answer becomes the cache, the cache yields a level's rows, and a
// patch changes the player's own entry in place. Fetching takes place over several frames, so the
// tests queue a reply, start the request and then run until a log line shows that it ended. The
// log is thus both the signal to wait on and output under test, so it is cleared before a step
// whose lines are counted or compared.
const std::string kPath = World::Path("/getleaderboard");

// Level 4: Ann (the player) 120 as a text, Bob 300 and Cid 90 as numbers; Dee has no score there.
const char* kFourPlayers = R"([{"fb_id":"101","name":"Ann","score_data":"{\"1\":50,\"4\":\"120\"}"},)"
                           R"({"fb_id":"202","name":"Bob","score_data":{"4":300}},)"
                           R"({"fb_id":"303","name":"Cid","score_data":{"2":"7","4":90}},)"
                           R"({"fb_id":"404","name":"Dee","score_data":{"1":1000}}])";

// GoogleTest builds a new fixture for each test, so cache, preferences and log start afresh. The
// helpers are looked up through this world's app.
class LeaderboardTest : public ::testing::Test {
 protected:
  LeaderboardTest() {
    test::DeviceOptions options;
    // The id stored here is the one Ann carries in kFourPlayers, which makes hers the own entry
    // that updateLeaderBoard patches.
    options.prefs = [](engine::Preferences& p) {
      p.SetString("fbID", "101");
      p.SetInt("Lauched", 1);
      p.SetInt("Lifes", 5);
    };
    // The wait after this uses EXPECT_TRUE because the ASSERT macros return from the enclosing
    // function with a void value, which a constructor cannot do.
    world.Start(options);
    // The Facebook SDK's start-up lines come first; the tests read what follows.
    EXPECT_TRUE(world.RunUntil([&] { return test::AnyLineContains(world.log(), "FB.Init completed"); }));
    world.log().lines.clear();
  }

  engine::App& app() { return world.app(); }
  GetDataHelper& reads() { return *GetDataHelper::instance(app()); }
  FacebookManager& manager() { return *FacebookManager::instance(app()); }
  // Returns the whole cache as compact JSON, so a comparison also covers member order and whether
  // a score is a text or a number. "none" stands for no cache at all, as distinct from "[]", a
  // cache with no entries.
  std::string Cache() { return reads().leaderBoardData ? boost::json::serialize(*reads().leaderBoardData) : "none"; }

  // Fetches with `reply` as the answer and runs until `last` is logged.
  void Fetch(const std::string& reply, const std::string& last, int status = 200) {
    // The reply must be queued before the request goes out, or the server would have nothing
    // prepared for it.
    world.server.ReplyOnce(kPath, {status, reply, "application/json", {}});
    reads().GetLeaderBoard("101");
    // `last` may be a whole line or just the start of one, since exception lines end in a varying
    // message. A matching line left from an earlier fetch would end the wait at once, so a test
    // that fetches repeatedly has to clear the log in between. A failed ASSERT here leaves Fetch
    // only; the calling test carries on.
    ASSERT_TRUE(world.RunUntil([&] {
      return world.log().Contains(last) || !test::LinesStartingWith(world.log(), last).empty();
    })) << last;
  }

  void FetchFourPlayers() { Fetch(kFourPlayers, "Player Friends Loaded"); }

  World world;
};

TEST_F(LeaderboardTest, FetchStoresTheEntriesWithScoreObjectsAndRebuildsTheFriends) {
  // Raised by hand so that the drop at the start of the fetch can be seen.
  manager().userFriends = true;
  // The 30 ms delay keeps the answer away while the lowered flag is checked right after the call.
  world.server.Reply(kPath, {200, kFourPlayers, "application/json", std::chrono::milliseconds(30)});
  reads().GetLeaderBoard("101");
  EXPECT_TRUE(world.log().Contains("<color=green> GetLeaderBoard: is called  </color>"));
  EXPECT_FALSE(manager().userFriends) << "lowered as the fetch starts";
  ASSERT_TRUE(world.RunUntil([&] { return world.log().Contains("Player Friends Loaded"); }));

  const auto sent = world.server.Requests(kPath);
  ASSERT_EQ(sent.size(), 1u);
  // The comparison is exact, including the space after the closing brace.
  EXPECT_EQ(sent[0].body, "{\"FBID\":\"101\"} ");
  // Ann's score_data arrives as a JSON text and is stored as an object, like the others. Only that
  // outer text is converted: her level 4 score stays the text "120", and Cid's "7" stays a text as
  // well.
  const std::string stored =
      R"([{"fb_id":"101","name":"Ann","score_data":{"1":50,"4":"120"}},{"fb_id":"202","name":"Bob","score_data":{"4":300}},)"
      R"({"fb_id":"303","name":"Cid","score_data":{"2":"7","4":90}},{"fb_id":"404","name":"Dee","score_data":{"1":1000}}])";
  EXPECT_EQ(Cache(), stored);
  const auto texts = world.log().Texts();
  const auto at = std::find(texts.begin(), texts.end(), stored);
  ASSERT_NE(at, texts.end());
  // The checks that follow read the two lines after the match, so the test must stop here if the
  // log ends sooner.
  ASSERT_LT(at + 2, texts.end());
  EXPECT_EQ(*(at + 1), "LeaderBoard:" + stored);
  EXPECT_EQ(*(at + 2), "Player Friends Loaded");
  EXPECT_TRUE(manager().userFriends);
  // All four entries count, the player's own included, and so does Dee, who has no score on level
  // 4.
  EXPECT_EQ(reads().playerFriendData.size(), 4u);
}

// One good list is cached first, and every failing reply after it must leave that list as it was.
// The friends flag is raised before each case, since a flag still down from the previous one would
// prove nothing.
TEST_F(LeaderboardTest, FailedFetchKeepsTheCacheAndTheFlagDown) {
  FetchFourPlayers();
  const std::string before = Cache();
  struct Case {
    const char* name;
    int status;
    std::string reply;
    std::string line;  // the line the failure writes (or starts with)
  };
  // The first two replies are recognised by their text despite status 200, the third by its
  // status, and the rest fail while being read. Two of those begin with a valid entry and break on
  // the second, which shows that a half-converted list never reaches the cache.
  const std::vector<Case> cases = {
      {"server error", 200, "Error", "Ther was internal error !!!"},
      {"empty", 200, "", "No User Found Try To add User"},
      {"HTTP status", 500, "[]", "HTTP/1.1 500 Internal Server Error"},
      {"not JSON", 200, "[{", "GetLeaderBoard Exception: "},
      {"not an array", 200, R"({"fb_id":"101","score_data":{}})", "GetLeaderBoard Exception: "},
      {"entry not an object", 200, R"([{"fb_id":"101","score_data":{}},5])", "GetLeaderBoard Exception: "},
      {"no score_data", 200, R"([{"fb_id":"101","score_data":{}},{"fb_id":"202"}])", "GetLeaderBoard Exception: "},
      {"score_data text not an object", 200, R"([{"fb_id":"101","score_data":"[1]"}])", "GetLeaderBoard Exception: "},
  };
  for (const auto& c : cases) {
    // Several cases wait for the same exception prefix, so a line left from the previous case
    // would end the wait before this reply arrived.
    world.log().lines.clear();
    manager().userFriends = true;
    Fetch(c.reply, c.line, c.status);
    // A few more frames give a late cache write or friends rebuild the chance to show up before
    // the checks.
    world.Frames(3);
    EXPECT_EQ(Cache(), before) << c.name;
    EXPECT_FALSE(manager().userFriends) << c.name;
    EXPECT_TRUE(test::LinesStartingWith(world.log(), "LeaderBoard:").empty()) << c.name;
    EXPECT_FALSE(world.log().Contains("Player Friends Loaded")) << c.name;
  }
  // An empty array is a list of no records, not a failure.
  Fetch("[]", "Player Friends Loaded");
  EXPECT_EQ(Cache(), "[]");
}

TEST_F(LeaderboardTest, LevelRowsAreSortedHighestFirstWithoutPlayersLackingTheLevel) {
  FetchFourPlayers();
  world.log().lines.clear();
  const auto rows = reads().GetLevelWiseLeaderboard(4);
  ASSERT_TRUE(rows.has_value());
  std::vector<std::string> got;
  for (const auto& row : *rows)
    got.push_back(engine::Str(row.Name, "/", row.userID, "/", row.position, "/", row.score));
  // Positions count from 0 after sorting. Ann's text "120" is compared as the number 120, so she
  // falls between 300 and 90, and Dee is left out instead of being listed with 0.
  EXPECT_EQ(got, (std::vector<std::string>{"Bob/202/0/300", "Ann/101/1/120", "Cid/303/2/90"}));
  // Each row is logged on its own in sorted order, then the whole list as a single entry with line
  // breaks inside it. The picture and friendData members are written as null.
  EXPECT_EQ(world.log().Texts(), (std::vector<std::string>{"Bob 202 0 300", "Ann 101 1 120", "Cid 303 2 90",
                                                           "Level 4 : [\n"
                                                           "  {\n"
                                                           "    \"Name\": \"Bob\",\n"
                                                           "    \"userID\": \"202\",\n"
                                                           "    \"position\": 0,\n"
                                                           "    \"score\": 300,\n"
                                                           "    \"picture\": null,\n"
                                                           "    \"friendData\": null\n"
                                                           "  },\n"
                                                           "  {\n"
                                                           "    \"Name\": \"Ann\",\n"
                                                           "    \"userID\": \"101\",\n"
                                                           "    \"position\": 1,\n"
                                                           "    \"score\": 120,\n"
                                                           "    \"picture\": null,\n"
                                                           "    \"friendData\": null\n"
                                                           "  },\n"
                                                           "  {\n"
                                                           "    \"Name\": \"Cid\",\n"
                                                           "    \"userID\": \"303\",\n"
                                                           "    \"position\": 2,\n"
                                                           "    \"score\": 90,\n"
                                                           "    \"picture\": null,\n"
                                                           "    \"friendData\": null\n"
                                                           "  }\n"
                                                           "]"}));

  world.log().lines.clear();
  // No entry has level 9. The result still holds a value, an empty list, which callers can tell
  // apart from the missing value returned on failure.
  const auto none = reads().GetLevelWiseLeaderboard(9);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(world.log().Texts(), (std::vector<std::string>{"Level 9 : []"}));
}

// The log line's list reads as the engine writes JSON, whatever the names hold.
TEST_F(LeaderboardTest, LevelLineIsTheRowsAsTheEnginesIndentedJson) {
  // The second entry has a numeric id, no name and the largest 32-bit signed score as a text. It
  // sorts ahead of -5, so it is row 0 below although it comes second in the reply.
  Fetch(
      R"([{"fb_id":"1","name":"Zo\u00eb \"Z\" \\ \n","score_data":{"3":-5}},{"fb_id":2,"score_data":{"3":"2147483647"}}])",
      "Player Friends Loaded");
  world.log().lines.clear();
  const auto rows = reads().GetLevelWiseLeaderboard(3);
  ASSERT_TRUE(rows.has_value());
  // Built from the returned rows, so the last check covers just layout and escaping; the row
  // values have their own checks below. The members must be added in the order in which the log
  // writes them.
  boost::json::array expected;
  for (const auto& row : *rows)
    expected.push_back(boost::json::object{{"Name", row.Name},
                                           {"userID", row.userID},
                                           {"position", row.position},
                                           {"score", row.score},
                                           {"picture", nullptr},
                                           {"friendData", nullptr}});
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].Name, "") << "an entry without a name";
  EXPECT_EQ((*rows)[0].userID, "2");
  EXPECT_EQ((*rows)[1].Name, "Zo\xC3\xAB \"Z\" \\ \n");
  ASSERT_FALSE(world.log().lines.empty());
  // The list is logged after the single rows, hence the last line.
  EXPECT_EQ(world.log().lines.back().text, "Level 3 : " + engine::IndentedJson(expected));
}

// The sort leaves equal scores in the order of the cache; each still gets its own position.
TEST_F(LeaderboardTest, EqualScoresKeepTheCacheOrder) {
  Fetch(R"([{"fb_id":"1","name":"A","score_data":{"1":5}},{"fb_id":"2","name":"B","score_data":{"1":9}},)"
        R"({"fb_id":"3","name":"C","score_data":{"1":"5"}},{"fb_id":"4","name":"D","score_data":{"1":-2}}])",
        "Player Friends Loaded");
  const auto rows = reads().GetLevelWiseLeaderboard(1);
  ASSERT_TRUE(rows.has_value());
  std::vector<std::string> got;
  for (const auto& row : *rows) got.push_back(engine::Str(row.userID, ":", row.position));
  // B leads with 9. A holds the number 5 and C the text "5", which count as equal, so A keeps its
  // place before C and they get positions 1 and 2 instead of sharing one. D's -2 comes last.
  EXPECT_EQ(got, (std::vector<std::string>{"2:0", "1:1", "3:2", "4:3"}));
}

TEST_F(LeaderboardTest, NoListWithoutACacheOrForAScoreThatIsNotWhole) {
  EXPECT_FALSE(reads().GetLevelWiseLeaderboard(1).has_value()) << "nothing fetched yet";
  // Each text is pasted into the reply as raw JSON, so the quoted 12.5 is a text and the bare one
  // a number. 3000000000 is whole but exceeds 2147483647, the 32-bit maximum. The first entry has
  // a valid 5 throughout, so one bad score costs the whole list, not just its row.
  for (const char* score : {R"("12.5")", "12.5", R"("abc")", R"("")", "3000000000", "true", R"({"n":1})"}) {
    Fetch(std::string(R"([{"fb_id":"1","name":"A","score_data":{"1":5}},{"fb_id":"2","name":"B","score_data":{"1":)") +
              score + "}}]",
          "Player Friends Loaded");
    world.log().lines.clear();
    EXPECT_FALSE(reads().GetLevelWiseLeaderboard(1).has_value()) << score;
    EXPECT_EQ(test::LinesStartingWith(world.log(), "GetLevelWiseLeaderboard Exception: ").size(), 1u) << score;
    EXPECT_TRUE(test::LinesStartingWith(world.log(), "Level 1 : ").empty()) << score;
    // Neither entry has level 2, so the bad level 1 value does not get in the way.
    EXPECT_TRUE(reads().GetLevelWiseLeaderboard(2).has_value()) << "a level without that score still lists";
  }
}

// updateLeaderBoard takes the level from OpenLevel and the score from the Score key with that
// number, so both must be stored before the call. For level 4 the text "120" is replaced where it
// stands by the number 777. Level 3 was absent, so 55 is added after it, giving the order 1, 4, 3.
TEST_F(LeaderboardTest, PatchSetsTheOpenedLevelsBestScoreInTheOwnEntryOnly) {
  FetchFourPlayers();
  auto& p = app().prefs();
  p.SetInt("Score4", 777);
  p.SetInt("OpenLevel", 4);
  reads().updateLeaderBoard();
  p.SetInt("Score3", 55);
  p.SetInt("OpenLevel", 3);
  reads().updateLeaderBoard();
  EXPECT_EQ(
      Cache(),
      R"([{"fb_id":"101","name":"Ann","score_data":{"1":50,"4":777,"3":55}},{"fb_id":"202","name":"Bob","score_data":{"4":300}},)"
      R"({"fb_id":"303","name":"Cid","score_data":{"2":"7","4":90}},{"fb_id":"404","name":"Dee","score_data":{"1":1000}}])");
  EXPECT_TRUE(test::LinesStartingWith(world.log(), "Update LeaderBoard Exception: ").empty());
  // Rows are made from the patched cache: 777 beats Bob's 300, so Ann moves up from second place.
  const auto rows = reads().GetLevelWiseLeaderboard(4);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->front().userID, "101");
  EXPECT_EQ(rows->front().score, 777);
}

TEST_F(LeaderboardTest, PatchWithoutExactlyOneOwnEntryLogsOnceAndChangesNothing) {
  app().prefs().SetInt("OpenLevel", 1);
  app().prefs().SetInt("Score1", 500);
  world.log().lines.clear();
  reads().updateLeaderBoard();
  EXPECT_EQ(test::LinesStartingWith(world.log(), "Update LeaderBoard Exception: ").size(), 1u) << "no cache yet";
  // A failed patch does not create a cache.
  EXPECT_EQ(Cache(), "none");

  struct Case {
    const char* name;
    std::string cache;
    std::string fbID;
  };
  // The own entry must be found exactly once; zero matches and two matches both fail. The last id
  // would select both entries if it were pasted into a filter expression, but compared as plain
  // text it equals neither 101 nor 202.
  const std::vector<Case> cases = {
      {"no own entry", R"([{"fb_id":"202","name":"Bob","score_data":{"1":9}}])", "101"},
      {"two own entries",
       R"([{"fb_id":"101","name":"Ann","score_data":{"1":9}},{"fb_id":"101","name":"Ann","score_data":{}}])", "101"},
      {"an id that would widen a query", R"([{"fb_id":"101","score_data":{}},{"fb_id":"202","score_data":{}}])",
       "101' || @.fb_id == '202"},
  };
  for (const auto& c : cases) {
    Fetch(c.cache, "Player Friends Loaded");
    // Set for every case, because the stored id stays in the preferences from one case to the
    // next.
    app().prefs().SetString("fbID", c.fbID);
    const std::string before = Cache();
    world.log().lines.clear();
    reads().updateLeaderBoard();
    EXPECT_EQ(test::LinesStartingWith(world.log(), "Update LeaderBoard Exception: ").size(), 1u) << c.name;
    EXPECT_EQ(world.log().lines.size(), 1u) << c.name;
    EXPECT_EQ(Cache(), before) << c.name;
  }
}

// The own entry matches by its id read as text, whether the server sends a text or a number.
TEST_F(LeaderboardTest, PatchFindsANumericOwnId) {
  Fetch(R"([{"fb_id":101,"name":"Ann","score_data":{"1":"4"}}])", "Player Friends Loaded");
  app().prefs().SetInt("OpenLevel", 1);
  app().prefs().SetInt("Score1", 40);
  reads().updateLeaderBoard();
  // The id stays a number, as the server sent it; only the score changes, from the text "4" to the
  // number 40.
  EXPECT_EQ(Cache(), R"([{"fb_id":101,"name":"Ann","score_data":{"1":40}}])");
}

// After a won level the level-complete leaderboard already shows the new best score while the
// fetch that follows is still on its way; its answer replaces the cache later.
TEST_F(LeaderboardTest, WonLevelShowsTheNewBestBeforeTheFetchAnswers) {
  Fetch(
      R"([{"fb_id":"101","name":"Ann","score_data":{"1":"100"}},{"fb_id":"202","name":"Bob","score_data":{"1":900}}])",
      "Player Friends Loaded");
  for (const char* path : {"/updateplayerboosts", "/updateplayerscore", "/updateplayerstars"})
    world.server.Reply(World::Path(path), 200, "ok", "text/plain");
  kit::NetworkFacade::Instance(app())->SetLoggedIn(true);
  auto& level = *kit::LevelController::Instance(app());
  ASSERT_TRUE(level.OpenLevel(1));
  ASSERT_TRUE(level.StartPlay());
  // The 400 ms delay leaves time to see the rows made from the patched cache. This answer omits
  // Bob, so the fetched list can be told from the patched one even though Ann's score is the same
  // in both.
  world.server.ReplyOnce(kPath, {200, R"([{"fb_id":"101","name":"Ann","score_data":{"1":2500}}])", "application/json",
                                 std::chrono::milliseconds(400)});
  // The score has to be in place before the state changes to Win, since the win is what brings it
  // into the leaderboard.
  kit::LevelController::score(app()) = 2500;
  level.SetGameStatus(kit::GameState::Win);

  auto* display = kit::LeaderboardDisplay::Instance(app());
  ASSERT_TRUE(world.RunUntil([&] { return !display->rows.empty(); }));
  // Guards the timing: had the answer been handled by now, the rows could no longer prove that the
  // patch supplied them.
  EXPECT_FALSE(
      world.log().Contains("LeaderBoard:" + std::string(R"([{"fb_id":"101","name":"Ann","score_data":{"1":2500}}])")))
      << "the fetch answered too early for this test";
  // Bob's row can only come from the first fetch and Ann's 2500 only from the win. Before the
  // patch she had 100 and stood below his 900.
  ASSERT_EQ(display->rows.size(), 2u);
  EXPECT_EQ(display->rows[0].userID, "101");
  EXPECT_EQ(display->rows[0].score, 2500);
  EXPECT_EQ(display->rows[1].score, 900);

  // The answer replaces the list as a whole and is not merged into it, so Bob disappears.
  ASSERT_TRUE(world.RunUntil([&] { return Cache() == R"([{"fb_id":"101","name":"Ann","score_data":{"1":2500}}])"; }));
  EXPECT_TRUE(manager().userFriends);
}

}  // namespace
}  // namespace nectar
