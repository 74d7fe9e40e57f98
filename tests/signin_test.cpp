// The sign-in: Facebook log-in, the Graph lookups, the record fetch and merge, the sequence's waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Widgets.h"
#include "platform/kit/FacebookButton.h"
#include "platform/kit/FriendsManager.h"
#include "platform/kit/GameStateObject.h"
#include "platform/kit/NetworkFacade.h"
#include "platform/kit/Toast.h"
#include "server/GetDataHelper.h"
#include "social/FacebookManager.h"
#include "social/TokenRedaction.h"
#include "support/LogLines.h"
#include "support/World.h"

namespace nectar {
namespace {

// The tests look these lines up as written, so the two spaces before the closing tag belong to the
// text. Change them together with the code that logs them, because the checks that expect no such
// line would go on passing with a stale string.
constexpr const char* kUpdatePlayerCalled = "<color=green> UpdatePlayer: is called  </color>";
constexpr const char* kAddNewPlayerCalled = "<color=green> AddNewPlayer: is called  </color>";

using test::World;

// The reply mixes three forms of score data: Ann's level 1 is text, her level 2 is a number, and
// Bob's whole score_data is a JSON object packed into a string. Keep the mix, since a reply in one
// plain form would no longer exercise the other two.
const char* kKnownPlayer =
    R"([{"fb_id":"101","name":"Ann","score_data":{"1":"120","2":300},"level_stars":{"1":3,"2":1},)"
    R"("boosts":{"Lifes":4,"Gems":55,"ExtraMoves":2}},)"
    R"({"fb_id":"202","name":"Bob","score_data":"{\"1\":\"90\"}"}])";

TEST(SignIn, KnownPlayerOnFirstLaunchTakesTheServersProgress) {
  World world;
  world.AddUser("101", "Ann");
  world.server.Reply(World::Path("/getplayeralldata"), 200, kKnownPlayer);
  auto& app = world.Start(test::DeviceOptions::LoggedInAs("101"));
  // The fetch and the first-name look-up finish independently, so the wait needs both flags. The
  // manager is looked up again and tested for null on each pass, which makes the condition usable
  // before the manager exists.
  ASSERT_TRUE(world.RunUntil([&] {
    auto* m = FacebookManager::instance(app);
    return m && m->onComplete && m->userNameArrived();
  }));
  // The completed fetch does not end the sequence: its later steps, such as the facade's log-in
  // flag checked below, run in the frames after it.
  world.Frames(3);
  auto& prefs = app.prefs();
  EXPECT_EQ(prefs.GetString("fbID"), "101");
  EXPECT_EQ(prefs.GetString("playerName"), "Ann");
  EXPECT_EQ(prefs.GetInt("Score1"), 120);
  EXPECT_EQ(prefs.GetInt("Score2"), 300);
  EXPECT_EQ(prefs.GetInt("Level1"), 3);
  // Two is the number of levels in Ann's record, levels 1 and 2.
  EXPECT_EQ(prefs.GetInt("LevelsPlayed"), 2);
  EXPECT_EQ(prefs.GetInt("Gems"), 55);
  EXPECT_EQ(prefs.GetInt("firstLaunch"), 1);
  EXPECT_TRUE(world.log().Contains("Already user Registered"));
  EXPECT_TRUE(kit::NetworkFacade::Instance(app)->IsLoggedIn());
  ASSERT_EQ(FacebookManager::Friends(app).size(), 2u);
  EXPECT_EQ(GetDataHelper::instance(app)->playerFriendData[1]->level, 2);
  const auto requests = world.server.Requests(World::Path("/getplayeralldata"));
  ASSERT_EQ(requests.size(), 1u);
  // The blank after the closing brace is part of the expected body; the comparison is exact.
  EXPECT_EQ(requests[0].body, "{\"FBID\":\"101\"} ");
}

