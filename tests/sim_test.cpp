// nectar-sim's scenario reader and screen text. The scenarios themselves run as CTest entries
// (apps/sim/CMakeLists.txt).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Scenario.h"
#include "Screen.h"
#include "platform/engine/App.h"
#include "platform/engine/Widgets.h"

namespace nectar::sim {
namespace {

// A scenario with one user (101), one device ("phone") and the given steps (a JSON array's
// inside), optionally with more top-level members.
std::string WithSteps(const std::string& steps, const std::string& more = "") {
  // The `more` text lands between the devices and the steps, so a caller must end it with a comma
  // of its own, as in `"game": {"levels": 0}, `; left empty, the JSON is still well formed.
  return R"({"facebook": {"users": [{"id": "101", "firstName": "Ann"}]}, "devices": [{"name": "phone"}], )" + more +
         R"("steps": [)" + steps + "]}";
}

// One row of the table below: a scenario with a mistake in it and the error it must give. `what`
// also becomes part of the test's name, so two rows must still differ once their punctuation and
// spaces have turned into underscores.
struct BadScenario {
  const char* what;
  std::string json;
  std::string message;  // the error's text, whole
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadScenario. Failures then show the row's short description instead of a dump of the struct's
// bytes.
void PrintTo(const BadScenario& scenario, std::ostream* os) { *os << scenario.what; }

// Holds no state; it ties the test body to the rows that INSTANTIATE_TEST_SUITE_P supplies.
class ScenarioErrorTest : public ::testing::TestWithParam<BadScenario> {};

// Runs once per row. Only a ScenarioError is caught here; an exception of another type leaves the
// body, and GoogleTest counts that as a failure too.
TEST_P(ScenarioErrorTest, NamesTheStepAndTheField) {
  try {
    ParseScenario(GetParam().json);
    // Reached when the parser accepted the bad scenario; FAIL() records the failure and returns
    // from the body, so the catch below plays no part.
    FAIL() << "parsed";
  } catch (const ScenarioError& e) {
    // The message is a std::string, so this compares the text and not pointers. The whole text
    // must match, which makes rewording an error in the parser a change to this table as well.
    EXPECT_EQ(e.what(), GetParam().message);
  }
}

// A correct step for rows whose mistake lies elsewhere. In the "unknown step" row it comes first,
// so the bad step is reported as step 2.
const std::string kStart = R"({"step": "start", "device": "phone"})";

INSTANTIATE_TEST_SUITE_P(
    Sim, ScenarioErrorTest,
    ::testing::Values(
        BadScenario{"syntax", "{\n  \"devices\": [,]\n}", "not valid JSON at line 2, column 15: syntax error"},
        BadScenario{"unknown top-level field", WithSteps(kStart, R"("colour": "red", )"),
                    "field \"colour\": unknown field"},
        BadScenario{"unknown step", WithSteps(kStart + R"(, {"step": "dance", "device": "phone"})"),
                    "step 2, field \"step\": unknown step \"dance\"; the steps are start, login, logout, offline, "
                    "online, wait, tap, open-level, start-level, win, fail, give-up, map, add-gems, spend-gems, "
                    "add-lives, spend-life, buy-boost, spend-boost, damage-prefs, ask, open-requests, answer, "
                    "collect-gift, collect-reward, open-link, expect"},
        BadScenario{"a game without levels", WithSteps(kStart, R"("game": {"levels": 0}, )"),
                    "field \"game.levels\": expected a whole number from 1 to 100000, got 0"},
        BadScenario{"step without a kind", WithSteps(R"({"device": "phone"})"),
                    "step 1, field \"step\": missing: what the step does"},
        BadScenario{"misspelled field named before the field it stands for",
                    WithSteps(R"({"step": "login", "device": "phone", "usr": "101"})"),
                    "step 1 (login), field \"usr\": unknown field; a login step takes \"device\", \"result\", "
                    "\"user\", \"error\", \"note\" and \"settle\""},
        BadScenario{"unknown choice", WithSteps(R"({"step": "login", "device": "phone", "result": "maybe"})"),
                    "step 1 (login), field \"result\": expected one of \"accept\", \"cancel\", \"error\", "
                    "\"empty\", \"none\", got \"maybe\""},
        BadScenario{"accepted log-in without a user", WithSteps(R"({"step": "login", "device": "phone"})"),
                    "step 1 (login), field \"user\": missing: who logs in (a Facebook user id)"},
        BadScenario{"log-in as a stranger", WithSteps(R"({"step": "login", "device": "phone", "user": "999"})"),
                    "step 1 (login), field \"user\": no Facebook user has the id \"999\""},
        BadScenario{"error text on a cancelled log-in",
                    WithSteps(R"({"step": "login", "device": "phone", "result": "cancel", "error": "x"})"),
                    "step 1 (login), field \"error\": only a log-in that ends in an error (\"result\": \"error\") "
                    "has an error text"},
        BadScenario{"unknown device", WithSteps(R"({"step": "start", "device": ["phone", "tablet"]})"),
                    "step 1 (start), field \"device[1]\": no device is named \"tablet\""},
        BadScenario{"wrong type", WithSteps(R"({"step": "wait", "frames": "ten"})"),
                    "step 1 (wait), field \"frames\": expected a whole number, got a text"},
        BadScenario{"fraction of a frame", WithSteps(R"({"step": "wait", "frames": 1.5})"),
                    "step 1 (wait), field \"frames\": expected a whole number, got 1.5"},
        BadScenario{"two waits in one", WithSteps(R"({"step": "wait", "frames": 3, "seconds": 1})"),
                    "step 1 (wait): a wait takes exactly one of \"frames\", \"seconds\" or \"until\""},
        BadScenario{"settle on a wait", WithSteps(R"({"step": "wait", "until": "idle", "settle": true})"),
                    "step 1 (wait), field \"settle\": only actions settle; a wait step takes no \"settle\""},
        BadScenario{"expectation of nothing", WithSteps(R"({"step": "expect", "device": "phone"})"),
                    "step 1 (expect): an expect takes exactly one of \"pref\", \"log\", \"toast\", \"screen\", "
                    "\"signedIn\", \"server\", \"inbox\", \"facebook\""},
        BadScenario{"preference both equal and absent",
                    WithSteps(R"({"step": "expect", "device": "phone", "pref": "Gems", "equals": 1, "absent": true})"),
                    "step 1 (expect): a preference expectation takes \"equals\" (a value) or \"absent\": true"},
        BadScenario{
            "field of another kind of expectation",
            WithSteps(R"({"step": "expect", "device": "phone", "pref": "Gems", "equals": 1, "match": "exact"})"),
            "step 1 (expect), field \"match\": unknown field"},
        BadScenario{"server expectation on a device",
                    WithSteps(R"({"step": "expect", "device": "phone", "server": {"player": "101"}})"),
                    "step 1 (expect), field \"device\": a server expectation looks at the server, not at a device"},
        BadScenario{"fields of a record expected not to exist",
                    WithSteps(R"({"step": "expect", "server": {"player": "101", "exists": false, "name": "Ann"}})"),
                    "step 1 (expect), field \"server\": a record expected not to exist has no fields to compare"},
        BadScenario{"unknown field of a server expectation",
                    WithSteps(R"({"step": "expect", "server": {"player": "101", "gems": 3}})"),
                    "step 1 (expect), field \"server.gems\": unknown field"},
        BadScenario{"unknown counter of a seeded record",
                    WithSteps(kStart, R"("server": {"players": [{"fbId": "101", "counters": {"Diamonds": 1}}]}, )"),
                    "field \"server.players[0].counters.Diamonds\": unknown counter; the counters are Lifes, Gems, "
                    "ExtraMoves, Stripes, ExtraTime, Bomb, Colorful_bomb, Hand, Random_color, Packages"},
        BadScenario{"stars above three",
                    WithSteps(kStart, R"("server": {"players": [{"fbId": "101", "stars": [3, 4]}]}, )"),
                    "field \"server.players[0].stars[1]\": stars go from 0 to 3"},
        BadScenario{"friendship with a stranger",
                    R"({"facebook": {"users": [{"id": "101", "firstName": "Ann"}], "friendships": [["101", "202"]]},
                        "devices": [{"name": "phone"}], "steps": []})",
                    "field \"facebook.friendships[0][1]\": no Facebook user has the id \"202\""},
        BadScenario{"device name that is no folder name",
                    R"({"facebook": {"users": []}, "devices": [{"name": "../phone"}], "steps": []})",
                    "field \"devices[0].name\": a device's name names its output folder: 1 to 64 letters, digits, "
                    "'.', '_' or '-', not starting with '.', not \"server.json\"; got \"../phone\""},
        BadScenario{"two devices of one name",
                    R"({"facebook": {"users": []}, "devices": [{"name": "phone"}, {"name": "phone"}], "steps": []})",
                    "field \"devices[1].name\": a second device named \"phone\""},
        BadScenario{"preference value of a third kind",
                    R"({"facebook": {"users": []}, "devices": [{"name": "phone", "prefs": {"Music": true}}],
                        "steps": []})",
                    "field \"devices[0].prefs.Music\": expected a whole number or a text, got a boolean"},
        BadScenario{"preference beyond 32 bits",
                    R"({"facebook": {"users": []}, "devices": [{"name": "phone", "prefs": {"Gems": 4294967296}}],
                        "steps": []})",
                    "field \"devices[0].prefs.Gems\": expected a whole number from -2147483648 to 2147483647, got "
                    "4294967296"}),
    [](const ::testing::TestParamInfo<BadScenario>& param) {
      // GoogleTest wants parameter names that are unique and made of letters, digits and
      // underscores. "log-in as a stranger" becomes "log_in_as_a_stranger".
      std::string name;
      // The cast matters because isalnum is undefined for negative values, which a plain char can
      // hold.
      for (const char* c = param.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// Parses one scenario that touches users, server records, devices and several kinds of step. What
// its JSON leaves out matters as much as what it says: those gaps are where the defaults get
// checked.
TEST(ScenarioTest, ReadsTheStepsWithTheirDefaults) {
  const auto scenario = ParseScenario(R"({
    "name": "two phones",
    "facebook": {"users": [{"id": "101", "firstName": "Ann", "email": "ann@example.com"},
                           {"id": "202", "firstName": "Bob", "usesApp": false}],
                 "friendships": [["101", "202"]]},
    "server": {"players": [{"fbId": "101", "scores": [10, 20], "counters": {"Gems": 5}, "friends": ["202"]}]},
    "devices": [{"name": "a", "signedInAs": "101", "reachability": "none", "prefs": {"Music": 1, "fbID": "101"}},
                {"name": "b", "server": "http://127.0.0.1:1/plumswirlv1"}],
    "steps": [
      {"step": "start", "device": ["a", "b"]},
      {"step": "login", "device": "b", "user": "202", "settle": false, "note": "Bob"},
      {"step": "wait", "seconds": 2.5},
      {"step": "expect", "device": "a", "log": "login", "match": "contains", "present": false, "since": "start"},
      {"step": "expect", "server": {"appRequest": "77", "payload": {"life": "1"}, "recipients": ["202"]}}
    ]})");

  EXPECT_EQ(scenario.name, "two phones");
  // Sizes are asserted, not merely expected, because the lines after them index into the vectors;
  // a wrong size ends the test before an access out of range.
  ASSERT_EQ(scenario.users.size(), 2u);
  // Ann's entry says nothing of "usesApp", so true is the default, while Bob's false is written
  // out.
  EXPECT_TRUE(scenario.users[0].usesApp);
  EXPECT_FALSE(scenario.users[1].usesApp);
  EXPECT_EQ(scenario.users[1].email, "");
  ASSERT_EQ(scenario.players.size(), 1u);
  EXPECT_EQ(scenario.players[0].scores, (std::vector<std::int32_t>{10, 20}));
  // The record gives scores but no stars, and the missing field has to read as not set.
  EXPECT_FALSE(scenario.players[0].stars);
  ASSERT_EQ(scenario.devices.size(), 2u);
  EXPECT_EQ(scenario.devices[0].reachability, engine::NetworkReachability::NotReachable);
  EXPECT_EQ(scenario.devices[0].prefs.at("Music"), engine::PrefValue(1));
  // "101" is all digits but was written as a text, and must stay one; "Music" above was written as
  // a number.
  EXPECT_EQ(scenario.devices[0].prefs.at("fbID"), engine::PrefValue(std::string("101")));
  // Device "b" names no reachability, so this is the default; device "a" asked for "none".
  EXPECT_EQ(scenario.devices[1].reachability, engine::NetworkReachability::ReachableViaLocalAreaNetwork);
  EXPECT_EQ(scenario.devices[1].server, "http://127.0.0.1:1/plumswirlv1");

  ASSERT_EQ(scenario.steps.size(), 5u);
  // "device" may be an array, as here, or a single name, as in the log-in step; the order of the
  // array is kept.
  EXPECT_EQ(scenario.steps[0].devices, (std::vector<std::string>{"a", "b"}));
  // The default of `settle` depends on the kind of step: true for this start, false for the wait
  // further down, with neither written in the JSON.
  EXPECT_TRUE(scenario.steps[0].settle);
  // std::get throws when the variant holds another type, so fetching the step also checks that it
  // was read as the right kind.
  const auto& login = std::get<LoginStep>(scenario.steps[1].action);
  // The step has no "result", so accepting is the default outcome, and the "user" field supplies
  // the id that goes with it.
  EXPECT_EQ(login.outcome.kind, fb::LoginOutcome::Kind::Accept);
  EXPECT_EQ(login.outcome.userId, "202");
  EXPECT_FALSE(scenario.steps[1].settle);
  EXPECT_EQ(scenario.steps[1].note, "Bob");
  // 2.5 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(std::get<WaitStep>(scenario.steps[2].action).seconds, 2.5);
  // A wait does not settle, and the table above shows that writing "settle" on one is an error.
  EXPECT_FALSE(scenario.steps[2].settle);
  // Two variants are nested here: the step's action is an ExpectStep, whose `what` holds the kind
  // of expectation. "match": "contains" arrives as the flag `contains`.
  const auto& log = std::get<LogExpect>(std::get<ExpectStep>(scenario.steps[3].action).what);
  EXPECT_TRUE(log.contains);
  EXPECT_FALSE(log.present);
  EXPECT_EQ(log.since, Since::Start);
  const auto& request = std::get<AppRequestExpect>(std::get<ExpectStep>(scenario.steps[4].action).what);
  // The scenario wrote {"life": "1"}; the canonical form drops the space and turns the digits in
  // quotes into a number.
  EXPECT_EQ(request.payload, R"({"life":1})") << "the payload compares in its canonical form";
  // The step looks at the server and names no device, so its list stays empty.
  EXPECT_TRUE(scenario.steps[4].devices.empty());
  // Both flags are expected to hold: the scenario lists a player under "server", and its last step
  // looks at an app request there.
  EXPECT_TRUE(scenario.seedsServer());
  EXPECT_TRUE(scenario.readsServer());
}

// A small screen: Canvas with a shown HUD (a text) and a hidden menu with a button.
class ScreenTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so a test may change this tree freely. Paths
  // are Canvas/HUD/Gems and Canvas/Menu/Play, with Logic as a second root.
  ScreenTest() {
    auto& canvas = app.CreateObject("Canvas");
    auto& hud = app.CreateObject("HUD", &canvas);
    app.CreateObject("Gems", &hud).AddComponent<engine::Text>().text = "40";
    auto& menu = app.CreateObject("Menu", &canvas);
    app.CreateObject("Play", &menu).AddComponent<engine::Button>();
    // Play itself is not switched off; it is hidden through its parent, so activating Menu alone
    // is enough to show it.
    menu.SetActive(false);
    app.CreateObject("Logic");  // a root without children or widgets
  }
  engine::App app;
};

