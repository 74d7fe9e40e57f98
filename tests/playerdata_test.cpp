// The player record: its forms, the JSON texts built from the preferences store and the request
// body the game server receives.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/App.h"
#include "player/PlayerData.h"

namespace nectar {
namespace {

using engine::App;

// Builds PlayerData records from an App's preferences and compares the request body that ToJson
// makes of them. Each test fills the store before constructing a record, and the constructor
// arguments decide which of the score, star, booster and friend texts are filled. The body has the
// same seven members in the same order for every form, with an empty string for whatever was not
// filled. A capture sink collects the lines logged on the way, so their order can be checked too.
class PlayerDataTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so the sink exists here although it is declared
  // after the app.
  PlayerDataTest() { app.log().AddListener(log); }

  // Ann, three levels played: level 2 has neither score nor stars stored; four counters stored.
  void StoreAnn() {
    auto& p = app.prefs();
    p.SetString("playerName", "Ann");
    p.SetString("fbID", "101");
    p.SetString("playerEmail", "ann@example.com");
    p.SetInt("LevelsPlayed", 3);
    p.SetInt("Score1", 120);
    p.SetInt("Score3", -340);
    p.SetInt("Level1", 3);
    p.SetInt("Level3", 1);
    p.SetInt("Score4", 999);  // beyond LevelsPlayed: never sent
    p.SetInt("Lifes", 5);
    p.SetInt("Gems", 10);
    p.SetInt("Stripes", 2);
    p.SetInt("Bomb", 1);
  }

  App app;
  std::shared_ptr<engine::CaptureSink> log = std::make_shared<engine::CaptureSink>();
};

// The backslashes belong to the expected text: the per-level object travels as a JSON text inside
// a string member, so its quotes are escaped. Scores are sent as texts and stars as numbers, and
// level 2, with nothing stored, gets 0 in both.
constexpr const char* kAnnScores = R"({\"1\":\"120\",\"2\":\"0\",\"3\":\"-340\"})";
constexpr const char* kAnnStars = R"({\"1\":3,\"2\":0,\"3\":1})";
// All ten counters appear in a fixed order; the six that StoreAnn leaves out read as 0.
constexpr const char* kAnnBoosts =
    R"({\"Lifes\":5,\"Gems\":10,\"ExtraMoves\":0,\"Stripes\":2,\"ExtraTime\":0,\"Bomb\":1,)"
    R"(\"Colorful_bomb\":0,\"Hand\":0,\"Random_color\":0,\"Packages\":0})";

// Pastes its arguments in unchanged, so they must already be escaped as they appear inside a JSON
// string.
std::string Body(const std::string& scores, const std::string& stars, const std::string& boosts,
                 const std::string& email = "ann@example.com") {
  return R"({"NAME":"Ann","FBID":"101","SCORE_DATA":")" + scores + R"(","LEVELSTARS":")" + stars + R"(","BOOSTS":")" +
         boosts + R"(","FRIEND":"","FBEMAIL":")" + email + "\"}";
}

TEST_F(PlayerDataTest, EachFormSendsItsTextsAndEmptyStringsForTheRest) {
  StoreAnn();
  struct Case {
    const char* name;
    std::int32_t value;
    std::string body;
  };
  // A value outside 0 to 3 is accepted and fills none of the three texts, while name, id and email
  // are still sent.
  const std::vector<Case> cases = {
      {"All", 0, Body(kAnnScores, kAnnStars, kAnnBoosts)},
      {"ScoreData", 1, Body(kAnnScores, "", "")},
      {"Stars", 2, Body("", kAnnStars, "")},
      {"Boosters", 3, Body("", "", kAnnBoosts)},
      {"4 fills none", 4, Body("", "", "")},
      {"-1 fills none", -1, Body("", "", "")},
  };
  for (const auto& c : cases) {
    PlayerData record(app, static_cast<Enums::PlayerData>(c.value));
    EXPECT_EQ(record.ToJson(), c.body) << c.name;
  }
}

TEST_F(PlayerDataTest, FriendsFormCarriesNameIdAndTheGivenText) {
  StoreAnn();
  // The text given is carried as a string and not as a nested object, so its quotes come out
  // escaped.
  PlayerData record(app, std::string(R"({"0":"11","1":"22"})"));
  EXPECT_EQ(record.ToJson(), R"({"NAME":"Ann","FBID":"101","SCORE_DATA":"","LEVELSTARS":"","BOOSTS":"",)"
                             R"("FRIEND":"{\"0\":\"11\",\"1\":\"22\"}","FBEMAIL":""})");
  // The store does hold an email, but this form leaves the member unset, and ToJson writes an
  // unset member as an empty string.
  EXPECT_FALSE(record.FBEMAIL.has_value());
}

TEST_F(PlayerDataTest, ScoreUpdateOfAPlayerWithoutEmail) {
  auto& p = app.prefs();
  p.SetString("playerName", "Player");
  p.SetString("fbID", "101");
  p.SetInt("LevelsPlayed", 1);
  p.SetInt("Score1", 120);
  EXPECT_EQ(PlayerData(app, Enums::PlayerData::ScoreData).ToJson(),
            R"({"NAME":"Player","FBID":"101","SCORE_DATA":"{\"1\":\"120\"}","LEVELSTARS":"","BOOSTS":"",)"
            R"("FRIEND":"","FBEMAIL":""})");
}