// Progress held at a sign-out while the server was down comes back at its player's next sign-in,
// a first launch that would otherwise take the server's older record; another player's stays held.
TEST(SignIn, ProgressHeldAtASignOutRaisesTheServersRecordAtItsPlayersNextSignIn) {
  // The same held record is tried with two owners while Ann signs in both times. With 101 it is
  // hers and must be merged; with 202 it must change nothing and stay stored.
  for (const char* owner : {"101", "202"}) {
    SCOPED_TRACE(owner);
    World world;
    world.AddUser("101", "Ann");
    world.server.Reply(World::Path("/getplayeralldata"), 200, kKnownPlayer);
    world.server.Reply(World::Path("/updateplayerdata"), 200, R"({"result":"applied"})");
    auto options = test::DeviceOptions::LoggedInAs("101");
    // Both arrays are in level order from level 1, and a 0 stands where the level has no stars.
    // Against the server's 120 and 300, the held 500, 200 and 900 must give 500, 300 and 900: the
    // higher score wins per level, and level 3 exists only in the held record.
    const std::string held = std::string(R"({"owner":")") + owner + R"(","scores":[500,200,900],"stars":[3,0,2]})";
    // The function captures the string by reference, so the string must still be alive when the
    // function is called to fill the preferences.
    options.prefs = [&](engine::Preferences& prefs) { prefs.SetString("heldProgress", held); };
    auto& app = world.Start(options);
    // The push to the server comes after the merge, so waiting for it means the preferences below
    // already hold the merged values.
    ASSERT_TRUE(world.RunUntil([&] { return !world.server.Requests(World::Path("/updateplayerdata")).empty(); }));
    world.Frames(2);
    auto& prefs = app.prefs();
    const bool own = std::string(owner) == "101";
    EXPECT_EQ(prefs.GetInt("Score1"), own ? 500 : 120);
    EXPECT_EQ(prefs.GetInt("Score2"), 300);  // the server's was higher
    EXPECT_EQ(prefs.GetInt("Score3"), own ? 900 : 0);
    EXPECT_EQ(prefs.GetInt("Level1"), 3);
    EXPECT_EQ(prefs.GetInt("Level3"), own ? 2 : 0);
    EXPECT_EQ(prefs.GetInt("LevelsPlayed"), own ? 3 : 2);
    // A merged record is removed so that it is not applied twice; one that belongs to somebody
    // else must survive this sign-in.
    EXPECT_EQ(prefs.HasKey("heldProgress"), !own);
    // 900 occurs in the held record and not in the server's reply, so finding it in the first push
    // shows that the merged record was sent and not just the fetched one.
    const auto push = world.server.Requests(World::Path("/updateplayerdata")).at(0).body;
    EXPECT_EQ(push.find("900") != std::string::npos, own) << push;
  }
}

// ---- helpers ------------------------------------------------------------------------------------

const std::string kFetchPath = World::Path("/getplayeralldata");

// Ann (101) with two levels on the server, and her friend Bob (202) with one.
const char* kAnnAndBob = R"([{"fb_id":"101","name":"Ann","score_data":{"1":"120","2":300},"level_stars":{"1":3,"2":1},)"
                         R"("boosts":{"Lifes":4,"Gems":55}},)"
                         R"({"fb_id":"202","name":"Bob","score_data":{"1":90}}])";

// There is no null check, so call this only after World::Start. A scene reload replaces the
// component, so a reference obtained earlier must not be used after a log-out; call this again
// instead.
FacebookManager& Manager(World& world) { return *FacebookManager::instance(world.app()); }

std::vector<std::string> Toasts(World& world) {
  std::vector<std::string> out;
  for (const auto& shown : kit::Toast::Shown(world.app())) out.push_back(shown.text);
  return out;
}

// A missing facade or friends manager counts as zero avatars, so an expected zero does not prove
// that those objects exist.
std::size_t AvatarCount(World& world) {
  auto* facade = kit::NetworkFacade::Instance(world.app());
  auto* friends = facade ? facade->friendsManager.get() : nullptr;
  return friends ? friends->avatars().size() : 0;
}

// A reference whose object is gone gives false, the same as an inactive object. A check that
// something is not shown therefore also passes when it no longer exists.
bool Shown(const engine::ObjectRef& object) {
  auto* o = object.get();
  return o && o->activeSelf();
}

bool AppLaunch(World& world) { return kit::GameStateObject::Instance(world.app())->appLaunch; }

bool FacadeLoggedIn(World& world) { return kit::NetworkFacade::Instance(world.app())->IsLoggedIn(); }

// Runs frames one at a time, at most `limit`, until `text` is logged; its line, or null.
std::optional<engine::LogLine> FramesUntilLine(World& world, const std::string& text, int limit) {
  // The log is searched before each frame, so a line that is already there costs no frame. The
  // search in the return statement catches a line logged in the last permitted frame.
  for (int i = 0; i < limit && !test::FindLine(world.log(), text); ++i) world.Frames(1);
  return test::FindLine(world.log(), text);
}

void AddAnnAndBob(World& world) {
  world.AddUser("101", "Ann");
  world.AddUser("202", "Bob");
  world.facebook().MakeFriends("101", "202");
}

// ---- the sign-in sequence -----------------------------------------------------------------------

TEST(SignInSequence, KnownPlayerPassesEachWaitInTheFrameAfterItBegan) {
  World world;
  AddAnnAndBob(world);
  world.server.Reply(kFetchPath, 200, kAnnAndBob);
  auto& app = world.Start(test::DeviceOptions::LoggedInAs("101"));
  // The manager is there as soon as the app has started, before the first frame, so the frame
  // numbers below count from a known point.
  auto& m = Manager(world);

  world.Frames(1);  // the level scene starts: the SDK is asked to initialise
  EXPECT_TRUE(world.log().Contains("init facebook"));
  EXPECT_FALSE(app.prefs().HasKey("fbID"));
  world.Frames(1);  // the SDK reports the logged-in user: the signed-in steps run
  const auto called = test::FindLine(world.log(), "<color=green> GetPlayerAllData : is called  </color>");
  ASSERT_TRUE(called);
  EXPECT_EQ(called->frame, 2u);
  EXPECT_TRUE(world.log().Contains("<color=yellow>FB.Init completed: Is user logged in? True</color>"));
  EXPECT_EQ(app.prefs().GetString("fbID"), "101");
  EXPECT_EQ(app.prefs().GetInt("Facebook_Logged"), 1);
  EXPECT_EQ(FacebookManager::userID(app), "101");
  EXPECT_EQ(kit::NetworkFacade::Instance(app)->userID, "101");
  EXPECT_FALSE(Shown(m.facebookButton));
  EXPECT_FALSE(Shown(kit::GameStateObject::Instance(app)->loginButton1));
  EXPECT_FALSE(Shown(kit::GameStateObject::Instance(app)->loginButton2));
  std::vector<std::string> paths;
  for (const auto& call : world.sdk().graphCalls()) paths.push_back(call.path);
  // Whole vectors are compared, so a missing, extra or reordered Graph call fails. The picture
  // path contains the user ID, which is known by this frame.
  EXPECT_EQ(paths, (std::vector<std::string>{"/me?fields=first_name", "/me?fields=email", "/me?fields=friends{id}",
                                             "/101/picture?g&width=128&height=128&redirect=false"}));

  // The reply: cache, friends list and merge at once, the fetch's end one frame later.
  ASSERT_TRUE(world.RunUntil([&] { return !test::LinesStartingWith(world.log(), "Got PLayer All Data").empty(); }));
  // Merging and completion are separate moments. In this frame the scores are stored and the
  // player counts as registered, while onComplete is still false; code that waits for onComplete
  // therefore finds the merge already done.
  const auto merged = app.frameCount();
  EXPECT_TRUE(m.userFriends);
  EXPECT_TRUE(m.isUserRegistered);
  EXPECT_FALSE(m.onComplete);
  EXPECT_EQ(app.prefs().GetInt("Score2"), 300);
  EXPECT_FALSE(FacadeLoggedIn(world));
  world.Frames(1);
  EXPECT_TRUE(m.onComplete);

  const auto registered = FramesUntilLine(world, "Already user Registered", 2);
  ASSERT_TRUE(registered);
  // This limit is stricter than the search above. If the merge is in frame 10, one frame has run
  // since, and two more could reach frame 13, but the line must appear by frame 12.
  EXPECT_LE(registered->frame, merged + 2);
  EXPECT_TRUE(FacadeLoggedIn(world));
  // The facade is logged in by now, but the sequence tests that flag in its next frame. Placing
  // friends and raising the app-launch flag thus take one frame each, in that order.
  EXPECT_EQ(AvatarCount(world), 0u);
  EXPECT_FALSE(AppLaunch(world));
  world.Frames(1);  // the facade's flag is tested: friends go on the map
  EXPECT_EQ(AvatarCount(world), 1u) << "Bob, not the player";
  EXPECT_FALSE(AppLaunch(world));
  world.Frames(1);  // userFriends is tested
  EXPECT_TRUE(AppLaunch(world));

  // The first name arrived long before, one frame after it was asked for; the last wait passes
  // at its first test and the sequence ends.
  EXPECT_EQ(test::FindLine(world.log(), "Got User Name!")->frame, 3u);
  EXPECT_FALSE(world.log().Contains(kUpdatePlayerCalled));
  world.Frames(1);
  const auto pushed = test::FindLine(world.log(), kUpdatePlayerCalled);
  ASSERT_TRUE(pushed) << "the whole record is pushed back last";
  EXPECT_EQ(pushed->frame, app.frameCount());
  // Extra frames after the end show that the sequence runs once and does not push or register
  // again.
  world.Frames(5);
  EXPECT_EQ(world.log().Count(kUpdatePlayerCalled), 1u);
  EXPECT_EQ(world.log().Count("Already user Registered"), 1u);
}

TEST(SignInSequence, KnownPlayerRaisesTheAppLaunchFlagOnlyOnceTheFriendsAreLoaded) {
  World world;
  AddAnnAndBob(world);
  world.server.Reply(kFetchPath, 200, kAnnAndBob);
  world.Start(test::DeviceOptions::LoggedInAs("101"));
  auto& m = Manager(world);
  ASSERT_TRUE(world.RunUntil([&] { return m.onComplete; }));
  ASSERT_TRUE(FramesUntilLine(world, "Already user Registered", 2));
  // The flag has to be cleared here, after the registration line and before the sequence reaches
  // its userFriends test two frames later. The avatars still appear because their step depends on
  // the facade's flag alone.
  m.userFriends = false;  // as when a leaderboard fetch has just begun
  world.Frames(5);
  EXPECT_EQ(AvatarCount(world), 1u);
  EXPECT_FALSE(AppLaunch(world));
  m.userFriends = true;
  world.Frames(1);
  EXPECT_TRUE(AppLaunch(world));
}

// An empty body with status 200 is how the server answers for a player it does not know. That is a
// completed fetch, not a failed one, so onComplete becomes true while isUserRegistered stays
// false.
TEST(SignInSequence, NewPlayerStoresTheKitCountersAndWaitsForTheFirstName) {
  World world;
  world.AddUser("101", "Ann");
  world.server.Reply(kFetchPath, 200, "");
  auto& app = world.Start(test::DeviceOptions::LoggedInAs("101"));
  auto& m = Manager(world);
  // The first look-up of the name fails, so the name arrives only when the test asks again.
  world.sdk().ScriptGraph(fb::GraphScript::Error("/me?fields=first_name", "try later"));
  // These values are set before any frame runs, so finding 2 and 33 in the preferences later shows
  // that registration stored the kit's live counts.
  kit::GameStateObject::Instance(app)->lives = 2;  // the kit's counts, not yet stored
  kit::GameStateObject::gems(app) = 33;

  ASSERT_TRUE(world.RunUntil([&] { return world.log().Contains("No User Found Try To add User"); }));
  const auto none = test::FindLine(world.log(), "No User Found Try To add User");
  EXPECT_TRUE(m.onComplete);
  EXPECT_FALSE(m.isUserRegistered);
  EXPECT_EQ(app.prefs().GetInt("firstLaunch"), 1);
  // The stored key and this function have opposite senses: a stored 1 means the first launch is
  // over, so the function returns false. Once a log-out has wiped the key it returns true again.
  EXPECT_FALSE(GetDataHelper::firstLaunch(app));
  const auto registering = FramesUntilLine(world, "Registering New User", 2);
  ASSERT_TRUE(registering);
  EXPECT_LE(registering->frame, none->frame + 1);
  EXPECT_EQ(app.prefs().GetInt("Lifes"), 2);
  EXPECT_EQ(app.prefs().GetInt("Gems"), 33);
  EXPECT_TRUE(FacadeLoggedIn(world));
  EXPECT_FALSE(world.log().Contains("Already user Registered"));
  EXPECT_TRUE(world.log().Contains("Error code: try later"));

  world.Frames(5);
  // For a new player the app-launch flag stays down, here and even after registration at the end
  // of the test, unlike for a known player.
  EXPECT_FALSE(AppLaunch(world));
  EXPECT_FALSE(m.userNameArrived());
  EXPECT_FALSE(world.log().Contains(kAddNewPlayerCalled));
  // The scripted error served one request, so this second look-up gets Ann's real name.
  m.GetUserName();
  world.Frames(1);  // the answer arrives and the wait passes in the same frame
  EXPECT_TRUE(m.userNameArrived());
  EXPECT_EQ(app.prefs().GetString("playerName"), "Ann");
  const auto registered = test::FindLine(world.log(), kAddNewPlayerCalled);
  ASSERT_TRUE(registered) << "the new player is registered once the name is there";
  EXPECT_EQ(registered->frame, app.frameCount());
  EXPECT_FALSE(AppLaunch(world));
}

TEST(SignInSequence, KnownPlayerWhoseNameLookupFailsStopsBeforeTheLastStep) {
  World world;
  AddAnnAndBob(world);
  world.server.Reply(kFetchPath, 200, kAnnAndBob);
  auto& app = world.Start(test::DeviceOptions::LoggedInAs("101"));
  auto& m = Manager(world);
  world.sdk().ScriptGraph(fb::GraphScript::Error("/me?fields=first_name", "(#100) Unknown fields"));
  // The name is the last thing the sequence waits for, so a failed look-up does not stop the
  // friends from loading or the app-launch flag from rising.
  ASSERT_TRUE(world.RunUntil([&] { return AppLaunch(world); }));

  EXPECT_TRUE(world.log().Contains("Error code: (#100) Unknown fields"));
  const auto lines = test::LinesStartingWith(world.log(), "Can not find name: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find("(#100) Unknown fields"), std::string::npos) << "the raw answer";
  EXPECT_FALSE(m.userNameArrived());
  EXPECT_FALSE(app.prefs().HasKey("playerName"));
  EXPECT_TRUE(world.log().Contains("Got User Email!"));
  EXPECT_EQ(AvatarCount(world), 1u);

  // Nothing asks for the name again by itself, so the wait lasts until GetUserName is called, and
  // no record is pushed in the meantime.
  world.Frames(30);
  EXPECT_FALSE(world.log().Contains(kUpdatePlayerCalled)) << "the sequence still waits for the name";
  EXPECT_TRUE(world.server.Requests(World::Path("/updateplayerdata")).empty());
  m.GetUserName();
  world.Frames(1);
  EXPECT_EQ(world.log().Count(kUpdatePlayerCalled), 1u);
}

// ---- the start without a sequence ---------------------------------------------------------------

TEST(SignInStart, OfflineOrSignedOutStartsShowAToastAndSendNothing) {
  // Each case pairs a log-in state with a network state, and gives the line the SDK start must log
  // and the one toast the player must see.
  struct Case {
    const char* name;
    bool loggedIn;
    engine::NetworkReachability reachability;
    const char* initLine;
    const char* toast;
  };
  // The third case fixes the precedence: with both conditions unmet, the log-in message is shown
  // and not the network one.
  const Case cases[] = {
      {"logged in, offline", true, engine::NetworkReachability::NotReachable,
       "<color=yellow>FB.Init completed: Is user logged in? True</color>", "Please Connect to Internet."},
      {"signed out, online", false, engine::NetworkReachability::ReachableViaCarrierDataNetwork,
       "<color=yellow>FB.Init completed: Is user logged in? False</color>", "Please Login First."},
      {"signed out, offline", false, engine::NetworkReachability::NotReachable,
       "<color=yellow>FB.Init completed: Is user logged in? False</color>", "Please Login First."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.AddUser("101", "Ann");
    test::DeviceOptions options;
    if (c.loggedIn) options.loggedInAs = "101";
    options.reachability = c.reachability;
    auto& app = world.Start(options);
    world.Frames(10);
    EXPECT_TRUE(world.log().Contains(c.initLine));
    // Comparing the whole list also rules out a second toast during the ten frames.
    EXPECT_EQ(Toasts(world), std::vector<std::string>{c.toast});
    EXPECT_FALSE(test::AnyLineContains(world.log(), "GetPlayerAllData"));
    EXPECT_EQ(app.http().inFlight(), 0u);
    EXPECT_EQ(world.server.requestCount(), 0u);
    EXPECT_TRUE(world.sdk().graphCalls().empty());
    // The key's presence is tested, not its value, because an unset key would read the same as an
    // empty one.
    EXPECT_FALSE(app.prefs().HasKey("fbID"));
    EXPECT_FALSE(app.prefs().HasKey("Facebook_Logged"));
    EXPECT_FALSE(FacadeLoggedIn(world));
    EXPECT_TRUE(Shown(Manager(world).facebookButton));
  }
}

// ---- log-in -------------------------------------------------------------------------------------

TEST(SignInLogin, SecondLogInRequestWaitsForTheFirstResult) {
  World world;
  world.AddUser("101", "Ann");
  world.server.Reply(kFetchPath, 200, "");
  auto& app = world.Start();
  world.Frames(2);
  // Neither the object nor its component is checked for null, so the name must be that of a log-in
  // button in the scene.
  auto button = [&](const char* name) { return app.Find(name)->GetComponent<kit::FacebookButton>(); };
  // Both clicks fall in the same frame, before any result can arrive, so the second must be
  // dropped: one dialog and one "login" line.
  button("LoginButton")->OnClick();
  button("LoginButton1")->OnClick();
  ASSERT_EQ(world.sdk().loginDialogs().size(), 1u);
  EXPECT_EQ(world.sdk().loginDialogs()[0].permissions,
            (std::vector<std::string>{"public_profile", "email", "user_friends"}));
  EXPECT_FALSE(world.sdk().loginDialogs()[0].publish);
  EXPECT_EQ(world.log().Count("login"), 1u);

  world.sdk().ScriptLogin(fb::LoginOutcome::Cancel());  // answered; the result arrives next frame
  // Even an answered dialog blocks a new request until its result has been delivered. The guard
  // opens when the result is handled, and a cancelled one opens it too, or the player could never
  // try again.
  Manager(world).CallFBLogin();
  EXPECT_EQ(world.sdk().loginDialogs().size(), 1u);
  world.Frames(1);
  EXPECT_EQ(Manager(world).Status(), "Cancelled - Check log for details");
  EXPECT_FALSE(Manager(world).loginOnceForTest());

  // Here the answer is scripted before the dialog opens, whereas above it was scripted for a
  // dialog already open; either way the result arrives in the next frame.
  world.sdk().ScriptLogin(fb::LoginOutcome::AcceptAs("101"));
  button("LoginButton2")->OnClick();
  EXPECT_EQ(world.sdk().loginDialogs().size(), 2u);
  world.Frames(1);
  EXPECT_EQ(Manager(world).Status(), "Success - Check log for details");
  EXPECT_EQ(app.prefs().GetString("fbID"), "101");
}

TEST(SignInLogin, EachLogInResultSetsStatusAndLastResponse) {
  // One row per kind of log-in result, with everything it may change: the status, the stored
  // response, the log, the sign-in and the toasts.
  struct Case {
    const char* name;
    fb::LoginOutcome outcome;
    std::string status;
    std::string lastResponse;            // exact, or the start of it when signing in
    std::optional<std::string> logLine;  // the outcome's own log line
    bool signsIn;
    std::size_t loginFirstToasts;  // "Please Login First." shown, counting the start's
  };
  const Case cases[] = {
      {"no result", fb::LoginOutcome::NoResult(), "Ready", "Null Response\n", "Null Response\n", false, 1},
      {"error", fb::LoginOutcome::Fail("Network unreachable"), "Error - Check log for details",
       "Error Response:\nNetwork unreachable", "Network unreachable", false, 1},
      // An empty error text is no error: the result goes on as a success, with nobody logged in.
      {"empty error", fb::LoginOutcome::Fail(""), "Success - Check log for details",
       "Success Response:\n{\"error\":\"\"}", std::nullopt, false, 2},
      {"cancelled", fb::LoginOutcome::Cancel(), "Cancelled - Check log for details",
       "Cancelled Response:\n{\"cancelled\":true}", "{\"cancelled\":true}", false, 1},
      {"empty raw result", fb::LoginOutcome::Empty(), "Ready", "Empty Response\n", "Empty Response\n", false, 1},
      {"success", fb::LoginOutcome::AcceptAs("101"), "Success - Check log for details", "Success Response:\n{",
       std::nullopt, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.AddUser("101", "Ann");
    world.server.Reply(kFetchPath, 200, "");
    auto& app = world.Start();
    // These frames let the signed-out start show its own "Please Login First." toast, which is why
    // the expected count is 1 and not 0 in rows that add none.
    world.Frames(2);
    auto& m = Manager(world);
    world.sdk().ScriptLogin(c.outcome);
    m.CallFBLogin();
    // The log is cleared after the request and before the result is delivered, so the first line
    // left is the one written for the outcome.
    world.log().lines.clear();
    world.Frames(1);

    EXPECT_FALSE(m.loginOnceForTest());
    EXPECT_EQ(m.Status(), c.status);
    // A successful result contains generated data such as the token, so only the start of the
    // response can be fixed.
    if (c.signsIn)
      EXPECT_TRUE(m.LastResponse().starts_with(c.lastResponse)) << m.LastResponse();
    else
      EXPECT_EQ(m.LastResponse(), c.lastResponse);
    if (c.logLine) {
      ASSERT_FALSE(world.log().lines.empty());
      EXPECT_EQ(world.log().lines.front().text, *c.logLine);
    }
    EXPECT_EQ(world.log().Contains("<color=green> GetPlayerAllData : is called  </color>"), c.signsIn);
    EXPECT_EQ(app.prefs().GetString("fbID"), c.signsIn ? "101" : "");
    const auto toasts = Toasts(world);
    EXPECT_EQ(static_cast<std::size_t>(std::count(toasts.begin(), toasts.end(), "Please Login First.")),
              c.loginFirstToasts);
  }
}

TEST(SignInLogin, AccessTokenNeverReachesTheLogOrTheLastResponse) {
  World world;
  AddAnnAndBob(world);
  world.server.Reply(kFetchPath, 200, kAnnAndBob);
  world.Start();
  world.Frames(2);
  auto& m = Manager(world);
  world.sdk().ScriptLogin(fb::LoginOutcome::AcceptAs("101"));
  m.CallFBLogin();
  ASSERT_TRUE(world.RunUntil([&] { return m.onComplete && m.userNameArrived() && AppLaunch(world); }));
  world.Frames(2);
  const std::string token = world.sdk().CurrentAccessToken()->tokenString;
  // The searches below mean little with a short token, which could turn up in other text by
  // chance.
  ASSERT_GT(token.size(), 20u);
  EXPECT_EQ(m.LastResponse().find(token), std::string::npos);
  EXPECT_NE(m.LastResponse().find("\"access_token\":\"[redacted]\""), std::string::npos);
  EXPECT_FALSE(test::AnyLineContains(world.log(), token));
  for (const auto& request : world.server.Requests()) EXPECT_EQ(request.body.find(token), std::string::npos);

  // A result that carries the token elsewhere too, on a path that logs the raw result.
  auto result = std::make_shared<fb::LoginResult>();
  result->cancelled = true;
  result->rawResult = "{\"cancelled\":true,\"access_token\":\"" + token + "\",\"debug\":\"token " + token + "\"}";
  result->accessToken = fb::AccessToken{"101", token, {}, 0};
  // HandleResult is called directly, without a dialog, and the cancelled path is chosen because it
  // logs the raw result as well as storing it. No frame runs in between, so the last log line must
  // be this one.
  m.HandleResult(result);
  const std::string redacted = R"({"cancelled":true,"access_token":"[redacted]","debug":"token [redacted]"})";
  EXPECT_EQ(m.LastResponse(), "Cancelled Response:\n" + redacted);
  EXPECT_EQ(world.log().lines.back().text, redacted);
}

TEST(SignInLogin, RedactTokenHidesTheTokenAndEveryAccessTokenMember) {
  // With an empty token, only access_token members can be recognised; with a token, its bare
  // occurrences are replaced as well.
  struct Case {
    std::string text;
    std::string token;
    std::string expected;
  };
  // The second case has an escaped quote inside the value: the value must run on to the real
  // closing quote, and the spaces around the colon must be kept. The fourth has two tokens with
  // nothing between them, and both must be replaced.
  const Case cases[] = {
      {R"({"access_token":"abc.def"})", "", R"({"access_token":"[redacted]"})"},
      {R"({"access_token" : "a\"b\\c", "x":1})", "", R"({"access_token" : "[redacted]", "x":1})"},
      {"abc.def then abc.def", "abc.def", "[redacted] then [redacted]"},
      {"abc.defabc.def", "abc.def", "[redacted][redacted]"},
      {"nothing secret", "abc.def", "nothing secret"},
      {"", "abc.def", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactToken(c.text, c.token), c.expected) << c.text;
}

// ---- log-out ------------------------------------------------------------------------------------

// Copies the preferences store at the moment a given line is logged.
class PrefsAtLine final : public engine::LogSink {
 public:
  // The app is held by reference, so it must outlive this listener.
  PrefsAtLine(engine::App& app, std::string text) : app_(app), text_(std::move(text)) {}
  void Write(const engine::LogLine& line) override {
    // The whole line must match, and only the first match is kept. The values are copied while the
    // line is being written, so later changes to the store do not alter the snapshot.
    if (!seen && line.text == text_) seen = app_.prefs().values();
  }
  // Empty until the line has been logged, which tells a line that never came from a store with
  // nothing in it.
  std::optional<engine::PrefMap> seen;

 private:
  engine::App& app_;
  std::string text_;
};

// The test server takes none of the pushes (it answers them 404), so the player's progress is held
// at the sign-out beside the unconfirmed gift collection.
TEST(SignInLogout, KeepsOnlyMusicSoundAndWhatTheServerHasNotConfirmedThenReloadsTheScene) {
  World world;
  AddAnnAndBob(world);
  world.server.Reply(kFetchPath, 200, kAnnAndBob);
  auto options = test::DeviceOptions::LoggedInAs("101");
  const std::string held = R"({"owner":"101","records":["{\"REQID\":\"300\",\"FLAG\":2}"]})";
  options.prefs = [&](engine::Preferences& prefs) {
    prefs.SetInt("Music", 0);
    prefs.SetInt("Sound", 1);
    prefs.SetString("heldCollections", held);
  };
  auto& app = world.Start(options);
  // The sequence has ended and every request it started (the record push, the deferred-link log,
  // the pictures) has its reply, so that the log-out's frame holds the log-out's lines only.
  ASSERT_TRUE(world.RunUntil([&] {
    return world.log().Contains(kUpdatePlayerCalled) &&
           world.log().Contains("<color=green> DisplayNewLog: is called  </color>") && app.http().inFlight() == 0;
  }));
  world.Frames(2);
  ASSERT_EQ(FacebookManager::Friends(app).size(), 2u);
  auto wiped = std::make_shared<PrefsAtLine>(app, "---------0");
  // The listener must be in place before the tap, because the snapshot is taken in the middle of
  // the log-out's frame.
  app.log().AddListener(wiped);

  // The player taps the kit's log-out button: the tap arrives as input in the next frame.
  const auto linesBefore = world.log().lines.size();
  app.Find("LogoutButton")->GetComponent<engine::Button>()->Tap();
  world.Frames(1);
  // The frame holds the log-out's own lines only (the facade's flag, the offline save's levels
  // played, the gems before and after the load request): the reload waits for the frame's end.
  std::vector<std::string> lines;
  for (auto i = linesBefore; i < world.log().lines.size(); ++i) lines.push_back(world.log().lines[i].text);
  // The last two lines differ by one dash. The listener compares whole lines, so it takes its copy
  // at the first of them, before the load request's second line.
  EXPECT_EQ(lines, (std::vector<std::string>{"False", "2", "---------0", "--------0"}));

  ASSERT_TRUE(wiped->seen.has_value());
  // Comparing the whole map proves that every other key, such as fbID and the scores, was wiped.
  // The held progress is Ann's record in level order: scores 120 and 300, stars 3 and 1, in the
  // format that a later sign-in reads back.
  EXPECT_EQ(*wiped->seen, (engine::PrefMap{{"Music", 0},
                                           {"Sound", 1},
                                           {"heldCollections", held},
                                           {"heldProgress", R"({"owner":"101","scores":[120,300],"stars":[3,1]})"}}));
  EXPECT_TRUE(world.log().Contains("--------0"));
  EXPECT_TRUE(world.log().Contains("False"));  // the facade's flag read back
  EXPECT_FALSE(world.sdk().IsLoggedIn());

  // A fresh scene: new components with their flags at the defaults.
  auto& m = Manager(world);
  EXPECT_FALSE(m.isUserRegistered);
  EXPECT_FALSE(m.onComplete);
  EXPECT_FALSE(m.userFriends);
  EXPECT_FALSE(m.fetchFailed);
  EXPECT_FALSE(m.userNameArrived());
  EXPECT_FALSE(m.loginOnceForTest());
  EXPECT_EQ(m.Status(), "Ready");
  EXPECT_FALSE(AppLaunch(world));
  EXPECT_FALSE(FacadeLoggedIn(world));
  EXPECT_TRUE(FacebookManager::Friends(app).empty());
  EXPECT_EQ(app.prefs().GetInt("Music"), 0);
  EXPECT_EQ(app.prefs().GetInt("Sound"), 1);
  EXPECT_FALSE(app.prefs().HasKey("fbID"));
  EXPECT_FALSE(app.prefs().HasKey("Facebook_Logged"));
  EXPECT_TRUE(GetDataHelper::firstLaunch(app)) << "the next sign-in takes the server's progress again";

  // The SDK is initialised already: the new scene only records an app activation.
  world.Frames(3);
  // Each of the two scenes logs this line once, but initialisation completes only once for the
  // process; the second scene produces the single activation instead. The fetch count stays at 1
  // because nobody is signed in after the reload.
  EXPECT_EQ(world.log().Count("init facebook"), 2u);
  EXPECT_EQ(world.sdk().activations(), 1);
  EXPECT_EQ(test::LinesStartingWith(world.log(), "<color=yellow>FB.Init completed").size(), 1u);
  EXPECT_EQ(world.server.Requests(kFetchPath).size(), 1u);
}

}  // namespace
}  // namespace nectar
