// The level HUD counters and the small screen behaviours: what each counter shows, the limit
// warning's looks and sounds, level buttons, backgrounds, the spinner, scroll resets, rewarded
// buttons, the privacy-policy button, the animation relays, the keys hand-over, and BuildHud on
// hand-built objects and on the reference scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "GameScene.h"
#include "SocialKitBridge.h"
#include "platform/engine/Audio.h"
#include "platform/engine/Format.h"
#include "platform/engine/Widgets.h"
#include "platform/kit/EncryptedPreferences.h"
#include "platform/kit/GameStateObject.h"
#include "platform/kit/Item.h"
#include "platform/kit/KitMenu.h"
#include "platform/kit/LevelController.h"
#include "platform/kit/SoundBank.h"
#include "screens/Background.h"
#include "screens/Counter_.h"
#include "screens/GameFieldAnim.h"
#include "screens/Hud.h"
#include "screens/ItemAnimEvents.h"
#include "screens/Level.h"
#include "screens/LoadingNotifications.h"
#include "screens/MonoPInvokeCallbackAttribute.h"
#include "screens/PrivacyPolicy.h"
#include "screens/ResetScrollBarValue.h"
#include "screens/RewardedButton.h"
#include "screens/SecureKeysManager.h"
#include "screens/SelectLevels.h"
#include "support/TempDir.h"

namespace nectar {
namespace {

using engine::App;
using engine::Color;
using engine::GameObject;
using engine::Str;
using kit::GameState;
using kit::LimitType;
using kit::RewardedAdsType;
using kit::TargetKind;

// Checked while compiling, so a data member or a virtual function added to the marker stops the
// build instead of failing a test.
static_assert(std::is_empty_v<MonoPInvokeCallbackAttribute>, "the marker keeps nothing");

// Normal looks are white text with a plum outline; a warning turns the text red and the outline
// white. The channels are n/255 as floats, for example 148/255 = 0.5803922, and the tests compare
// them with EXPECT_EQ, so a changed colour has to be written with the same precision here.
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kPlum{0.5803922f, 0.23921569f, 0.37254903f, 1};  // 148, 61, 95
constexpr Color kRed{0.84705883f, 0, 0, 1};                      // 216, 0, 0

// Counts by dynamic_cast, so a component of a class derived from T counts too. GetComponent hands
// back a single pointer and cannot reveal a duplicate, which is why the tests for "added once" go
// through this count.
template <typename T>
std::size_t CountOf(const GameObject& object) {
  return static_cast<std::size_t>(std::count_if(object.components().begin(), object.components().end(),
                                                [](const auto& c) { return dynamic_cast<T*>(c.get()) != nullptr; }));
}

// Keeps the play order and the repeats: a clip played twice by one source gives that source twice.
// The size of the result is therefore the number of plays, which is what CounterTest::Count
// returns.
std::vector<std::string> All(const std::vector<engine::SoundPlay>& sounds, const std::string& clip) {
  std::vector<std::string> sources;
  for (const auto& play : sounds)
    if (play.clip == clip) sources.push_back(play.source);
  return sources;
}

// A level controller, a game state object and a sound bank, as the level scene has them, and a
// HUD to hang counters on. The first frame has run: the controller is on its map.
class CounterTest : public ::testing::Test {
 protected:
  CounterTest() {
    controller = &app.CreateObject("LevelController").AddComponent<kit::LevelController>();
    gameState = &app.CreateObject("GameState").AddComponent<kit::GameStateObject>();
    // The object's name matters: the alert test expects "SoundBank" as the source of the sounds,
    // and another test finds the object by that name to destroy it.
    auto& sounds = app.CreateObject("SoundBank");
    sounds.AddComponent<engine::AudioSource>();
    sounds.AddComponent<kit::SoundBank>();
    hud = &app.CreateObject("HUD");
    // This frame already moves the clock on, so later times cannot be passed to Frame as they
    // stand; FrameAt subtracts app.time() for that reason.
    app.Frame(0.01);
  }

  // The text starts as "keep", a value no counter produces, so finding it after a frame shows that
  // the counter wrote nothing. The object hangs under the HUD, so hiding and showing the HUD
  // disables and enables its counter as well.
  engine::Text& Add(std::string name) {
    auto& object = app.CreateObject(std::move(name), hud);
    auto& text = object.AddComponent<engine::Text>();
    text.text = "keep";
    object.AddComponent<engine::Outline>();
    object.AddComponent<Counter_>();
    return text;
  }
  // Dereferences without a null check, so it is meant for texts made by Add, which gives each one
  // an outline.
  static engine::Outline& OutlineOf(engine::Text& text) { return *text.GetComponent<engine::Outline>(); }
  static const engine::Vector3& ScaleOf(engine::Text& text) { return text.gameObject().transform.localScale; }
  // One frame that brings the engine clock to `time`.
  void FrameAt(double time) { app.Frame(time - app.time()); }
  std::size_t Count(const std::string& clip) const { return All(app.soundsPlayed(), clip).size(); }