// With no LevelsPlayed stored, the count is 0 and both level texts are "{}". That differs from the
// empty string, which marks a text the form does not fill.
TEST_F(PlayerDataTest, WipedStoreSendsEmptyIdentityEmptyLevelsAndTenZeroCounters) {
  PlayerData record(app, Enums::PlayerData::All);
  EXPECT_EQ(record.ToJson(),
            R"({"NAME":"","FBID":"","SCORE_DATA":"{}","LEVELSTARS":"{}","BOOSTS":"{\"Lifes\":0,\"Gems\":0,)"
            R"(\"ExtraMoves\":0,\"Stripes\":0,\"ExtraTime\":0,\"Bomb\":0,\"Colorful_bomb\":0,\"Hand\":0,)"
            R"(\"Random_color\":0,\"Packages\":0}","FRIEND":"","FBEMAIL":""})");
}

TEST_F(PlayerDataTest, FullFormLogsScoresStarsThenBoosts) {
  StoreAnn();
  PlayerData record(app, Enums::PlayerData::All);
  // Removing every backslash gives back the plain text, because in these constants they occur only
  // before quotes.
  auto unescape = [](std::string text) {
    std::erase(text, '\\');
    return text;
  };
  EXPECT_EQ(log->Texts(),
            (std::vector<std::string>{"SCORE_DATA: " + unescape(kAnnScores), "STARS_DATA: " + unescape(kAnnStars),
                                      "BOOSTS_DATA: " + unescape(kAnnBoosts)}));
  EXPECT_EQ(*record.SCORE_DATA, unescape(kAnnScores));
}

TEST_F(PlayerDataTest, SecondaryConstructors) {
  StoreAnn();
  PlayerData scores(app);
  EXPECT_EQ(scores.ToJson(), Body(kAnnScores, "", ""));
  const std::string text = R"({"1":"120","2":"0","3":"-340"})";
  // This constructor logs the score text twice, with the count of levels between the two.
  EXPECT_EQ(log->Texts(), (std::vector<std::string>{"SCORE_DATA: " + text, "LevelsPlayed3", "SCORE_DATA: " + text}));

  // The first flag fills the stars and the second the boosters. Both forms send the id but leave
  // name and email empty, although both are stored.
  EXPECT_EQ(PlayerData(app, true, false).ToJson(), R"({"NAME":"","FBID":"101","SCORE_DATA":"","LEVELSTARS":")" +
                                                       std::string(kAnnStars) +
                                                       R"(","BOOSTS":"","FRIEND":"","FBEMAIL":""})");
  EXPECT_EQ(PlayerData(app, false, true).ToJson(),
            R"({"NAME":"","FBID":"101","SCORE_DATA":"","LEVELSTARS":"","BOOSTS":")" + std::string(kAnnBoosts) +
                R"(","FRIEND":"","FBEMAIL":""})");
}

// Only "Score" or "Level" followed by a level in plain decimal names a level's value; lookalike
// keys, text values and levels beyond the count played change nothing.
TEST_F(PlayerDataTest, PerLevelTextsReadOnlyTheLevelsOwnIntegerKeys) {
  auto& p = app.prefs();
  p.SetInt("LevelsPlayed", 12);
  p.SetInt("Score1", 11);
  p.SetInt("Score10", 100);
  p.SetInt("Score12", 120);
  p.SetInt("Score13", 130);
  p.SetInt("Score01", 9);
  p.SetInt("Score+2", 9);
  p.SetInt("Score 3", 9);
  p.SetInt("Score", 9);
  p.SetInt("Score4x", 9);
  p.SetString("Score5", "55");
  p.SetInt("Scores6", 9);
  p.SetInt("Level2", 2);
  p.SetInt("Level11", 1);
  p.SetInt("Level-1", 9);
  // One above the 32-bit signed maximum, so the number in this key does not fit a 32-bit level.
  p.SetInt("Level2147483648", 9);
  PlayerData record(app, Enums::PlayerData::All);
  // With 12 levels played, Score13 is left out. Level 1 keeps 11 despite Score01, and level 5 is 0
  // because its value was stored as a text.
  EXPECT_EQ(
      *record.SCORE_DATA,
      R"({"1":"11","2":"0","3":"0","4":"0","5":"0","6":"0","7":"0","8":"0","9":"0","10":"100","11":"0","12":"120"})");
  EXPECT_EQ(*record.LEVELSTARS, R"({"1":0,"2":2,"3":0,"4":0,"5":0,"6":0,"7":0,"8":0,"9":0,"10":0,"11":1,"12":0})");
}

// Whatever the stored texts hold, the body stays one JSON object whose members read back as them.
TEST_F(PlayerDataTest, BodyEscapesStoredTextsIntoValidJson) {
  auto& p = app.prefs();
  // Mixes a quote, a backslash, a line break, a tab, a control byte and a two-byte UTF-8 letter;
  // the first five must be escaped inside a JSON string.
  p.SetString("playerName", "A\"n\\n\n\t\x01 Zo\xC3\xAB");
  p.SetString("fbID", "10'1");
  p.SetString("playerEmail", "</script>@x");
  PlayerData record(app, Enums::PlayerData::Boosters);
  // parse throws on malformed JSON, so a missing escape fails the test here.
  const auto parsed = boost::json::parse(record.ToJson()).as_object();
  ASSERT_EQ(parsed.size(), 7u);
  EXPECT_EQ(parsed.at("NAME").as_string(), "A\"n\\n\n\t\x01 Zo\xC3\xAB");
  EXPECT_EQ(parsed.at("FBID").as_string(), "10'1");
  EXPECT_EQ(parsed.at("FBEMAIL").as_string(), "</script>@x");
  // One parse undoes one level of escaping, which must give exactly the text the record holds.
  EXPECT_EQ(parsed.at("BOOSTS").as_string(), *record.BOOSTS);
  EXPECT_EQ(parsed.at("SCORE_DATA").as_string(), "");
}

}  // namespace
}  // namespace nectar
