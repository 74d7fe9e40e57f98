// The game-kit model: stored settings, the order of its calls into the social layer, its menus,
// the leaderboard display, level data and the reference scene.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GameScene.h"
#include "platform/engine/Format.h"
#include "platform/engine/Widgets.h"
#include "platform/kit/FacebookButton.h"
#include "platform/kit/FriendsManager.h"
#include "platform/kit/GameStateObject.h"
#include "platform/kit/LeaderboardDisplay.h"
#include "platform/kit/LevelController.h"
#include "platform/kit/NetworkFacade.h"
#include "platform/kit/Toast.h"
#include "player/ProgressSnapshot.h"
#include "support/RecordingSocialLayer.h"

namespace nectar::kit {
namespace {

using engine::App;
using engine::Str;
using Calls = std::vector<std::string>;

// Tests compare only the returned reference, never the image itself, so a null first argument and
// a one-by-one rectangle are enough.
engine::SpriteRef Picture() { return engine::Sprite::Create(nullptr, {0, 0, 1, 1}, {0, 0}, 1); }

// Builds a shared record because the display and map tests check identity: they compare a row's
// record with this one and later change it through the layer's list. The last member starts empty.
FriendRef Friend(const char* name, const char* id, engine::SpriteRef picture, std::int32_t level) {
  return std::make_shared<FriendData>(FriendData{name, id, std::move(picture), level, {}});
}

// Holds one app with a recording social layer. The layer keeps each call as text in `calls`, and
// its `probe` sees the state at the moment of a call. Order is therefore checked through `calls`,
// and what was already stored or shown through `probe`.
class KitTest : public ::testing::Test {
 protected:
  // Both members are initialised before this body runs, so they can be used here. No scene is
  // built yet, which lets the creation tests add their own GameStateObject and see its calls from
  // the first one.
  KitTest() { InstallSocialLayer(app, layer); }

  // The reference scene after its first frame, with the calls made so far forgotten.
  void BuildScene() {
    BuildGameScene(app);
    // The level scene's start runs in the first frame, not while the scene is built. Without this
    // frame the controller would not have entered the map, and the start's calls would mix with
    // those of the test.
    app.Frame(0.1);
    layer->calls.clear();
  }
  // This accessor and the three after it dereference the instance unchecked, so the object must
  // exist first, here by way of BuildScene or BuildGameScene.
  LevelController& controller() { return *LevelController::Instance(app); }
  GameStateObject& gameState() { return *GameStateObject::Instance(app); }
  NetworkFacade& facade() { return *NetworkFacade::Instance(app); }
  LeaderboardDisplay& leaderboard() { return *LeaderboardDisplay::Instance(app); }
  // Relies on Find passing over inactive objects: on the map the HUD exists but is not found. A
  // false result therefore means hidden or absent.
  bool Active(std::string_view name) { return app.Find(name) != nullptr; }