  App app;
  kit::LevelController* controller = nullptr;
  kit::GameStateObject* gameState = nullptr;
  GameObject* hud = nullptr;
};

// ---- what each counter shows ------------------------------------------------------------------

TEST_F(CounterTest, EachNameShowsItsValueAndOtherNamesKeepTheirText) {
  // The score, like the gems below, is reached through a static function that takes the app, so it
  // belongs to the app and not to a controller object. That is why these two counters work even
  // without the kit's objects.
  kit::LevelController::score(app) = -1234;
  controller->limitType = LimitType::MOVES;
  controller->limit = 17;
  controller->targetBlocks = 9;
  controller->ingrTarget = {3, 4};
  controller->star1 = 1500;
  // The target kind decides which description is used: SCORE takes the first element, and its %n
  // becomes star1, giving "Get 1500 points".
  controller->target = TargetKind::SCORE;
  controller->targetDescriptions = {"Get %n points", "Clear", "Bring", "Collect"};
  gameState->lives = 2;
  kit::GameStateObject::gems(app) = 40;
  app.prefs().SetInt("OpenLevel", 12);
  app.prefs().SetInt("Score12", 4321);
  app.prefs().SetInt("Score1", 77);  // "Score" + 1 + "2" must not be read as level 1

  struct Case {
    const char* name;
    const char* shows;
  };
  const std::vector<Case> cases = {{"Score", "-1234"},
                                   {"BestScore", "Best score:4321"},
                                   {"Limit", "17"},
                                   {"TargetBlocks", "9"},
                                   {"TargetIngr1", "3"},
                                   {"TargetIngr2", "4"},
                                   {"Lifes", "2"},
                                   {"Gems", "40"},
                                   {"TargetScore", "1500"},
                                   {"Level", "12"},
                                   {"TargetDescription1", "Get 1500 points"},
                                   // Exact names only: other letter cases, blanks, near spellings and longer names.
                                   {"score", "keep"},
                                   {"SCORE", "keep"},
                                   {"Score ", "keep"},
                                   {"bestScore", "keep"},
                                   {"BestScore1", "keep"},
                                   {"limit", "keep"},
                                   {"Lives", "keep"},
                                   {"targetIngr1", "keep"},
                                   {"TargetIngr", "keep"},
                                   {"TargetDescription", "keep"},
                                   {"level", "keep"},
                                   {"", "keep"}};
  std::vector<engine::Text*> texts;
  // All the counters exist before the one frame below, so each has to fill in its text in that
  // same frame, and a name that matches too loosely would show up as a lost "keep".
  for (const auto& c : cases) texts.push_back(&Add(c.name));
  app.Frame(0.1);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(texts[i]->text, cases[i].shows) << '"' << cases[i].name << '"';
}

TEST_F(CounterTest, BestScoreReadsTheOpenedLevelsKeyWithoutABlank) {
  struct Case {
    std::optional<std::int32_t> openLevel;
    std::vector<std::pair<std::string, std::int32_t>> stored;
    const char* shows;
  };
  const std::vector<Case> cases = {
      {7, {}, "Best score:0"},                            // no best score stored for the level
      {std::nullopt, {{"Score0", 12}}, "Best score:12"},  // no level opened: level 0
      {3, {{"Score3", -40}}, "Best score:-40"},
      {7, {{"Score7", 2500}, {"Score8", 9}}, "Best score:2500"},
  };
  for (const auto& c : cases) {
    // A new app for each case keeps the stored keys apart. In the fixture's shared app the Score7
    // of one case would still be there for another that expects 0.
    App fresh;
    if (c.openLevel) fresh.prefs().SetInt("OpenLevel", *c.openLevel);
    for (const auto& [key, value] : c.stored) fresh.prefs().SetInt(key, value);
    auto& object = fresh.CreateObject("BestScore");
    auto& text = object.AddComponent<engine::Text>();
    object.AddComponent<Counter_>();
    fresh.Frame(0.1);
    EXPECT_EQ(text.text, c.shows);
  }
}

TEST_F(CounterTest, TargetDescriptionFollowsTheElementOrderAndFillsInTheOneStarScore) {
  const std::vector<std::string> four = {"Get %n points, %n at least", "Clear %n blocks", "Bring %n down",
                                         "Collect %n"};
  struct Case {
    TargetKind kind;
    std::vector<std::string> descriptions;
    const char* shows;
  };
  // The replacement runs over the whole text, and what it inserts is not read again. In "%n%n%%nn"
  // the first two %n give 1500 each, the next % stays because another % follows it, then %n gives
  // 1500 and the last n stays: "15001500%1500n". Only the SCORE kind replaces anything; the others
  // show %n as written.
  const std::vector<Case> cases = {
      {TargetKind::SCORE, four, "Get 1500 points, 1500 at least"},
      {TargetKind::BLOCKS, four, "Clear %n blocks"},    // element 1, as it is
      {TargetKind::INGREDIENT, four, "Bring %n down"},  // element 2
      {TargetKind::COLLECT, four, "Collect %n"},        // element 3, though COLLECT is kind 1
      {TargetKind::SCORE, {"%n%n%%nn"}, "15001500%1500n"},
      {static_cast<TargetKind>(4), four, "keep"},  // not one of the four kinds
      {static_cast<TargetKind>(-1), four, "keep"},
      // Lists shorter than four: a kind without its element leaves the text as it was.
      {TargetKind::COLLECT, {"a", "b", "c"}, "keep"},
      {TargetKind::BLOCKS, {"Get %n"}, "keep"},
      {TargetKind::SCORE, {}, "keep"},
      {TargetKind::SCORE, {"Get %n"}, "Get 1500"},
  };
  auto& text = Add("TargetDescription1");
  controller->star1 = 1500;
  for (const auto& c : cases) {
    // Put back before each case: several cases expect the counter to write nothing, and the text
    // of the case before would hide that.
    text.text = "keep";
    controller->target = c.kind;
    controller->targetDescriptions = c.descriptions;
    app.Frame(0.1);
    EXPECT_EQ(text.text, c.shows) << "kind " << static_cast<int>(c.kind) << ", " << c.descriptions.size()
                                  << " descriptions";
  }
}

TEST_F(CounterTest, IngredientCountersShowOnlyTheEntriesTheListHas) {
  auto& first = Add("TargetIngr1");
  auto& second = Add("TargetIngr2");
  struct Case {
    std::vector<std::int32_t> targets;
    const char* first;
    const char* second;
  };
  // Each counter checks for its own entry. With {7} the first shows 7 while the second finds
  // nothing and keeps its text; with {1, 2, 3} the third entry has no counter and is ignored.
  for (const Case& c :
       {Case{{5, 6}, "5", "6"}, Case{{7}, "7", "keep"}, Case{{}, "keep", "keep"}, Case{{1, 2, 3}, "1", "2"}}) {
    first.text = second.text = "keep";
    controller->ingrTarget = c.targets;
    app.Frame(0.1);
    EXPECT_EQ(first.text, c.first) << c.targets.size() << " entries";
    EXPECT_EQ(second.text, c.second) << c.targets.size() << " entries";
  }
}

// Without the kit's objects the counters that read them keep their text; the others still run.
TEST(CounterWithoutKitTest, CountersThatLackTheirSourceKeepTheirText) {
  App app;
  auto log = std::make_shared<engine::CaptureSink>();
  // The listener is attached before any object exists, so a report made while the counters are
  // created or started is caught too.
  app.log().AddListener(log);
  app.prefs().SetInt("OpenLevel", 4);
  app.prefs().SetInt("Score4", 80);
  kit::GameStateObject::gems(app) = 6;
  std::vector<std::pair<engine::Text*, std::string>> expected;
  // Runs over the counter's own list of names, so a name added there is tested here at once and is
  // expected to keep its text unless the chain below gives it a value. Score and Gems come from
  // the app itself, and BestScore and Level from the stored preferences: OpenLevel 4 leads to the
  // key Score4 and so to 80.
  for (std::string_view name : Counter_::kNames) {
    auto& object = app.CreateObject(std::string(name));
    auto& text = object.AddComponent<engine::Text>();
    text.text = "keep";
    object.AddComponent<Counter_>();
    const std::string shows = name == "Score"       ? "0"
                              : name == "BestScore" ? "Best score:80"
                              : name == "Gems"      ? "6"
                              : name == "Level"     ? "4"
                                                    : "keep";
    expected.emplace_back(&text, shows);
  }
  app.CreateObject("Limit").AddComponent<Counter_>();  // no text widget at all
  // Several frames, so that a counter without its source is shown to stay quiet on later updates
  // as well as on its first.
  app.RunFrames(3, 0.1);
  for (const auto& [text, shows] : expected) EXPECT_EQ(text->text, shows) << text->name();
  EXPECT_TRUE(app.soundsPlayed().empty());
  EXPECT_TRUE(log->lines.empty());  // nothing thrown, nothing reported
}

// ---- the limit counter ---------------------------------------------------------------------

TEST_F(CounterTest, FewMovesTurnRedAndSoundOncePerDescentInAnyGameState) {
  auto& limit = Add("Limit");
  controller->limitType = LimitType::MOVES;
  // The controller must not be playing here, because the moves warning is expected in any state,
  // unlike the time warning. If the fixture ever started in Playing, this test would no longer
  // show that.
  ASSERT_NE(controller->gameStatus(), GameState::Playing);
  struct Step {
    std::int32_t moves;
    bool warning;
    std::size_t alerts;  // alert sounds so far
  };
  // The warning covers 5 moves and fewer, including negative counts. Going 6, 5 sounds the first
  // alert; 4, 0 and -3 stay in the same descent and add none; 8 ends the warning, so the next 5
  // sounds the second. The colours follow the current number alone.
  const std::vector<Step> steps = {{6, false, 0}, {5, true, 1},  {4, true, 1}, {0, true, 1}, {-3, true, 1},
                                   {8, false, 1}, {6, false, 1}, {5, true, 2}, {3, true, 2}};
  for (const auto& step : steps) {
    controller->limit = step.moves;
    app.Frame(0.1);
    EXPECT_EQ(limit.text, Str(step.moves));
    EXPECT_EQ(limit.color, step.warning ? kRed : kWhite) << step.moves;
    EXPECT_EQ(OutlineOf(limit).effectColor, step.warning ? kWhite : kPlum) << step.moves;
    EXPECT_EQ(ScaleOf(limit), (engine::Vector3{1, 1, 1}));
    EXPECT_EQ(Count("alert"), step.alerts) << step.moves;
  }
  // Both alerts are played by the sound bank's source, not by one on the counter's object.
  EXPECT_EQ(All(app.soundsPlayed(), "alert"), (std::vector<std::string>{"SoundBank", "SoundBank"}));

  // Showing the HUD again lets the warning sound again.
  hud->SetActive(false);
  hud->SetActive(true);
  // The limit is still 3, within the warning and after its alert. Without the hiding and showing
  // just before, this frame would leave the count at 2.
  app.Frame(0.1);
  EXPECT_EQ(Count("alert"), 3u);
  EXPECT_EQ(Count("timeOut"), 0u);
}

TEST_F(CounterTest, TimeShowsMinutesAndSecondsAtTheSmallerScale) {
  auto& limit = Add("Limit");
  controller->limitType = LimitType::TIME;
  struct Case {
    std::int32_t seconds;
    const char* shows;
  };
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  // Minutes are not turned into hours, so 6000 seconds read 100:00, and below ten minutes they are
  // padded to two digits. Negative times show as 00:00. For kMax, 2147483647 = 35791394 * 60 + 7,
  // hence 35791394:07.
  for (const Case& c : {Case{95, "01:35"}, Case{600, "10:00"}, Case{6000, "100:00"}, Case{0, "00:00"}, Case{9, "00:09"},
                        Case{59, "00:59"}, Case{60, "01:00"}, Case{3599, "59:59"}, Case{-1, "00:00"},
                        Case{-119, "00:00"}, Case{kMin, "00:00"}, Case{kMax, "35791394:07"}}) {
    controller->limit = c.seconds;
    app.Frame(0.1);
    EXPECT_EQ(limit.text, c.shows) << c.seconds;
    EXPECT_EQ(ScaleOf(limit), (engine::Vector3{0.68f, 0.68f, 0.68f})) << c.seconds;
  }
  // Back to moves: full size again.
  controller->limitType = LimitType::MOVES;
  // The scale has to be written in moves mode too: the same counter was shrunk to 0.68 by the time
  // cases, and leaving the scale alone would keep it small.
  controller->limit = 12;
  app.Frame(0.1);
  EXPECT_EQ(limit.text, "12");
  EXPECT_EQ(ScaleOf(limit), (engine::Vector3{1, 1, 1}));
}

TEST_F(CounterTest, TimeWarningSoundsAtMostEvery30SecondsOfTheClockAndOnlyWhilePlaying) {
  auto& limit = Add("Limit");
  controller->limitType = LimitType::TIME;
  struct Step {
    double at;  // engine clock
    GameState state;
    std::int32_t seconds;
    const char* shows;
    bool warning;
    std::size_t timeOuts;  // time-out sounds so far
  };
  // A sound needs three things: 30 seconds or fewer left, the Playing state, and a clock past the
  // last sound plus 30, where the last sound counts as 0 at first. So 30.5 sounds, 60.4 is short
  // of 60.5 and 60.6 sounds. At 91 it is due again but the game is paused, so it waits until 92.
  // The next could come after 122, which keeps 110 silent. The red look needs only the first two
  // conditions.
  const std::vector<Step> steps = {
      {10, GameState::Playing, 31, "00:31", false, 0},
      {20, GameState::Playing, 30, "00:30", true, 0},  // the clock has not yet passed 30 s
      {30, GameState::Playing, 30, "00:30", true, 0},  // 30 is not past 0 + 30
      {30.5, GameState::Playing, 29, "00:29", true, 1},
      {45, GameState::Playing, 14, "00:14", true, 1},
      {60.4, GameState::Playing, 0, "00:00", true, 1},  // not yet 30 s after the last sound
      {60.6, GameState::Playing, -5, "00:00", true, 2},
      {91, GameState::Pause, 5, "00:05", false, 2},  // due again, but not playing
      {91.5, GameState::PreFailed, 30, "00:30", false, 2},
      {92, GameState::Playing, 5, "00:05", true, 3},
      {100, GameState::Playing, 31, "00:31", false, 3},
      {110, GameState::Playing, 20, "00:20", true, 3},  // back under 30, but within 30 s of the last
  };
  for (const auto& step : steps) {
    // The state changes first and the limit is written after it, so whatever the change does to
    // the limit cannot reach the frame that is checked.
    if (controller->gameStatus() != step.state) controller->SetGameStatus(step.state);
    controller->limit = step.seconds;
    FrameAt(step.at);
    EXPECT_EQ(limit.text, step.shows) << "at " << step.at;
    EXPECT_EQ(limit.color, step.warning ? kRed : kWhite) << "at " << step.at;
    EXPECT_EQ(OutlineOf(limit).effectColor, step.warning ? kWhite : kPlum) << "at " << step.at;
    EXPECT_EQ(Count("timeOut"), step.timeOuts) << "at " << step.at;
  }
  // Showing the HUD again forgets the last sound.
  hud->SetActive(false);
  hud->SetActive(true);
  // Twenty seconds are left, so the warning is on, but only 19 seconds have passed since the sound
  // at 92. A fourth sound here can come only from the last time having been reset to 0 when the
  // HUD was shown again.
  FrameAt(111);
  EXPECT_EQ(Count("timeOut"), 4u);
  EXPECT_EQ(Count("alert"), 0u);
}

TEST_F(CounterTest, TimeModeLeavesTheMovesWarningAsItWas) {
  auto& limit = Add("Limit");
  controller->limitType = LimitType::MOVES;
  controller->limit = 4;
  app.Frame(0.1);
  ASSERT_EQ(Count("alert"), 1u);
  controller->limitType = LimitType::TIME;
  // The looks go back to white in time mode, but the mark that the moves alert has sounded is left
  // alone. When the mode returns with 3 moves, the counter still takes it for the descent that
  // began at 4, so no second alert follows.
  controller->limit = 100;  // above every warning
  app.Frame(0.1);
  EXPECT_EQ(limit.color, kWhite);
  controller->limitType = LimitType::MOVES;
  controller->limit = 3;
  app.Frame(0.1);
  EXPECT_EQ(Count("alert"), 1u);  // still the same descent
}

TEST_F(CounterTest, WarningWithoutASoundBankOrOutlineStillShowsRed) {
  app.Destroy(*app.Find("SoundBank"));
  // Built by hand because Add would give the object an outline. With the sound bank destroyed as
  // well, the counter has to skip both the outline colour and the sound and still set the text and
  // its colour.
  auto& object = app.CreateObject("Limit", hud);
  auto& text = object.AddComponent<engine::Text>();
  object.AddComponent<Counter_>();
  controller->limitType = LimitType::MOVES;
  controller->limit = 2;
  app.Frame(0.1);
  EXPECT_EQ(text.text, "2");
  EXPECT_EQ(text.color, kRed);
  EXPECT_TRUE(app.soundsPlayed().empty());
}

// ---- level buttons ---------------------------------------------------------------------------

TEST(LevelButtonTest, OpensAfterTheLevelBeforeAndShowsItsStars) {
  const std::vector<std::string> threeStars = {"Star1", "Star2", "Star3"};
  struct Case {
    const char* what;
    std::int32_t number;
    std::vector<std::pair<std::string, std::int32_t>> stored;
    std::vector<std::string> children;
    bool open;
    std::vector<std::string> shown;
  };
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  // A button opens when the best score of the level before it is above zero: number 5 reads
  // Score4. Level 1 gets no exception and needs Score0. The stars come from a separate key, Level5
  // for number 5, and are shown even on a locked button. For the lowest number, one less does not
  // fit in 32 bits; the button is expected to stay closed and still read its own star key.
  const std::vector<Case> cases = {
      {"locked with stars", 5, {{"Score4", 0}, {"Level5", 2}}, threeStars, false, {"Star1", "Star2"}},
      {"open without stars", 5, {{"Score4", 120}}, threeStars, true, {}},
      {"first level, nothing stored", 1, {}, threeStars, false, {}},
      {"first level opens with Score0", 1, {{"Score0", 1}, {"Level1", 3}}, threeStars, true, threeStars},
      {"a negative best score keeps it closed", 3, {{"Score2", -8}}, threeStars, false, {}},
      {"negative star count", 2, {{"Score1", 5}, {"Level2", -1}}, threeStars, true, {}},
      {"more stars than children", 2, {{"Level2", 5}}, threeStars, false, threeStars},
      {"a huge star count", 2, {{"Level2", kMax}}, threeStars, false, threeStars},
      {"only exact star names",
       2,
       {{"Level2", 3}},
       {"Star1", "Star3", "Star03", "star2", "Star2x", "Star", "Star-1", "Star4"},
       false,
       {"Star1", "Star3"}},
      {"lowest level number", kMin, {{"Level-2147483648", 1}}, threeStars, false, {"Star1"}},
  };
  for (const auto& c : cases) {
    App app;
    for (const auto& [key, value] : c.stored) app.prefs().SetInt(key, value);
    auto& button = app.CreateObject("LevelButton");
    auto& lock = app.CreateObject("Lock", &button);
    auto& label = app.CreateObject("Label", &button).AddComponent<engine::Text>();
    std::vector<GameObject*> children;
    for (const auto& name : c.children) {
      children.push_back(&app.CreateObject(name, &button));
      // Stars start hidden, so one that is active after the frame was switched on by the Level
      // component.
      children.back()->SetActive(false);
    }
    auto& level = button.AddComponent<Level>();
    // The number, label and lock are filled in after the component is added but before the first
    // frame, and the results below depend on the component reading them no earlier than that.
    level.number = c.number;
    level.label = engine::Ref<engine::Text>(&label);
    level.lockimage = engine::ObjectRef(&lock);
    app.Frame(0.1);

    EXPECT_EQ(lock.activeSelf(), !c.open) << c.what;
    EXPECT_EQ(label.text, c.open ? Str(c.number) : "") << c.what;
    // Names are collected in the order the children were created, so each case has to list its
    // expected stars in that same order.
    std::vector<std::string> shown;
    for (auto* child : children)
      if (child->activeSelf()) shown.push_back(child->name());
    EXPECT_EQ(shown, c.shown) << c.what;
  }
}

TEST(LevelButtonTest, OnlyTheFirstDirectChildOfEachStarNameIsShown) {
  App app;
  app.prefs().SetInt("Level2", 1);
  auto& button = app.CreateObject("LevelButton");
  auto& first = app.CreateObject("Star1", &button);
  auto& twin = app.CreateObject("Star1", &button);
  // The holder's own name is not a star name, and the search must not go down into it: the Star1
  // inside has to stay hidden just like the second direct child of that name.
  auto& holder = app.CreateObject("Stars", &button);
  auto& nested = app.CreateObject("Star1", &holder);
  for (auto* star : {&first, &twin, &nested}) star->SetActive(false);
  button.AddComponent<Level>().number = 2;  // no lock, no label: only the stars change
  app.Frame(0.1);
  EXPECT_TRUE(first.activeSelf());
  EXPECT_FALSE(twin.activeSelf());
  EXPECT_FALSE(nested.activeSelf());
}

// ---- backgrounds -----------------------------------------------------------------------------

class BackgroundTest : public ::testing::Test {
 protected:
  BackgroundTest() {
    controller = &app.CreateObject("LevelController").AddComponent<kit::LevelController>();
    image = &object.AddComponent<engine::Image>();
    background = &object.AddComponent<Background>();
  }
  // The sprite has no texture and a rectangle of one by one; the tests look only at its name,
  // which tells them which picture was chosen.
  static engine::SpriteRef Picture(const std::string& name) {
    auto sprite = engine::Sprite::Create(nullptr, {0, 0, 1, 1}, {0, 0}, 100);
    sprite->name = name;
    return sprite;
  }
  // The background chooses its picture on being enabled, so switching the object off and on is
  // enough and no frame is run. The image keeps its sprite between calls: if the background writes
  // nothing, the name of the earlier picture comes back.
  std::string ShownFor(std::int32_t level) {
    controller->currentLevel = level;
    object.SetActive(false);
    object.SetActive(true);
    return image->sprite ? image->sprite->name : "none";
  }