// Covers the rendering of the tree and the lookup by path suffix, both on the tree that the
// constructor built.
TEST_F(ScreenTest, ShowsWhatIsShownAndFindsObjectsByWholeNames) {
  // Parents come before their children, and a text widget adds its content in quotes. Menu and
  // Play are missing because Menu is inactive, Logic because it has nothing to show.
  EXPECT_EQ(RenderScreen(app), (std::vector<std::string>{"Canvas", "Canvas/HUD", "Canvas/HUD/Gems: \"40\""}));
  app.Find("Canvas")->FindChild("Menu")->SetActive(true);
  // Menu was created after HUD, so its subtree follows HUD's and Play's line is the last.
  EXPECT_EQ(RenderScreen(app).back(), "Canvas/Menu/Play [button]");

  // Asserted because the next line dereferences the result. A path need not begin at a root:
  // "HUD/Gems" finds the object below Canvas.
  ASSERT_NE(FindObject(app, "HUD/Gems"), nullptr);
  EXPECT_EQ(PathOf(*FindObject(app, "HUD/Gems")), "Canvas/HUD/Gems");
  // A path with a leading slash is written from the root, here Canvas.
  EXPECT_NE(FindObject(app, "/Canvas/HUD"), nullptr);
  EXPECT_EQ(FindObject(app, "UD/Gems"), nullptr) << "names match whole";
  // Order counts as well: Gems is the child of HUD, not its parent.
  EXPECT_EQ(FindObject(app, "Gems/HUD"), nullptr);
}

// Checks the line difference between two renderings of a screen: "- " marks a line that went, "+ "
// one that came, and lines that stayed are not listed.
TEST(ScreenChangesTest, ListsWhatWentAndWhatCame) {
  struct Case {
    std::vector<std::string> before, after, changes;
  };
  // A changed text shows as its old line going and its new one coming. A line that moved does so
  // too: from a, b to b, a the b is kept, so a is reported as gone and then as come.
  const std::vector<Case> cases = {
      {{}, {"a", "b"}, {"+ a", "+ b"}},
      {{"a", "b", "c"}, {"a", "c"}, {"- b"}},
      {{"a", "x: \"1\"", "c"}, {"a", "x: \"2\"", "c"}, {"- x: \"1\"", "+ x: \"2\""}},
      {{"a", "b"}, {"a", "b"}, {}},
      {{"a", "b"}, {"b", "a"}, {"- a", "+ a"}},
  };
  // One loop serves all the cases, and EXPECT_EQ lets the later ones run after a failure.
  for (const auto& c : cases) EXPECT_EQ(ScreenChanges(c.before, c.after), c.changes);
}

}  // namespace
}  // namespace nectar::sim