  App app;
  std::shared_ptr<test::RecordingSocialLayer> layer = std::make_shared<test::RecordingSocialLayer>();
};

// ---- stored settings -------------------------------------------------------------------------

TEST(LevelsPlayedTest, SetterOnlyRaisesTheStoredNumber) {
  struct Case {
    std::optional<std::int32_t> stored;
    std::int32_t set;
    std::int32_t expected;
  };
  // Covers no stored number, a lower, an equal and a higher one, and zero. With 5 stored, setting
  // 3 leaves 5; with 2 stored, setting 7 gives 7.
  for (const Case& c : {Case{std::nullopt, 3, 3}, Case{5, 3, 5}, Case{5, 5, 5}, Case{2, 7, 7}, Case{4, 0, 4}}) {
    App app;
    // Each case has its own App, so leaving the key out really tests a missing setting and not a
    // leftover from the case before.
    if (c.stored) app.prefs().SetInt("LevelsPlayed", *c.stored);
    LevelController::SetLevelsPlayed(app, c.set);
    EXPECT_EQ(LevelController::LevelsPlayed(app), c.expected)
        << "stored " << c.stored.value_or(-1) << ", set " << c.set;
  }
}

TEST_F(KitTest, FirstRunStoresTheKitsStartingValues) {
  // The component is added without a scene, so the recorded calls come from its creation alone. No
  // "Lauched" setting exists at this point, which makes this a first run.
  auto& created = app.CreateObject("GameState").AddComponent<GameStateObject>();
  EXPECT_EQ(app.prefs().GetInt("Lauched"), 1);
  // Checking the key as well as the value shows that 0 was really written, whatever GetInt returns
  // for a missing key.
  EXPECT_TRUE(app.prefs().HasKey("firstLaunch"));
  EXPECT_EQ(app.prefs().GetInt("firstLaunch"), 0);
  EXPECT_EQ(app.prefs().GetInt("Lifes"), created.startLives);
  EXPECT_EQ(app.prefs().GetInt("Gems"), created.startGems);
  EXPECT_EQ(created.lives, created.startLives);
  EXPECT_EQ(GameStateObject::gems(app), created.startGems);
  EXPECT_EQ(layer->calls, (Calls{"OnGameStateCreated", "SetFirstLaunch(True)"}));
}

TEST_F(KitTest, LaterRunKeepsTheStoredValues) {
  // With "Lauched" already 1, creation must take 2 lives and 7 gems from the settings instead of
  // writing the starting values over them.
  app.prefs().SetInt("Lauched", 1);
  app.prefs().SetInt("firstLaunch", 1);
  app.prefs().SetInt("Lifes", 2);
  app.prefs().SetInt("Gems", 7);
  auto& created = app.CreateObject("GameState").AddComponent<GameStateObject>();
  EXPECT_EQ(app.prefs().GetInt("firstLaunch"), 1);
  EXPECT_EQ(created.lives, 2);
  EXPECT_EQ(GameStateObject::gems(app), 7);
  EXPECT_EQ(layer->calls, (Calls{"OnGameStateCreated", "SetFirstLaunch(False)"}));
}

// What the social layer stores while it is told of the creation is what the object then reads:
// the object reads no setting before that call, and the log output is already off.
TEST_F(KitTest, GameStateCreationSwitchesTheLogOffAndCallsTheSocialLayerBeforeReadingSettings) {
  // Stays empty if the call never comes, so the later comparison with false fails both when the
  // log was still on and when the layer was not told.
  std::optional<bool> outputAtCall;
  // Writes the settings from inside the call. If the object had read them before it, the later
  // checks would find its starting values instead of 3 lives and 9 gems, and SetFirstLaunch would
  // have been given True.
  layer->probe = [&](const std::string& call) {
    if (call != "OnGameStateCreated") return;
    outputAtCall = app.log().outputEnabled();
    app.prefs().SetInt("Lauched", 1);
    app.prefs().SetInt("firstLaunch", 1);
    app.prefs().SetInt("Lifes", 3);
    app.prefs().SetInt("Gems", 9);
  };
  // The log must be on beforehand, or finding it off during the call would prove nothing.
  ASSERT_TRUE(app.log().outputEnabled());
  auto& created = app.CreateObject("GameState").AddComponent<GameStateObject>();
  EXPECT_EQ(outputAtCall, std::optional(false));
  EXPECT_EQ(created.lives, 3);
  EXPECT_EQ(GameStateObject::gems(app), 9);
  EXPECT_EQ(layer->calls, (Calls{"OnGameStateCreated", "SetFirstLaunch(False)"}));
}

// ---- count operations: store, then push, then save -----------------------------------------

TEST_F(KitTest, CountOperationsStoreThenPushThenSaveOffline) {
  struct Case {
    const char* name;
    std::function<void(GameStateObject&)> action;
    Calls expected;  // each call with the stored counts at that moment
  };
  const std::string start = " Lifes=3 Gems=10 Bomb=1";
  // Every case starts from Lifes=3 Gems=10 Bomb=1. AddLife(4) would reach 7 and stops at 5.
  // BuyBoost(Bomb, 3, 8) pays 8 gems for 3 bombs, leaving Gems=2 Bomb=4. AddGems(-11) would give
  // -1, so 0 is stored and only the offline save follows. A refused operation expects an empty
  // list: it neither pushes nor saves.
  const std::vector<Case> cases = {
      {"AddLife clamps to the maximum",
       [](auto& g) { g.AddLife(4); },
       {"PushBoosts Lifes=5 Gems=10 Bomb=1", "SaveOfflineGame Lifes=5 Gems=10 Bomb=1"}},
      {"RestoreLifes",
       [](auto& g) { g.RestoreLifes(); },
       {"PushBoosts Lifes=5 Gems=10 Bomb=1", "SaveOfflineGame Lifes=5 Gems=10 Bomb=1"}},
      {"SpendLife",
       [](auto& g) { EXPECT_TRUE(g.SpendLife()); },
       {"PushBoosts Lifes=2 Gems=10 Bomb=1", "SaveOfflineGame Lifes=2 Gems=10 Bomb=1"}},
      {"SpendLife with none left",
       [](auto& g) {
         // Changes only the object's own count; the stored "Lifes" is still 3. The refusal
         // therefore has to come from the live member, not from the settings.
         g.lives = 0;
         EXPECT_FALSE(g.SpendLife());
       },
       {}},
      {"AddGems",
       [](auto& g) { g.AddGems(5); },
       {"PushBoosts Lifes=3 Gems=15 Bomb=1", "SaveOfflineGame Lifes=3 Gems=15 Bomb=1"}},
      {"AddGems below zero resets without a push",
       [](auto& g) { g.AddGems(-11); },
       {"SaveOfflineGame Lifes=3 Gems=0 Bomb=1"}},
      {"SpendGems",
       [](auto& g) { EXPECT_TRUE(g.SpendGems(4)); },
       {"PushBoosts Lifes=3 Gems=6 Bomb=1", "SaveOfflineGame Lifes=3 Gems=6 Bomb=1"}},
      {"SpendGems beyond the count", [](auto& g) { EXPECT_FALSE(g.SpendGems(11)); }, {}},
      {"SetGems saves without a push", [](auto& g) { g.SetGems(42); }, {"SaveOfflineGame Lifes=3 Gems=42 Bomb=1"}},
      {"BuyBoost",
       [](auto& g) { EXPECT_TRUE(g.BuyBoost(BoostType::Bomb, 3, 8)); },
       {"PushBoosts Lifes=3 Gems=2 Bomb=4", "SaveOfflineGame Lifes=3 Gems=2 Bomb=4"}},
      {"BuyBoost too dear", [](auto& g) { EXPECT_FALSE(g.BuyBoost(BoostType::Bomb, 1, 11)); }, {}},
      {"SpendBoost",
       [](auto& g) { EXPECT_TRUE(g.SpendBoost(BoostType::Bomb)); },
       {"PushBoosts Lifes=3 Gems=10 Bomb=0", "SaveOfflineGame Lifes=3 Gems=10 Bomb=0"}},
      {"SpendBoost with none owned", [](auto& g) { EXPECT_FALSE(g.SpendBoost(BoostType::Hand)); }, {}},
  };
  for (const auto& c : cases) {
    // A separate app and recorder for each case keep the counts left by one operation out of the
    // next. The fixture's own app is not used here.
    App device;
    auto recorder = std::make_shared<test::RecordingSocialLayer>();
    InstallSocialLayer(device, recorder);
    // Marks a later run, so that creation keeps the counts stored below instead of replacing them
    // with the starting values.
    device.prefs().SetInt("Lauched", 1);
    device.prefs().SetInt("Lifes", 3);
    device.prefs().SetInt("Gems", 10);
    device.prefs().SetInt("Bomb", 1);
    auto& gameStateObject = device.CreateObject("GameState").AddComponent<GameStateObject>();
    recorder->calls.clear();
    Calls seen;
    // Installed after creation, so it sees only the action's calls. It reads the settings during
    // each call, which is what proves the order: if SpendLife pushed before storing, its first
    // entry would show Lifes=3 instead of Lifes=2.
    recorder->probe = [&](const std::string& call) {
      auto& p = device.prefs();
      seen.push_back(Str(call, " Lifes=", p.GetInt("Lifes"), " Gems=", p.GetInt("Gems"), " Bomb=", p.GetInt("Bomb")));
    };
    c.action(gameStateObject);
    EXPECT_EQ(seen, c.expected) << c.name;
  }
}

// ---- level controller transitions -----------------------------------------------------------

TEST_F(KitTest, SceneStartCallsTheSocialLayerThenEntersTheMapWhichEndsWithTheOfflineSave) {
  std::optional<bool> mapShownAtSave;
  // Checks the state while the save runs, not after the frame. If the save came before the switch
  // to the map, the status or the shown objects would be wrong at that moment.
  layer->probe = [&](const std::string& call) {
    if (call == "SaveOfflineGame")
      mapShownAtSave = controller().gameStatus() == GameState::Map && Active("Map") && !Active("HUD");
  };
  BuildGameScene(app);
  // Drops the calls made while the objects were created, leaving only those of the first frame.
  layer->calls.clear();
  app.Frame(0.1);
  EXPECT_EQ(layer->calls, (Calls{"OnLevelSceneStart", "SaveOfflineGame"}));
  EXPECT_EQ(mapShownAtSave, std::optional(true));
}

TEST_F(KitTest, WinStoresSendsSavesFetchesThenOpensTheCompleteMenu) {
  struct Case {
    const char* name;
    bool losingLifeEveryGame;
    std::int32_t storedScore, storedStars;
    std::int32_t expectedScore, expectedStars;
    Calls expected;
  };
  const Calls tail = {"PushScore", "PushStars", "SaveOfflineGame", "FetchLeaderboard(101)", "MenuComplete"};
  // Giving the life back is a count operation of its own, with its own push and offline save
  // before the score is sent. With a life taken every game this part is absent and only the tail
  // remains.
  auto withLifeBack = Calls{"PushBoosts", "SaveOfflineGame"};
  withLifeBack.insert(withLifeBack.end(), tail.begin(), tail.end());
  // A score of 2500 earns two stars on level 1. Over a stored 100 and 1 it is written as 2500 and
  // 2; under a stored 3000 and 3 the better values stay. Score and stars must never drop.
  const std::vector<Case> cases = {
      {"new best, life back", false, 100, 1, 2500, 2, withLifeBack},
      {"lower than stored, life back", false, 3000, 3, 3000, 3, withLifeBack},
      {"a life every game", true, 0, 0, 2500, 2, tail},
  };
  for (const auto& c : cases) {
    App device;
    auto recorder = std::make_shared<test::RecordingSocialLayer>();
    InstallSocialLayer(device, recorder);
    // The stored id is what turns up as the argument in FetchLeaderboard(101).
    device.prefs().SetString("fbID", "101");
    device.prefs().SetInt("Score1", c.storedScore);
    device.prefs().SetInt("Level1", c.storedStars);
    BuildGameScene(device);
    device.Frame(0.1);
    auto& level = *LevelController::Instance(device);
    auto& lives = *GameStateObject::Instance(device);
    lives.losingLifeEveryGame = c.losingLifeEveryGame;
    // Notes the menu event in the same recorder as the social calls, so one list shows that the
    // menu opens after the fetch. The note also reaches the probe.
    level.onMenuComplete.AddListener([&] { recorder->Note("MenuComplete"); });
    ASSERT_TRUE(level.OpenLevel(1));
    ASSERT_TRUE(level.StartPlay());
    // Read after StartPlay, which takes a life, so the win must bring the stored count to exactly
    // one more than this.
    const std::int32_t livesInPlay = lives.lives;
    // A leftover row that must be gone by the time the fetch is made; the probe then expects
    // rows=0.
    LeaderboardDisplay::Instance(device)->rows.push_back({"old", "9", 0, 1, nullptr, nullptr});
    recorder->calls.clear();
    Calls seen;
    // Records what is already in place at each stage: the returned life at the push, the best
    // score, stars and levels played when the score is sent, the emptied rows at the fetch, and
    // the open menu at the event.
    recorder->probe = [&](const std::string& call) {
      auto& p = device.prefs();
      if (call == "PushBoosts") seen.push_back(Str("Lifes=", p.GetInt("Lifes")));
      if (call == "PushScore")
        seen.push_back(Str("Score1=", p.GetInt("Score1"), " Level1=", p.GetInt("Level1"),
                           " LevelsPlayed=", p.GetInt("LevelsPlayed")));
      if (call.starts_with("FetchLeaderboard"))
        seen.push_back(Str("rows=", LeaderboardDisplay::Instance(device)->rows.size()));
      if (call == "MenuComplete") seen.push_back(Str("menu=", device.Find("MenuComplete") != nullptr));
    };
    // Must be set before the status changes, because the change to Win stores and sends the score
    // within the same call.
    LevelController::score(device) = 2500;
    level.SetGameStatus(GameState::Win);

    EXPECT_EQ(recorder->calls, c.expected) << c.name;
    Calls expectedSeen;
    if (!c.losingLifeEveryGame) expectedSeen.push_back(Str("Lifes=", livesInPlay + 1));
    expectedSeen.push_back(Str("Score1=", c.expectedScore, " Level1=", c.expectedStars, " LevelsPlayed=1"));
    expectedSeen.push_back("rows=0");
    expectedSeen.push_back("menu=True");
    EXPECT_EQ(seen, expectedSeen) << c.name;
  }
}

TEST_F(KitTest, PreFailedSavesOfflineAfterItsMenuIsShown) {
  BuildScene();
  std::optional<bool> menuShownAtSave;
  layer->probe = [&](const std::string& call) {
    if (call == "SaveOfflineGame") menuShownAtSave = Active("MenuFailed");
  };
  ASSERT_TRUE(controller().OpenLevel(1));
  ASSERT_TRUE(controller().StartPlay());
  // Opening and starting the level make calls of their own; only those of the PreFailed change are
  // wanted.
  layer->calls.clear();
  controller().SetGameStatus(GameState::PreFailed);
  EXPECT_EQ(layer->calls, (Calls{"RewardedButtonShown(GoOn,2)", "SaveOfflineGame"}));
  EXPECT_EQ(menuShownAtSave, std::optional(true));
}

TEST_F(KitTest, StartPlayTakesALifeAndRefusesWithoutOne) {
  BuildScene();
  ASSERT_TRUE(controller().OpenLevel(1));
  // A refused start must leave the status at PrepareGame with the level still open, so the second
  // attempt works without opening it again. That one takes the count from 2 to 1.
  gameState().lives = 0;
  EXPECT_FALSE(controller().StartPlay());
  EXPECT_EQ(controller().gameStatus(), GameState::PrepareGame);
  gameState().lives = 2;
  EXPECT_TRUE(controller().StartPlay());
  EXPECT_EQ(gameState().lives, 1);
  EXPECT_EQ(controller().gameStatus(), GameState::Playing);
  EXPECT_FALSE(Active("MenuPlay"));
}

// ---- level-complete stars -------------------------------------------------------------------

TEST_F(KitTest, StarAnimationWritesTheSavedGameAfterTheLastStarOnlyWhenSignedOut) {
  // Runs the same win twice; only the sign-in state differs, so any difference in the saves comes
  // from it.
  for (bool signedIn : {false, true}) {
    App device;
    auto recorder = std::make_shared<test::RecordingSocialLayer>();
    InstallSocialLayer(device, recorder);
    BuildGameScene(device);
    device.Frame(0.1);
    NetworkFacade::Instance(device)->SetLoggedIn(signedIn);
    auto& level = *LevelController::Instance(device);
    ASSERT_TRUE(level.OpenLevel(1));
    ASSERT_TRUE(level.StartPlay());
    LevelController::score(device) = 2500;  // two stars
    level.SetGameStatus(GameState::Win);
    Calls starsAtSave;
    // Lists the stars shown at the moment of the save. Both earned stars must be there, which
    // proves that the save waits for the last one and not the first.
    recorder->probe = [&](const std::string& call) {
      if (call != "SaveGame") return;
      for (const char* star : {"Star1", "Star2", "Star3"})
        if (device.Find(star)) starsAtSave.push_back(star);
    };
    recorder->calls.clear();
    device.RunFrames(5, 0.1);  // 0.5 s: the first star
    EXPECT_TRUE(device.Find("Star1")) << signedIn;
    // When signed in, the complete menu may already have asked for its rows, so that call is
    // allowed. Any other call, a save included, is too early after one star.
    EXPECT_TRUE(recorder->calls.empty() || recorder->calls == Calls{"LevelRows(1)"}) << signedIn;
    // Brings the total to 1.5 s, enough for the second star. The third must stay hidden, as the
    // score earned only two.
    device.RunFrames(10, 0.1);
    EXPECT_TRUE(device.Find("Star2")) << signedIn;
    EXPECT_FALSE(device.Find("Star3")) << signedIn;
    const auto saves = std::count(recorder->calls.begin(), recorder->calls.end(), "SaveGame");
    EXPECT_EQ(saves, signedIn ? 0 : 1) << signedIn;
    if (!signedIn) {
      EXPECT_EQ(starsAtSave, (Calls{"Star1", "Star2"}));
    }
  }
}

// ---- leaderboard display --------------------------------------------------------------------

TEST_F(KitTest, MenusAskForRowsOnlyOnceSignedIn) {
  BuildScene();
  // An empty list is an answer with no rows, unlike nullopt, which means the layer has none to
  // give.
  layer->rows = std::vector<LeaderboardEntry>{};
  ASSERT_TRUE(controller().OpenLevel(2));  // the level-start menu asks
  ASSERT_TRUE(controller().StartPlay());
  controller().SetGameStatus(GameState::Win);  // the level-complete menu asks again
  app.RunFrames(3, 0.1);
  EXPECT_EQ(std::count(layer->calls.begin(), layer->calls.end(), "LevelRows(2)"), 0);

  // Both menus asked while signed out and nothing was sent. After sign-in the waiting requests
  // must end in a single call, not one for each menu.
  facade().SetLoggedIn(true);
  app.RunFrames(3, 0.1);
  EXPECT_EQ(std::count(layer->calls.begin(), layer->calls.end(), "LevelRows(2)"), 1);
}

TEST_F(KitTest, DisplayKeepsOneRowPerPlayerSortedWithFriendRecords) {
  BuildScene();
  const auto bobPicture = Picture();
  layer->friends = {Friend("Bob", "2", bobPicture, 3), Friend("Cid", "3", nullptr, 2)};
  // Ann comes twice with the same id, and the entry with 100 is kept over the one with 50. That
  // entry is both the first and the higher, so this data does not tell which of the two decides.
  layer->rows = std::vector<LeaderboardEntry>{
      {"Ann", "1", 0, 100, nullptr, nullptr},
      {"Bob", "2", 1, 300, nullptr, nullptr},
      {"Ann again", "1", 2, 50, nullptr, nullptr},
      {"Cid", "3", 3, 200, nullptr, nullptr},
  };
  facade().SetLoggedIn(true);
  // Request takes the level from this setting, hence LevelRows(4), although no level was opened.
  app.prefs().SetInt("OpenLevel", 4);
  leaderboard().Request();

  // A reference to the live list, so the picture that arrives later can be read through it without
  // asking again.
  const auto& rows = leaderboard().rows;
  ASSERT_EQ(rows.size(), 3u);
  // Only Cid's picture is loaded: Bob's record already has one, and Ann has no friend record to
  // hold one.
  EXPECT_EQ(layer->calls, (Calls{"LevelRows(4)", "LoadFriendPicture(3)"}));
  struct Expected {
    const char* name;
    std::int32_t score;
    bool hasFriend;
  };
  const Expected expected[] = {{"Bob", 300, true}, {"Cid", 200, true}, {"Ann", 100, false}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, expected[i].name);
    EXPECT_EQ(rows[i].score, expected[i].score);
    // Positions are given anew after sorting and count from 0, while the shown text counts from 1:
    // Bob came in with position 1, ends at 0 and reads "1. Bob 300".
    EXPECT_EQ(rows[i].position, static_cast<std::int32_t>(i));
    EXPECT_EQ(rows[i].friendData != nullptr, expected[i].hasFriend) << rows[i].name;
  }
  // The rows share the friends list's records rather than copying them.
  EXPECT_EQ(rows[0].friendData, layer->friends[0]);
  EXPECT_EQ(rows[1].friendData, layer->friends[1]);
  EXPECT_EQ(rows[0].picture, bobPicture);
  ASSERT_EQ(leaderboard().rowObjects().size(), 3u);
  auto* firstRow = leaderboard().rowObjects()[0].get();
  ASSERT_NE(firstRow, nullptr);
  auto* firstText = firstRow->GetComponent<engine::Text>();
  ASSERT_NE(firstText, nullptr);
  EXPECT_EQ(firstText->text, "1. Bob 300");