  App app;
  kit::LevelController* controller = nullptr;
  // Created by a member initialiser that uses app, so app has to stay declared above it: members
  // are initialised in the order of their declaration. The constructor body then finds the object
  // ready for its components.
  GameObject& object = app.CreateObject("Background");
  engine::Image* image = nullptr;
  Background* background = nullptr;
};

TEST_F(BackgroundTest, EachPictureCoversTwoHundredLevelsStartingAtTwo) {
  background->pictures = {Picture("p0"), Picture("p1"), Picture("p2"), Picture("p3"), Picture("p4")};
  struct Case {
    std::int32_t level;
    const char* shows;
  };
  // The expected index is (level - 2) / 200 in whole numbers. Level 201 gives 199 / 200 = 0, level
  // 202 gives 200 / 200 = 1, and level 802 gives 800 / 200 = 4, the last of the five pictures.
  // Each pair of cases stands on the two sides of such a step.
  for (const Case& c : {Case{1, "p0"}, Case{200, "p0"}, Case{201, "p0"}, Case{202, "p1"}, Case{401, "p1"},
                        Case{402, "p2"}, Case{601, "p2"}, Case{602, "p3"}, Case{801, "p3"}, Case{802, "p4"}})
    EXPECT_EQ(ShownFor(c.level), c.shows) << "level " << c.level;
}

TEST_F(BackgroundTest, LevelsOutsideTheListTakeTheNearestEndAndNothingChangesWithoutPictures) {
  background->pictures = {Picture("p0"), Picture("p1")};
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    std::int32_t level;
    const char* shows;
  };
  // Level 402 works out to index 2, one past the end of two pictures, and is held at the last.
  // Levels below 2 are held at the first. For kMin, taking away 2 does not fit in 32 bits, so the
  // case also guards against a wrapped result picking the wrong end.
  for (const Case& c :
       {Case{402, "p1"}, Case{100000, "p1"}, Case{kMax, "p1"}, Case{0, "p0"}, Case{-300, "p0"}, Case{kMin, "p0"}})
    EXPECT_EQ(ShownFor(c.level), c.shows) << "level " << c.level;

