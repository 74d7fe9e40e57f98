// The local progress store: key names, the progress snapshot, the ScoreData diagnostic and the
// snapshot the game state object keeps.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GameScene.h"
#include "SocialKitBridge.h"
#include "platform/engine/App.h"
#include "platform/engine/Log.h"
#include "platform/kit/Boosts.h"
#include "platform/kit/GameStateObject.h"
#include "player/PreferenceKeys.h"
#include "player/ProgressSnapshot.h"
#include "player/ScoreData.h"

namespace nectar {
namespace {

using engine::App;
using Ints = std::vector<std::int32_t>;

// Stores integers under preference keys, has a ProgressSnapshot copy them, and compares the copied
// lists and the logged lines; ScoreData's log output is checked the same way. Logged joins an App
// to a sink that captures its log, and a new one for each case keeps keys and lines from leaking
// into the next. The last test goes through whole scene loads instead and reads the snapshot kept
// for the app.
struct Logged {
  App app;
  std::shared_ptr<engine::CaptureSink> log = std::make_shared<engine::CaptureSink>();
  Logged() { app.log().AddListener(log); }
};

TEST(PreferenceKeysTest, KeysMadeFromLevelsAndIds) {
  EXPECT_EQ(keys::Score(12), "Score12");
  EXPECT_EQ(keys::Level(7), "Level7");
  EXPECT_EQ(keys::LevelCount("101"), "101_level_count");
  // The key is the bare id with no prefix, so any other preference named by the same digits would
  // be the same entry.
  EXPECT_EQ(keys::InviteMark("9001"), "9001");
}

// The kit's boost keys and the system's counter list name the same keys.
TEST(PreferenceKeysTest, BoostKeysAgreeWithTheKit) {
  EXPECT_EQ(keys::boostersKeyList[0], keys::Lifes.name);
  EXPECT_EQ(keys::boostersKeyList[1], keys::Gems.name);
  // The first two entries are lives and gems, so the kit's key 0 must equal entry 2 of the list,
  // and so on in order.
  for (std::size_t i = 0; i < kit::kBoostKeys.size(); ++i) EXPECT_EQ(keys::boostersKeyList[i + 2], kit::kBoostKeys[i]);
}

TEST(ProgressSnapshotTest, CopiesTheStoredProgress) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::int32_t>> stored;
    Ints boosts, stars, scores;
    std::int32_t levelsPlayed;
  };
  const Ints tenZeros(10, 0);
  // LevelsPlayed bounds what is copied. With 3 played, the absent Level2 gives stars {3, 0, 1} and
  // the stored Level4 is ignored; with 0 played, Level1 and Score1 are ignored too. Counters
  // follow the key list, so Bomb lands at index 5 and Packages at 9.
  const std::vector<Case> cases = {
      {"nothing stored", {}, tenZeros, {}, {}, 0},
      {"no levels played", {{"LevelsPlayed", 0}, {"Level1", 3}, {"Score1", 900}}, tenZeros, {}, {}, 0},
      {"gaps read as 0 at their position",
       {{"LevelsPlayed", 3}, {"Level1", 3}, {"Level3", 1}, {"Score2", 500}, {"Level4", 2}},
       tenZeros,
       {3, 0, 1},
       {0, 500, 0},
       3},
      {"counters in list order",
       {{"Lifes", 5}, {"Gems", 10}, {"Bomb", 2}, {"Packages", 1}, {"Colorful_bomb", 4}},
       {5, 10, 0, 0, 0, 2, 4, 0, 0, 1},
       {},
       {},
       0},
  };
  for (const auto& c : cases) {
    Logged device;
    for (const auto& [key, value] : c.stored) device.app.prefs().SetInt(key, value);
    ProgressSnapshot snapshot;
    snapshot.setData(device.app);
    snapshot.setData(device.app);  // refreshing replaces, never appends
    EXPECT_EQ(snapshot.boostersKeyList,
              (std::vector<std::string>{"Lifes", "Gems", "ExtraMoves", "Stripes", "ExtraTime", "Bomb", "Colorful_bomb",
                                        "Hand", "Random_color", "Packages"}));
    EXPECT_EQ(snapshot.boosts, c.boosts) << c.name;
    EXPECT_EQ(snapshot.level_stars, c.stars) << c.name;
    EXPECT_EQ(snapshot.scores, c.scores) << c.name;
    EXPECT_EQ(snapshot.LevelsPlayed, c.levelsPlayed) << c.name;
    const auto line = std::to_string(c.levelsPlayed);
    // Each setData logs the number of levels played once, so two calls give two equal lines.
    EXPECT_EQ(device.log->Texts(), (std::vector<std::string>{line, line})) << c.name;
  }
}

TEST(ProgressSnapshotTest, FreshSnapshotHoldsOnlyTheKeys) {
  ProgressSnapshot snapshot;
  EXPECT_EQ(snapshot.boostersKeyList.size(), 10u);
  // The counters are empty rather than ten zeros until setData runs, so they can't be indexed by
  // key position before that.
  EXPECT_TRUE(snapshot.boosts.empty());
  EXPECT_TRUE(snapshot.level_stars.empty());
  EXPECT_TRUE(snapshot.scores.empty());
  EXPECT_EQ(snapshot.LevelsPlayed, 0);
}

TEST(ScoreDataTest, LogsItsMapAndTheSampleFriendsAsJsonStrings) {
  Logged device;
  device.app.prefs().SetInt("Lifes", 4);
  device.app.CreateObject("ScoreData").AddComponent<ScoreData>();
  EXPECT_TRUE(device.log->lines.empty());  // nothing before the scene starts
  device.app.Frame(0.1);
  // The second frame shows that the lines are logged once, not on each frame.
  device.app.Frame(0.1);
  // The JSON text is itself logged as a JSON string, hence the outer quotes and the escaped inner
  // ones.
  EXPECT_EQ(device.log->Texts(),
            (std::vector<std::string>{
                R"("{\"1\":\"23465\",\"2\":\"36545\",\"3\":\"65460\",\"4\":\"73468\",\"5\":\"78420\"}")",
                R"("[{\"id\":\"456\"},{\"id\":\"789\"}]")"}));
  // Only the key stored above is left, so ScoreData wrote no preferences.
  EXPECT_EQ(device.app.prefs().values().size(), 1u);
}

// The bridge creates the kept snapshot when the game state object is created, afresh for every
// scene load.
TEST(SocialKitBridgeTest, GameStateCreationKeepsAFreshSnapshot) {
  App app;
  RegisterGameScene(app);
  EXPECT_EQ(SharedProgressSnapshot(app), nullptr);
  ASSERT_TRUE(app.LoadScene("game"));
  ASSERT_NE(SharedProgressSnapshot(app), nullptr);
  // 42 marks the first snapshot. Had the second load kept that object, the mark would still be
  // there; comparing addresses would prove less, since a new object may reuse the old one's
  // memory.
  SharedProgressSnapshot(app)->LevelsPlayed = 42;
  ASSERT_TRUE(app.LoadScene("game"));
  ASSERT_NE(SharedProgressSnapshot(app), nullptr);
  EXPECT_EQ(SharedProgressSnapshot(app)->LevelsPlayed, 0);
}

}  // namespace
}  // namespace nectar