  // Cid's picture arrives later and reaches the shown row.
  const auto cidPicture = Picture();
  // Set on the shared record only. The next frame must carry it to both the row and its image.
  layer->friends[1]->picture = cidPicture;
  app.Frame(0.1);
  EXPECT_EQ(rows[1].picture, cidPicture);
  auto* secondRow = leaderboard().rowObjects()[1].get();
  ASSERT_NE(secondRow, nullptr);
  auto* secondImage = secondRow->GetComponent<engine::Image>();
  ASSERT_NE(secondImage, nullptr);
  EXPECT_EQ(secondImage->sprite, cidPicture);
}

TEST_F(KitTest, DisplayShowsNothingWhenTheSocialLayerHasNoRows) {
  BuildScene();
  facade().SetLoggedIn(true);
  // Proves that a request without an answer clears earlier rows instead of leaving them on show.
  leaderboard().rows.push_back({"stale", "9", 0, 1, nullptr, nullptr});
  layer->rows = std::nullopt;
  leaderboard().Request();
  EXPECT_TRUE(leaderboard().rows.empty());
  EXPECT_TRUE(leaderboard().rowObjects().empty());
}

// ---- network facade and friends on the map --------------------------------------------------

TEST_F(KitTest, FriendsArePlacedUnderTheirLevelAndClearedAtLogOut) {
  BuildScene();
  // Matches the first friend's id, so the player gets no avatar and three records give two
  // avatars.
  facade().userID = "101";
  layer->playerFriends = {Friend("Me", "101", nullptr, 3), Friend("Bob", "202", Picture(), 2),
                          Friend("Cid", "303", nullptr, 9)};
  // Copies the pointers, not the records, so an avatar set through one list is seen through the
  // other.
  layer->friends = layer->playerFriends;
  auto* manager = facade().friendsManager.get();
  ASSERT_NE(manager, nullptr);
  manager->PlaceFriendsOnMap();

  EXPECT_EQ(manager->avatars().size(), 2u);
  EXPECT_FALSE(layer->playerFriends[0]->avatar);
  // Raw pointers for the checks before log-out only; after it the records no longer hold these
  // avatars.
  auto* bob = layer->playerFriends[1]->avatar.get();
  auto* cid = layer->playerFriends[2]->avatar.get();
  ASSERT_TRUE(bob && cid);
  EXPECT_EQ(bob->parent()->name(), "Level2");
  EXPECT_EQ(cid->parent()->name(), "Map");  // no object for level 9
  auto* bobImage = bob->GetComponent<engine::Image>();
  ASSERT_NE(bobImage, nullptr);
  EXPECT_EQ(bobImage->sprite, layer->playerFriends[1]->picture);

  Calls events;
  facade().onLogOut.AddListener([&] { events.push_back("logOut"); });
  // Signing out fires the event, empties the friends list and removes the avatars. The
  // playerFriends list itself stays filled, so the record can still be looked at afterwards.
  facade().SetLoggedIn(false);
  EXPECT_EQ(events, Calls{"logOut"});
  EXPECT_TRUE(layer->friends.empty());
  EXPECT_FALSE(layer->playerFriends[1]->avatar);
  EXPECT_TRUE(manager->avatars().empty());
}

// ---- buttons and toasts ---------------------------------------------------------------------

TEST_F(KitTest, ButtonsNeedReachabilityAndOtherwiseCallTheSocialLayer) {
  BuildScene();
  struct Case {
    const char* button;
    engine::NetworkReachability reachability;
    Calls calls;
    bool toast;
  };
  const auto offline = engine::NetworkReachability::NotReachable;
  // Carrier data must count as connected, not just a local network.
  const auto online = engine::NetworkReachability::ReachableViaCarrierDataNetwork;
  for (const Case& c : {Case{"LoginButton", offline, {}, true}, Case{"LogoutButton", offline, {}, true},
                        Case{"ShareButton", offline, {}, true}, Case{"LoginButton", online, {"LogIn"}, false},
                        Case{"LogoutButton", online, {"LogOut"}, false}, Case{"ShareButton", online, {"Share"}, false},
                        Case{"LoginButton2", online, {"LogIn"}, false}}) {
    layer->calls.clear();
    // Shown toasts pile up over the cases, so each case compares with the count before its click.
    const auto toastsBefore = Toast::Shown(app).size();
    app.SetInternetReachability(c.reachability);
    app.Find(c.button)->GetComponent<engine::Button>()->Click();
    EXPECT_EQ(layer->calls, c.calls) << c.button;
    // Asserted rather than expected, so that the last toast is read only when the list is known to
    // hold one.
    ASSERT_EQ(Toast::Shown(app).size(), toastsBefore + (c.toast ? 1 : 0)) << c.button;
    if (c.toast) {
      EXPECT_EQ(Toast::Shown(app).back().text, "Please Connect to Internet.");
    }
  }
}

TEST_F(KitTest, ToastNeedsTheMainCamera) {
  // Without the camera object the call returns false and records nothing, which is why the count
  // at the end is 1 after two attempts.
  EXPECT_FALSE(ShowToast(app, "Please Login First."));
  auto& toast = app.CreateObject("Main Camera").AddComponent<Toast>();
  EXPECT_TRUE(ShowToast(app, "Please Login First."));
  EXPECT_EQ(toast.message(), "Please Login First.");
  EXPECT_TRUE(toast.visible());
  // Runs 3 seconds, by which time the toast must have hidden itself. It still counts as shown.
  app.RunFrames(30, 0.1);
  EXPECT_FALSE(toast.visible());
  ASSERT_EQ(Toast::Shown(app).size(), 1u);
}

// ---- level data -----------------------------------------------------------------------------

TEST(LevelDataTest, SizeLineCreatesEmptySquaresThatRowsFill) {
  // SIZE gives columns, then rows. In a ROW, a slash separates block and obstacle, so 5/3 is a
  // DOUBLEBLOCK under a WIREBLOCK and a plain 2 is a BLOCK without an obstacle. The second row is
  // not given and keeps the empty squares made by SIZE.
  auto data = ParseLevelData("SIZE 3 2\nLIMIT TIME 90\nTARGET BLOCKS\nSTARS 10 20 30\nROW 2 5/3 1\n");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->maxCols, 3);
  EXPECT_EQ(data->maxRows, 2);
  ASSERT_EQ(data->squares.size(), 6u);
  const std::vector<std::pair<SquareTypes, SquareTypes>> expected = {
      {SquareTypes::BLOCK, SquareTypes::NONE}, {SquareTypes::DOUBLEBLOCK, SquareTypes::WIREBLOCK},
      {SquareTypes::EMPTY, SquareTypes::NONE}, {SquareTypes::EMPTY, SquareTypes::NONE},
      {SquareTypes::EMPTY, SquareTypes::NONE}, {SquareTypes::EMPTY, SquareTypes::NONE}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(data->squares[i].block, expected[i].first) << i;
    EXPECT_EQ(data->squares[i].obstacle, expected[i].second) << i;
  }
  EXPECT_EQ(data->limitType, LimitType::TIME);
  EXPECT_EQ(data->limit, 90);
  EXPECT_EQ(data->target, TargetKind::BLOCKS);
  // One BLOCK and one DOUBLEBLOCK count 3, so the result is not simply the number of squares with
  // blocks.
  EXPECT_EQ(data->CountTargetBlocks(), 3);
}