  // The loop ended on p0. With the two pictures still in place level 300 would give 298 / 200 = 1,
  // so p0 here means that the empty list left the image untouched.
  background->pictures.clear();
  EXPECT_EQ(ShownFor(300), "p0");  // kept from before
}

TEST(BackgroundWithoutControllerTest, KeepsThePicture) {
  App app;
  auto& object = app.CreateObject("Background");
  auto& image = object.AddComponent<engine::Image>();
  auto& background = object.AddComponent<Background>();
  auto picture = engine::Sprite::Create(nullptr, {0, 0, 1, 1}, {0, 0}, 100);
  // The list is filled so that a picture could be chosen; the image staying empty is then due to
  // the absent controller and not to an empty list.
  background.pictures = {picture, picture};
  object.SetActive(false);
  object.SetActive(true);
  EXPECT_EQ(image.sprite, nullptr);
}

// ---- the loading spinner ---------------------------------------------------------------------

TEST(SpinnerTest, TurnsOneStepAtMostPerFrameOnceTheStepTimeHasPassed) {
  struct Case {
    const char* what;
    double dt;
    float timeStep;
    float angle;
    int frames;  // after the first
    float turned;
  };
  // With 0.2 s frames and 0.1 s steps, five frames give 50 degrees and not 100, as time left over
  // is not caught up. With 0.25 s frames and a 1 s step, twelve frames give three steps. Angles
  // are read back within one turn: 4 * 100 = 400 reads 40, and 2 * -30 = -60 reads 300.
  for (const Case& c : {Case{"5 frames a second, 0.1 s steps", 0.2, 0.1f, 10, 5, 50},
                        Case{"a step every fourth frame", 0.25, 1.0f, 10, 12, 30},
                        Case{"past a full turn", 0.2, 0.1f, 100, 4, 40}, Case{"backwards", 0.2, 0.1f, -30, 2, 300}}) {
    App app;
    auto& object = app.CreateObject("Loading");
    auto& spinnerPicture = app.CreateObject("Spinner", &object);
    auto& spinner = object.AddComponent<LoadingNotifications>();
    spinner.loader = engine::ObjectRef(&spinnerPicture);
    spinner.timeStep = c.timeStep;
    spinner.oneAngleStep = c.angle;
    app.Frame(c.dt);  // starts: the clock is taken, nothing turns yet
    EXPECT_EQ(spinnerPicture.transform.localEulerAngles.z, 0) << c.what;
    app.RunFrames(c.frames, c.dt);
    EXPECT_FLOAT_EQ(spinnerPicture.transform.localEulerAngles.z, c.turned) << c.what;
    // Only the picture named as the loader turns; the object that carries the component stays
    // upright.
    EXPECT_EQ(object.transform.localEulerAngles.z, 0) << c.what;
  }
}

// ---- scroll reset ----------------------------------------------------------------------------

TEST(ResetScrollBarTest, ReturnsToTheStartOneFrameAfterEachEnabling) {
  App app;
  auto& object = app.CreateObject("List");
  auto& bar = object.AddComponent<engine::Scrollbar>();
  // Hidden before the component is added, so the first enabling is the explicit one below and the
  // value of 0.7 is in place before any reset can be due.
  object.SetActive(false);
  object.AddComponent<ResetScrollBarValue>();
  bar.value = 0.7f;

  object.SetActive(true);
  EXPECT_EQ(bar.value, 0.7f);  // not at once
  app.Frame(0.1);
  EXPECT_EQ(bar.value, 0);

  bar.value = 0.4f;
  app.Frame(0.1);
  EXPECT_EQ(bar.value, 0.4f);  // only after an enabling

  object.SetActive(false);
  object.SetActive(true);
  object.SetActive(false);  // hidden again before the frame: nothing happens
  app.Frame(0.1);
  EXPECT_EQ(bar.value, 0.4f);
}

// ---- rewarded buttons ------------------------------------------------------------------------

TEST(RewardedButtonTest, ChecksOnlyOnceItsKindIsGivenAndNeverShowsItselfAgain) {
  App app;
  auto& gameState = app.CreateObject("GameState").AddComponent<kit::GameStateObject>();
  // The entries are the limits for lives, gems and go-on, in that order. A limit of 0 counts as
  // reached with no video watched, yet the button stays visible until it has been given its kind.
  gameState.rewardedVideoLimits = {0, 3, 3};  // lives: reached at once
  auto& object = app.CreateObject("Watch");
  auto& button = object.AddComponent<RewardedButton>();  // GetLifes, no kind given yet
  object.SetActive(false);
  object.SetActive(true);
  EXPECT_TRUE(object.activeSelf());

  button.type = RewardedAdsType::GetGems;
  // Marks the kind as given and runs the check at once; later enablings run the check too, because
  // the mark stays set.
  button.SetEnabled();
  EXPECT_TRUE(button.typeSet);
  EXPECT_TRUE(object.activeSelf());  // gems: not reached

  for (int i = 0; i < 3; ++i) gameState.RewardedVideoWatched(RewardedAdsType::GetGems);
  object.SetActive(false);
  object.SetActive(true);  // checks on being enabled
  EXPECT_FALSE(object.activeSelf());

  // Raising the gems limit to 9 with three videos watched means it is no longer reached. The check
  // still leaves the object hidden, so whoever wants the button back has to activate it.
  gameState.rewardedVideoLimits = {3, 9, 3};
  button.SetEnabled();
  EXPECT_FALSE(object.activeSelf());  // never shown again by the check
}

// The kit's menus hand their rewarded-video button to the social layer, which gives it a
// RewardedButton of the menu's kind.
TEST(RewardedButtonTest, KitMenusAddOneOfTheirKindToTheirButtonOnce) {
  App app;
  // The bridge has to be in place before the menu is shown, since showing the menu is what hands
  // the button over.
  InstallSocialKitBridge(app);
  auto& gameState = app.CreateObject("GameState").AddComponent<kit::GameStateObject>();
  auto& menuObject = app.CreateObject("Menu");
  // Hidden while it is being put together, so that the menu is first enabled with its button and
  // reward kind already set.
  menuObject.SetActive(false);
  auto& button = app.CreateObject("Watch", &menuObject);
  auto& menu = menuObject.AddComponent<kit::KitMenu>();
  menu.rewardedButton = engine::ObjectRef(&button);
  menu.rewardType = RewardedAdsType::GetGems;

  menuObject.SetActive(true);
  auto* added = button.GetComponent<RewardedButton>();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->type, RewardedAdsType::GetGems);
  EXPECT_TRUE(added->typeSet);
  EXPECT_TRUE(button.activeInHierarchy());

  // Shown again once the gems limit is reached: the button's own check hides it.
  for (int i = 0; i < 3; ++i) gameState.RewardedVideoWatched(RewardedAdsType::GetGems);
  // The menu's kind is changed on purpose: if the second showing added another component or set
  // the kind again, the count or the type checked below would differ.
  menu.rewardType = RewardedAdsType::GetLifes;
  menuObject.SetActive(false);
  menuObject.SetActive(true);
  EXPECT_EQ(CountOf<RewardedButton>(button), 1u);
  EXPECT_EQ(added->type, RewardedAdsType::GetGems);  // left as it was
  EXPECT_FALSE(button.activeSelf());
}

TEST(RewardedButtonTest, AButtonAddedWhenItsLimitIsReachedIsHiddenBeforeItShows) {
  App app;
  InstallSocialKitBridge(app);
  auto& gameState = app.CreateObject("GameState").AddComponent<kit::GameStateObject>();
  // Only the go-on limit is reached. The menu's reward kind is not set here, so the test also
  // relies on GetGoOn being its default. No frame is run, which means the button is added, given
  // its kind and hidden within the one SetActive call.
  gameState.rewardedVideoLimits = {3, 3, 0};
  auto& menuObject = app.CreateObject("Menu");
  menuObject.SetActive(false);
  auto& button = app.CreateObject("GoOn", &menuObject);
  auto& menu = menuObject.AddComponent<kit::KitMenu>();
  menu.rewardedButton = engine::ObjectRef(&button);
  menuObject.SetActive(true);
  EXPECT_FALSE(button.activeSelf());
  ASSERT_NE(button.GetComponent<RewardedButton>(), nullptr);
  EXPECT_EQ(button.GetComponent<RewardedButton>()->type, RewardedAdsType::GetGoOn);
}