TEST(LevelDataTest, BadTextIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Line numbers in the messages start at 1; empty text has no line to name. Sizes 0 and 65 lie
  // just outside the allowed range of 1 to 64.
  for (const Case& c : {Case{"", "no SIZE line"}, Case{"ROW 1 1\n", "line 1: ROW before SIZE"},
                        Case{"SIZE 0 4\n", "line 1: board size must be 1 to 64 on each side"},
                        Case{"SIZE 65 4\n", "line 1: board size must be 1 to 64 on each side"},
                        Case{"SIZE 2 1\nROW 1 1\nROW 1 1\n", "line 3: more rows than SIZE gives"},
                        Case{"SIZE 2 1\nROW 1\n", "line 2: a row needs 2 squares"},
                        Case{"SIZE 2 1\nROW 1 8\n", "line 2: bad square '8'"},
                        Case{"SIZE 2 1\nROW 1 1/x\n", "line 2: bad square '1/x'"},
                        Case{"SIZE 2 1\nSTARS 30 20 10\n", "line 2: star scores must rise"},
                        Case{"SIZE 2 1\nSPEED 3\n", "line 2: unknown statement 'SPEED'"},
                        Case{"SIZE 2 1\nSIZE 2 1\n", "line 2: SIZE given twice"}}) {
    std::string error;
    EXPECT_FALSE(ParseLevelData(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST_F(KitTest, OpeningALevelReadsItsDataAndStoresTheOpenLevel) {
  BuildScene();
  ASSERT_TRUE(controller().OpenLevel(3));
  EXPECT_EQ(app.prefs().GetInt("OpenLevel"), 3);
  EXPECT_EQ(controller().currentLevel, 3);
  EXPECT_EQ(controller().target, TargetKind::INGREDIENT);
  EXPECT_EQ(controller().ingrTarget, (std::vector<std::int32_t>{2, 1}));
  EXPECT_EQ(controller().levelSquaresFile.size(), 36u);
  EXPECT_EQ(controller().gameStatus(), GameState::PrepareGame);
  EXPECT_TRUE(Active("MenuPlay"));
  // A refused level must leave the stored number alone, so the setting still names level 3.
  EXPECT_FALSE(controller().OpenLevel(4));  // no data
  EXPECT_EQ(app.prefs().GetInt("OpenLevel"), 3);
}

// ---- the reference scene --------------------------------------------------------------------

TEST(GameSceneTest, LoadsByNameWithTheHudObjectsAndTheBridge) {
  App app;
  // LoadScene finds the scene by the name registered here.
  RegisterGameScene(app);
  ASSERT_TRUE(app.LoadScene("game"));
  app.Frame(0.1);
  EXPECT_FALSE(app.log().outputEnabled());
  EXPECT_NE(SharedProgressSnapshot(app), nullptr);
  // The scene starts on the map with the HUD hidden, so Find would not return it. Going through
  // its parent Canvas with FindChild reaches it all the same.
  auto* hud = app.roots().empty() ? nullptr : app.Find("Canvas")->FindChild("HUD");
  ASSERT_NE(hud, nullptr);
  for (const char* name : {"Score", "BestScore", "Limit", "TargetBlocks", "TargetIngr1", "TargetIngr2", "Lifes", "Gems",
                           "TargetScore", "Level", "TargetDescription1"}) {
    auto* object = hud->FindChild(name);
    ASSERT_NE(object, nullptr) << name;
    EXPECT_NE(object->GetComponent<engine::Text>(), nullptr) << name;
    EXPECT_NE(object->GetComponent<engine::Outline>(), nullptr) << name;
  }
  EXPECT_NE(app.Find("Main Camera")->GetComponent<Toast>(), nullptr);
  EXPECT_EQ(LevelController::Instance(app)->gameStatus(), GameState::Map);
}

}  // namespace
}  // namespace nectar::kit