// ---- privacy policy, relays, keys ------------------------------------------------------------

TEST(PrivacyPolicyTest, OpensEachAppsOwnAddressAndNothingWithoutOne) {
  App first;
  App second;
  // Its address is left unset. Pressing the button is still a handled message, so SendMessage
  // returns true, but nothing is opened. The settings belong to each app, so the two addresses
  // above must not mix.
  App unset;
  PrivacyPolicy::Settings(first).address = "https://first.example/privacy";
  PrivacyPolicy::Settings(second).address = "https://second.example/privacy";
  for (App* app : {&first, &second, &unset}) app->CreateObject("Policy").AddComponent<PrivacyPolicy>();
  for (App* app : {&first, &second, &unset}) EXPECT_TRUE(app->Find("Policy")->SendMessage("PolicyButton"));
  EXPECT_EQ(first.openedUrls(), std::vector<std::string>{"https://first.example/privacy"});
  EXPECT_EQ(second.openedUrls(), std::vector<std::string>{"https://second.example/privacy"});
  EXPECT_TRUE(unset.openedUrls().empty());
}

TEST(AnimationRelayTest, EventsReachTheItemAndTheLevelController) {
  App app;
  auto& controller = app.CreateObject("LevelController").AddComponent<kit::LevelController>();
  auto& field = app.CreateObject("GameField");
  field.AddComponent<GameFieldAnim>();
  auto& itemObject = app.CreateObject("Item");
  // A Ref does not keep the item alive: once the item is destroyed, get() returns null, which the
  // test uses at the end to see that it has left the board.
  engine::Ref<kit::Item> item(&itemObject.AddComponent<kit::Item>());
  auto& relayObject = app.CreateObject("Anim", &itemObject);
  relayObject.AddComponent<ItemAnimEvents>().item = item;
  auto& orphan = app.CreateObject("OrphanAnim");
  orphan.AddComponent<ItemAnimEvents>();  // no item
  app.Frame(0.1);
  ASSERT_EQ(controller.gameStatus(), GameState::Map);

  // Animation events arrive during a frame.
  app.Post([&] {
    field.SendMessage("EndAnimGamField");
    relayObject.SendMessage("SetAnimationDestroyingFinished");
    // Right after the event the item still exists and only carries its finished mark; it is gone
    // once the frame is over. The pointer is therefore fetched again here and not kept past the
    // frame.
    const auto* target = item.get();
    EXPECT_TRUE(target && target->destroyAnimationFinished);
    EXPECT_TRUE(orphan.SendMessage("SetAnimationDestroyingFinished"));
  });
  app.Frame(0.1);
  EXPECT_EQ(controller.gameStatus(), GameState::Playing);
  EXPECT_EQ(item.get(), nullptr);  // the item left the board

  App bare;  // no level controller: the event changes nothing
  auto& lonely = bare.CreateObject("GameField");
  lonely.AddComponent<GameFieldAnim>();
  EXPECT_TRUE(lonely.SendMessage("EndAnimGamField"));
}

TEST(SecureKeysManagerTest, HandsItsKeysToTheEncryptedStoreThenLeaves) {
  App app;
  auto& object = app.CreateObject("Keys");
  object.AddComponent<SecureKeysManager>(std::vector<std::string>{"k1", "k2"});
  // On an active object the keys are handed over as the component is added, before any frame. The
  // next frame removes the component alone; its object stays.
  EXPECT_EQ(kit::EncryptedPreferences::Of(app).keys(), (std::vector<std::string>{"k1", "k2"}));
  app.Frame(0.1);
  EXPECT_EQ(object.GetComponent<SecureKeysManager>(), nullptr);
  EXPECT_FALSE(object.isDestroyed());

  // Created during a frame on a hidden object: the keys go over at its first activation.
  auto& hidden = app.CreateObject("LaterKeys");
  hidden.SetActive(false);
  app.Post([&] { hidden.AddComponent<SecureKeysManager>(std::vector<std::string>{"k3"}); });
  app.Frame(0.1);
  // The hidden object's component has not handed anything over yet, so the first two keys are
  // still in the store. After the activation the store holds k3 alone: a new set replaces the old
  // one and is not added to it.
  EXPECT_EQ(kit::EncryptedPreferences::Of(app).keys(), (std::vector<std::string>{"k1", "k2"}));
  app.Post([&] { hidden.SetActive(true); });
  app.Frame(0.1);
  EXPECT_EQ(kit::EncryptedPreferences::Of(app).keys(), std::vector<std::string>{"k3"});
  EXPECT_EQ(hidden.GetComponent<SecureKeysManager>(), nullptr);
  // Nothing is checked after these frames; they have to run through with both components already
  // gone.
  app.RunFrames(2, 0.1);
}

// ---- BuildHud --------------------------------------------------------------------------------

TEST(BuildHudTest, GivesEveryCounterObjectOneCounterWithItsWidgetsAndAddsNothingTwice) {
  App app;
  auto& hud = app.CreateObject("HUD");
  auto& score = app.CreateObject("Score", &hud);
  score.AddComponent<engine::Text>();
  auto& panel = app.CreateObject("Panel", &hud);
  auto& gems = app.CreateObject("Gems", &panel);  // nested, no widgets yet
  auto& title = app.CreateObject("Title", &hud);
  title.AddComponent<engine::Text>();
  // Differs from a counter name only in its first letter, and so must get no counter. Title has a
  // text widget but no counter name, which shows that the name decides and not the widget.
  auto& lower = app.CreateObject("score", &hud);

  BuildHud(app, hud);
  // The second call repeats the whole set-up, so every count below also proves that BuildHud looks
  // for what is already there. Score starts with a text but no outline and Gems with neither, and
  // both end up with one of each.
  BuildHud(app, hud);
  for (auto* object : {&score, &gems}) {
    EXPECT_EQ(CountOf<Counter_>(*object), 1u) << object->name();
    EXPECT_EQ(CountOf<engine::Text>(*object), 1u) << object->name();
    EXPECT_EQ(CountOf<engine::Outline>(*object), 1u) << object->name();
  }
  for (auto* object : {&hud, &panel, &title, &lower}) EXPECT_EQ(CountOf<Counter_>(*object), 0u) << object->name();
  EXPECT_EQ(CountOf<GameFieldAnim>(hud), 1u);
  // This HUD has no canvas above it, so the button is expected among the root objects. In the
  // reference scene further down it is a child of the canvas.
  EXPECT_EQ(std::count_if(app.roots().begin(), app.roots().end(),
                          [](const auto& root) { return root->name() == "PrivacyPolicyButton"; }),
            1);

  kit::GameStateObject::gems(app) = 31;
  app.Frame(0.1);
  EXPECT_EQ(gems.GetComponent<engine::Text>()->text, "31");
}

// The reference scene with BuildHud: the counters show the opened level, the map's buttons its
// progress, and the scene's other behaviours work.
TEST(BuildHudTest, SetsUpTheReferenceScene) {
  // Declared before the app, so it is destroyed after it and the folder still exists while the app
  // shuts down.
  test::TempDir folder;
  engine::AppConfig config;
  config.persistentDataPath = folder.path();
  App app(std::move(config));
  // The preferences are stored before the scene is loaded, so its objects find them when they
  // start. The keys are matched as strings, so their spelling has to stay as it is, odd or not.
  app.prefs().SetInt("Lauched", 1);
  app.prefs().SetInt("Lifes", 4);
  app.prefs().SetInt("Gems", 25);
  app.prefs().SetInt("Score1", 1800);
  app.prefs().SetInt("Level1", 2);
  app.prefs().SetInt("Score2", 900);
  PrivacyPolicy::Settings(app).address = "https://nectar.example/privacy";
  RegisterGameScene(app);
  ASSERT_TRUE(app.LoadScene("game"));
  auto* canvas = app.Find("Canvas");
  ASSERT_NE(canvas, nullptr);
  auto* hud = canvas->FindChild("HUD");
  ASSERT_NE(hud, nullptr);
  // Called after the scene is loaded and before its first frame, so the added behaviours start
  // together with the scene's own.
  BuildHud(app, *hud);
  app.Frame(0.1);

  // The map: level 1 is made open, level 2 opens after level 1, level 3 after level 2.
  auto* map = app.Find("Map");
  ASSERT_NE(map, nullptr);
  EXPECT_NE(map->GetComponent<SelectLevels>(), nullptr);
  // Score1 = 1800 opens level 2 and Score2 = 900 opens level 3. No Score0 is stored here, so level
  // 1 is open only because the map sees to it. Level1 = 2 lights the first two stars of level 1;
  // the other buttons have no star count and show none.
  for (int n = 1; n <= 3; ++n) {
    auto* button = map->FindChild(Str("Level", n));
    ASSERT_NE(button, nullptr);
    const auto* level = button->GetComponent<Level>();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->number, n);
    EXPECT_FALSE(button->FindChild("Lock")->activeSelf()) << n;
    EXPECT_EQ(button->FindChild("Label")->GetComponent<engine::Text>()->text, Str(n)) << n;
    for (int star = 1; star <= 3; ++star)
      EXPECT_EQ(button->FindChild(Str("Star", star))->activeSelf(), n == 1 && star <= 2) << n << " " << star;
  }

  // Level 2: ninety seconds, a blocks target.
  auto& controller = *kit::LevelController::Instance(app);
  // The level is opened before play starts, and both calls report success. Starting spends a life,
  // which is why the counter below shows 3 after 4 were stored.
  ASSERT_TRUE(controller.OpenLevel(2));
  ASSERT_TRUE(controller.StartPlay());
  app.Frame(0.1);
  // A counter or widget that is not there gives "<no text>", so the test fails with a readable
  // difference instead of following a null pointer.
  auto text = [&](const char* name) -> std::string {
    const auto* object = hud->FindChild(name);
    const auto* widget = object ? object->GetComponent<engine::Text>() : nullptr;
    return widget ? widget->text : "<no text>";
  };
  // Only one frame of 0.1 s has passed since play began, so the ninety seconds still read in full.
  // More frames before this check could change the text.
  EXPECT_EQ(text("Limit"), "01:30");
  EXPECT_EQ(text("BestScore"), "Best score:900");
  EXPECT_EQ(text("Level"), "2");
  EXPECT_EQ(text("Lifes"), "3");
  EXPECT_EQ(text("Gems"), "25");
  EXPECT_EQ(text("TargetScore"), "1500");
  EXPECT_EQ(text("TargetBlocks"), Str(controller.targetBlocks));
  EXPECT_EQ(text("TargetDescription1"), "Clear all the blocks");
  EXPECT_EQ(hud->FindChild("Limit")->transform.localScale, (engine::Vector3{0.68f, 0.68f, 0.68f}));

  // The board's animation reports its end to the HUD.
  controller.SetGameStatus(GameState::PrepareGame);
  hud->SendMessage("EndAnimGamField");
  EXPECT_EQ(controller.gameStatus(), GameState::Playing);

  // The pre-failed menu's go-on button becomes a rewarded button of its kind.
  controller.SetGameStatus(GameState::PreFailed);
  auto* goOn = app.Find("GoOn");
  ASSERT_NE(goOn, nullptr);
  ASSERT_NE(goOn->GetComponent<RewardedButton>(), nullptr);
  EXPECT_EQ(goOn->GetComponent<RewardedButton>()->type, RewardedAdsType::GetGoOn);

  // The loading indicator turns while shown.
  auto* indicator = kit::GameStateObject::Instance(app)->loadingIndicator.get();
  ASSERT_NE(indicator, nullptr);
  indicator->SetActive(true);
  // The first frame after showing may only take the clock, as the spinner test above describes, so
  // more than one is needed before a turn can be seen.
  app.RunFrames(3, 0.2);
  EXPECT_NE(indicator->transform.localEulerAngles.z, 0);

  // The privacy-policy button opens the address.
  auto* policy = canvas->FindChild("PrivacyPolicyButton");
  ASSERT_NE(policy, nullptr);
  // Goes through the button's own tap, so it also checks that BuildHud connected the tap to the
  // policy component, which the earlier policy test reached by message.
  policy->GetComponent<engine::Button>()->Tap();
  app.Frame(0.1);
  EXPECT_EQ(app.openedUrls(), std::vector<std::string>{"https://nectar.example/privacy"});
}

}  // namespace
}  // namespace nectar
