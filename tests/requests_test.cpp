// Asking friends for lives and gems, the incoming app requests and the invite rewards, on the
// simulated Facebook and a loopback game server.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "platform/engine/Widgets.h"
#include "platform/kit/GameStateObject.h"
#include "platform/kit/LevelController.h"
#include "platform/kit/Toast.h"
#include "social/FacebookManager.h"
#include "social/OfflineFriendsData.h"
#include "support/LogLines.h"
#include "support/World.h"

namespace nectar {
namespace {

using test::World;

// The same path string scripts the loopback server's reply and later reads back what was sent to
// it, so both uses go through one constant. A path that differed between the two would make a wait
// on Requests() run out.
const std::string kFetchPath = World::Path("/getplayeralldata");
const std::string kAddRequestPath = World::Path("/addapprequest");
const std::string kRequestsPath = World::Path("/getapprequest");
const std::string kAnsweredPath = World::Path("/getacceptedrequestids");
const std::string kGiftsPath = World::Path("/getfriendsapprequest");
// These lines are matched against the manager's log text, mostly to prove that a call was not
// made. If the logged wording changes, the checks for absence keep passing without testing
// anything, so change both together.
constexpr const char* kUpdatePlayerCalled = "<color=green> UpdatePlayer: is called  </color>";
constexpr const char* kAddNewPlayerCalled = "<color=green> AddNewPlayer: is called  </color>";
constexpr const char* kAddRequestCalled = "<color=green> AddNewApprequest: is called  </color>";
// A prefix rather than a whole line: the tests look it up with LinesStartingWith, so whatever
// detail follows it in the log is left open.
constexpr const char* kNoRequests = "Exception May be No requests found";
// Keys for ScriptGraph: a scripted answer is meant for the look-up of exactly this path, so the
// field list here has to match what the manager asks for, character by character.
constexpr const char* kOwnRequests = "/me?fields=apprequests{id}";
constexpr const char* kFriendsRequests = "/me?fields=friends{apprequests{id}}";

// The server's records of Ann (101) and her friend Bob (202).
const char* kAnnAndBob =
    R"([{"fb_id":"101","name":"Ann","score_data":{"1":"120"},"level_stars":{"1":3},"boosts":{"Lifes":4,"Gems":55}},)"
    R"({"fb_id":"202","name":"Bob","score_data":{"1":90}}])";

// Ann (101) and her friends: Bob (202), Cat (303) and Dan (404) play; Eve (505) and Fay (606)
// do not yet.
void AddAnnsFriends(World& world) {
  world.AddUser("101", "Ann");
  struct Friend {
    const char* id;
    const char* name;
    bool plays;
  };
  // The third member ends up as the plays argument of AddUser. The tests send life requests to the
  // ids marked true and gem requests to 505 and 606, in line with the dialogs' filters app_users
  // and app_non_users.
  for (const Friend& f : {Friend{"202", "Bob", true}, Friend{"303", "Cat", true}, Friend{"404", "Dan", true},
                          Friend{"505", "Eve", false}, Friend{"606", "Fay", false}}) {
    world.AddUser(f.id, f.name, f.plays);
    world.facebook().MakeFriends("101", f.id);
  }
}

// Ann signs in and the sequence runs to its end, the friends answer read. `records` is the
// fetch's reply: the known player's record set, or "" for a new player (whose sequence never
// raises the app-launch flag).
void SignIn(World& world, const std::string& records,
            test::DeviceOptions options = test::DeviceOptions::LoggedInAs("101")) {
  // The reply is scripted before Start, because the sequence that Start sets off fetches the
  // player's data and must find an answer waiting.
  world.server.Reply(kFetchPath, 200, records);
  world.Start(std::move(options));
  // An empty record set takes the new-player branch, which ends in AddNewPlayer; a filled one ends
  // in UpdatePlayer. Waiting for the wrong line would run into the time limit of RunUntil.
  const char* last = records.empty() ? kAddNewPlayerCalled : kUpdatePlayerCalled;
  // Two things have to be over: the sequence with the game server and the reading of the friends
  // answer. No order between them is assumed, so the wait asks for both lines.
  const bool done =
      world.RunUntil([&] { return world.log().Contains(last) && world.log().Contains("Got User Players!"); });
  // A failed ASSERT returns from this helper only, not from the test that called it. That is why
  // the tests wrap SignIn in ASSERT_NO_FATAL_FAILURE, which stops them as well.
  ASSERT_TRUE(done) << "last line: " << (world.log().lines.empty() ? "" : world.log().lines.back().text);
}

// The instance is dereferenced without a check, so call this once the world has started and its
// scene holds the manager.
FacebookManager& Manager(World& world) { return *FacebookManager::instance(world.app()); }
kit::GameStateObject& GameState(World& world) { return *kit::GameStateObject::Instance(world.app()); }

// An empty reference counts as not shown, so a check for "hidden" also passes when the object does
// not exist.
bool Shown(const engine::ObjectRef& object) {
  auto* o = object.get();
  return o && o->activeSelf();
}

std::vector<std::string> Toasts(World& world) {
  std::vector<std::string> out;
  for (const auto& shown : kit::Toast::Shown(world.app())) out.push_back(shown.text);
  return out;
}

// A scene object by its path from a root object ("Canvas/AskLifeButton").
engine::GameObject* Object(World& world, std::string_view path) {
  // The first segment is looked up among the app's objects and the rest below it:
  // "Canvas/GiftsPopup/CollectAll" splits into "Canvas" and "GiftsPopup/CollectAll". Without a
  // slash the whole text names the root. A root that is not found gives null.
  const auto slash = path.find('/');
  auto* root = world.app().Find(path.substr(0, slash));
  if (!root || slash == std::string_view::npos) return root;
  return root->FindPath(path.substr(slash + 1));
}

// The player taps a button: the tap is clicked in the next frame.
void Tap(World& world, std::string_view path) {
  auto* object = Object(world, path);
  // A missing object or button ends the helper and marks the test as failed, but the caller goes
  // on without the tap. Later failures in the same test may just be the result of this one.
  ASSERT_TRUE(object) << path;
  auto* button = object->GetComponent<engine::Button>();
  ASSERT_TRUE(button) << path;
  button->Tap();
  world.Frames(1);
}

// The reward rows shown in the gifts pop-up.
std::vector<OfflineFriendsData*> ShownRows(World& world) {
  std::vector<OfflineFriendsData*> out;
  // A manager without a content object yields an empty list, the same as a pop-up without rows.
  // The loop below also passes over hidden and destroyed children, so a collected row no longer
  // counts even while it is still in the child list.
  auto* content = Manager(world).content.get();
  if (!content) return out;
  for (const auto& child : content->children())
    if (child->activeSelf() && !child->isDestroyed())
      if (auto* row = child->GetComponent<OfflineFriendsData>()) out.push_back(row);
  return out;
}

// A row without a caption object gives a placeholder, so that a comparison fails with readable
// text instead of the test reading through a null pointer.
std::string Caption(const OfflineFriendsData& row) {
  auto* caption = row.userName.get();
  return caption ? caption->text : "<no caption>";
}

std::vector<std::string> GraphPaths(World& world) {
  std::vector<std::string> out;
  for (const auto& call : world.sdk().graphCalls()) out.push_back(call.path);
  return out;
}

// The comparison is exact and includes the query, so a call with the same path but another picture
// size or field list does not count.
bool Called(World& world, const std::string& path) {
  for (const auto& call : world.sdk().graphCalls())
    if (call.path == path) return true;
  return false;
}

// The form of the last "/batch" call; none when there was none.
std::optional<std::string> LastBatch(World& world) {
  // The loop runs on to the end and overwrites earlier finds, which leaves the latest batch. The
  // empty optional lets a wait tell "no batch yet" from a batch that is the empty list "[]".
  std::optional<std::string> out;
  for (const auto& call : world.sdk().graphCalls())
    if (call.path == "/batch" && call.method == fb::HttpMethod::POST) out = call.form.at("batch");
  return out;
}

// The exact body the game server should get for a life request by Ann. REQDATA is JSON text inside
// a JSON string, hence the kept backslashes. For request 5 to "202,303" it reads
// {"FBID":"101","REQID":"5","TOID":"202,303","REQDATA":"{\"life\":0}","FLAG":0}.
std::string LifeRecord(const std::string& requestId, const std::string& to) {
  return R"({"FBID":"101","REQID":")" + requestId + R"(","TOID":")" + to + R"(","REQDATA":"{\"life\":0}","FLAG":0})";
}

// The level matters as well as the text: a line with the same prefix logged as an error or as
// plain information is not counted.
std::size_t WarningsStartingWith(World& world, std::string_view prefix) {
  std::size_t count = 0;
  for (const auto& line : test::LinesStartingWith(world.log(), prefix))
    if (line.level == engine::LogLevel::Warning) ++count;
  return count;
}

// ---- asking friends for a life --------------------------------------------------------------

TEST(AskForLife, OneRecordForAllChosenFriendsWithThePayloadOfConstruction) {
  World world;
  AddAnnsFriends(world);
  ASSERT_NO_FATAL_FAILURE(SignIn(world, kAnnAndBob));
  world.server.Reply(kAddRequestPath, 200, "Success");
  kit::LevelController::score(world.app()) = 1250;  // the payload keeps the score held at construction
  // The outcome is scripted before the tap, so it is ready when the dialog opens. The tests below
  // also do it the other way round, with the dialog open first.
  world.sdk().ScriptAppRequest(fb::AppRequestOutcome::Send({"202", "303", "404"}));
  Tap(world, "Canvas/AskLifeButton");

  ASSERT_EQ(world.sdk().appRequestDialogs().size(), 1u);
  const auto& dialog = world.sdk().appRequestDialogs()[0];
  EXPECT_EQ(dialog.message, "Ask for A Life");
  EXPECT_EQ(dialog.title, "Life");
  // No recipients are preset; the filter limits whom the dialog offers and the player picks there.
  // The ids 202, 303 and 404 therefore come from the scripted outcome and not from the manager.
  EXPECT_FALSE(dialog.to.has_value());
  EXPECT_EQ(dialog.filters, std::vector<std::string>{"app_users"});
  EXPECT_TRUE(dialog.excludeIds.empty());
  EXPECT_FALSE(dialog.maxRecipients.has_value());
  // Still 0 although the score was set to 1250 before the tap, which shows that the payload is not
  // built anew when the dialog opens.
  EXPECT_EQ(dialog.data, "{\"challenge_score\":0}");

  ASSERT_TRUE(world.RunUntil([&] { return !world.server.Requests(kAddRequestPath).empty(); }));
  // The simulated Facebook holds one entry per recipient, three here, while the game server gets a
  // single record that joins the three ids with commas. The first entry's id is the one expected
  // in that record.
  ASSERT_EQ(world.facebook().appRequests().size(), 3u);
  const std::string requestId = world.facebook().appRequests()[0].requestId;
  const auto records = world.server.Requests(kAddRequestPath);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].body, LifeRecord(requestId, "202,303,404"));
  EXPECT_TRUE(world.log().Contains("ID::" + requestId));
  EXPECT_TRUE(world.log().Contains("to: 202,303,404"));
  EXPECT_TRUE(Toasts(world).empty());
}

TEST(AskForLife, ResultsWithoutARequestMakeNoRecord) {
  struct Case {
    const char* name;
    std::optional<fb::AppRequestOutcome> outcome;  // none: sent, then Ann logs out before the result
    std::vector<std::string> lines;
    std::vector<std::string> toasts;
  };
  // A cancelled dialog still runs through the result callback, so its id and recipient lines are
  // logged with nothing after the label. A failed one logs the error and its raw result, and a
  // log-out in between leads to a toast and no expected log lines.
  const Case cases[] = {
      {"cancelled",
       fb::AppRequestOutcome::Cancel(),
       {"ID::", "CreateFBLifeCallback", "{\"cancelled\":true}", "to: "},
       {}},
      {"failed",
       fb::AppRequestOutcome::Fail("Dialog broke"),
       {"Error during object create call! Dialog broke", "result : {\"error\":\"Dialog broke\"}"},
       {}},
      {"logged out meanwhile", std::nullopt, {}, {"Please Login First."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    AddAnnsFriends(world);
    ASSERT_NO_FATAL_FAILURE(SignIn(world, kAnnAndBob));
    auto& m = Manager(world);
    m.CreateLifeObject();
    // With no outcome in the case, a request to Bob is sent after all, so that there is a real
    // result for the log-out to overtake.
    world.sdk().ScriptAppRequest(c.outcome.value_or(fb::AppRequestOutcome::Send({"202"})));
    // The log-out has to come before the frames run, since the result reaches the manager in one
    // of them. After the frames Ann would still have been logged in when it arrived.
    if (!c.outcome) world.sdk().LogOut();
    world.log().lines.clear();
    world.Frames(3);
    for (const auto& line : c.lines) EXPECT_TRUE(world.log().Contains(line)) << line;
    EXPECT_EQ(Toasts(world), c.toasts);
    EXPECT_FALSE(world.log().Contains(kAddRequestCalled));
    // Nothing may be put aside for later either. This preference is where a result that arrives
    // offline is held, as the next test shows.
    EXPECT_FALSE(world.app().prefs().HasKey("pendingAppRequests"));
  }
}

TEST(AskForLife, ResultWhileOfflineIsHeldAndRecordedOnceOnline) {
  World world;
  AddAnnsFriends(world);
  ASSERT_NO_FATAL_FAILURE(SignIn(world, kAnnAndBob));
  world.server.Reply(kAddRequestPath, 200, "Success");
  auto& app = world.app();
  Manager(world).CreateLifeObject();
  world.sdk().ScriptAppRequest(fb::AppRequestOutcome::Send({"202", "303"}));
  // The dialog was opened while online; the connection is taken away before the frames that
  // deliver the result. The request thus exists on Facebook while the game server cannot be told
  // of it yet.
  app.SetInternetReachability(engine::NetworkReachability::NotReachable);
  world.Frames(3);

  EXPECT_EQ(Toasts(world), std::vector<std::string>{"Please Connect to Internet."});
  EXPECT_FALSE(world.log().Contains(kAddRequestCalled));
  EXPECT_TRUE(world.server.Requests(kAddRequestPath).empty());
  const std::string requestId = world.facebook().appRequests().at(0).requestId;
  // The stored text is searched for the request id only, which leaves the format of the held
  // entries free to change.
  EXPECT_NE(app.prefs().GetString("pendingAppRequests").find(requestId), std::string::npos);

  // Becoming reachable again is the whole trigger: the test neither repeats the request nor calls
  // the manager. A mobile data connection is enough.
  app.SetInternetReachability(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
  ASSERT_TRUE(world.RunUntil([&] { return !world.server.Requests(kAddRequestPath).empty(); }));
  EXPECT_EQ(world.server.Requests(kAddRequestPath).at(0).body, LifeRecord(requestId, "202,303"));
}

// ---- asking friends for gems ----------------------------------------------------------------

TEST(AskForGems, EachInvitedFriendGetsAMarkAndNothingReachesTheServer) {
  struct Case {
    const char* name;
    fb::AppRequestOutcome outcome;
    int marks;  // the marks of 505 and 606 afterwards
    bool wentWrong;
  };
  // Cancelling and getting no result both log the general complaint, while a failure does not. In
  // those three cases the marks stay at 0; a sent request sets both friends to 1.
  const Case cases[] = {
      {"sent to two", fb::AppRequestOutcome::Send({"505", "606"}), 1, false},
      {"cancelled", fb::AppRequestOutcome::Cancel(), 0, true},
      {"failed", fb::AppRequestOutcome::Fail("Dialog broke"), 0, false},
      {"no result", fb::AppRequestOutcome::NoResult(), 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    AddAnnsFriends(world);
    ASSERT_NO_FATAL_FAILURE(SignIn(world, kAnnAndBob));
    world.sdk().ScriptAppRequest(c.outcome);
    world.log().lines.clear();
    Tap(world, "Canvas/AskGemsButton");
    world.Frames(3);

    ASSERT_EQ(world.sdk().appRequestDialogs().size(), 1u);
    const auto& dialog = world.sdk().appRequestDialogs()[0];
    EXPECT_EQ(dialog.message, "Ask for A Gem");
    EXPECT_EQ(dialog.title, "Gems");
    EXPECT_EQ(dialog.filters, std::vector<std::string>{"app_non_users"});
    EXPECT_EQ(dialog.data, "{\"challenge_score\":0}");
    // A mark that was never set reads as 0, so the same check covers the cases in which no friend
    // was invited.
    EXPECT_EQ(world.app().prefs().GetInt("505"), c.marks);
    EXPECT_EQ(world.app().prefs().GetInt("606"), c.marks);
    EXPECT_EQ(world.log().Contains("Somethig Went Wrong"), c.wentWrong);
    if (c.marks) {
      EXPECT_TRUE(world.log().Contains("To 505,606"));
      EXPECT_TRUE(world.log().Contains("505 : 1"));
      EXPECT_TRUE(world.log().Contains("606 : 1"));
    }
    EXPECT_FALSE(world.log().Contains(kAddRequestCalled));
  }
}

TEST(AskForGems, OnlyIdsBecomeInviteMarksAndACollectedMarkIsPendingAgain) {
  World world;
  AddAnnsFriends(world);
  ASSERT_NO_FATAL_FAILURE(SignIn(world, kAnnAndBob));
  auto& prefs = world.app().prefs();
  auto& m = Manager(world);
  prefs.SetInt("606", 2);  // invited before, reward collected
  const auto gems = prefs.GetInt("Gems");
  // Values on both sides of the length limit: an id of 64 characters is still accepted as a mark,
  // one of 65 is not.
  const std::string longest(64, '7'), tooLong(65, '8');
  auto result = std::make_shared<fb::AppRequestResult>();
  result->rawResult = boost::json::serialize(boost::json::object{
      {"request", "1"},
      {"to", "505,Gems,fbID,Score1,303_level_count,a/b,,x y,../1," + longest + "," + tooLong + ",606"}});
  world.log().lines.clear();
  // The callback is called directly with a made-up result, so the recipient list can hold texts
  // that the simulated dialog would not be asked to send. No frame is needed before the checks.
  m.CreateFBGemCallback(result);

  EXPECT_EQ(prefs.GetInt("505"), 1);
  EXPECT_EQ(prefs.GetInt("606"), 1);
  EXPECT_EQ(prefs.GetInt(longest), 1);
  EXPECT_FALSE(prefs.HasKey(tooLong));
  // Invite marks share the preference store with the game's own values. Had "Gems", "fbID" or
  // "Score1" been taken for friends, the mark would have overwritten the player's gems, id or best
  // score.
  EXPECT_EQ(prefs.GetInt("Gems"), gems);
  EXPECT_EQ(prefs.GetString("fbID"), "101");
  EXPECT_EQ(prefs.GetInt("Score1"), 120);
  EXPECT_FALSE(prefs.HasKey("303_level_count"));
  EXPECT_FALSE(prefs.HasKey("a/b"));
  EXPECT_FALSE(prefs.HasKey(""));
  // The list has twelve entries. Three become marks: 505, the 64-character id and 606. The other
  // nine, among them the empty one between two commas and the 65-character one, give one warning
  // apiece.
  EXPECT_EQ(WarningsStartingWith(world, "Invite mark skipped: "), 9u);
  EXPECT_FALSE(world.log().Contains("Somethig Went Wrong"));
}

// ---- asking before the log-in ----------------------------------------------------------------

TEST(AskBeforeLogin, TheDialogOpensOnceTheLogInSignsInAndIsForgottenOtherwise) {
  struct Case {
    const char* name;
    const char* button;
    fb::LoginOutcome outcome;
    const char* dialogTitle;  // null: no dialog
  };
  const Case cases[] = {
      {"life, accepted", "Canvas/AskLifeButton", fb::LoginOutcome::AcceptAs("101"), "Life"},
      {"gems, accepted", "Canvas/AskGemsButton", fb::LoginOutcome::AcceptAs("101"), "Gems"},
      {"life, cancelled", "Canvas/AskLifeButton", fb::LoginOutcome::Cancel(), nullptr},
      {"gems, failed", "Canvas/AskGemsButton", fb::LoginOutcome::Fail("No network"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    AddAnnsFriends(world);
    world.server.Reply(kFetchPath, 200, "");
    // Started without the signed-in options, so the tap below meets a player who is not logged in
    // and has to open the log-in dialog first.
    world.Start();
    world.Frames(2);
    Tap(world, c.button);
    ASSERT_EQ(world.sdk().loginDialogs().size(), 1u);
    EXPECT_TRUE(world.sdk().appRequestDialogs().empty());
    world.sdk().ScriptLogin(c.outcome);
    world.Frames(2);

    if (c.dialogTitle) {
      ASSERT_EQ(world.sdk().appRequestDialogs().size(), 1u);
      EXPECT_EQ(world.sdk().appRequestDialogs()[0].title, c.dialogTitle);
      // The log-in begun by the tap also has to start the usual sign-in sequence, not just open
      // the dialog that was waiting for it.
      EXPECT_TRUE(world.log().Contains("<color=green> GetPlayerAllData : is called  </color>"));
      continue;
    }
    EXPECT_TRUE(world.sdk().appRequestDialogs().empty());
    // Forgotten: a later log-in of its own opens nothing.
    world.sdk().ScriptLogin(fb::LoginOutcome::AcceptAs("101"));
    // The accepting outcome was scripted just before, so this log-in succeeds. The check that Ann
    // is logged in matters: without it, a log-in that never happened would also explain the
    // missing dialog.
    Manager(world).CallFBLogin();
    world.Frames(3);
    EXPECT_TRUE(world.sdk().IsLoggedIn());
    EXPECT_TRUE(world.sdk().appRequestDialogs().empty());
  }
}

// ---- the player's received requests ---------------------------------------------------------

TEST(ReceivedRequests, TheIdListGoesToBothReadsAndAnswersOfOtherShapesSendNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> raw;  // none: the Graph API reports an error
    const char* body;                // the body of both reads; null: nothing sent
    bool exception;
  };
  // Each id is cut at its underscore, so "111_9001" becomes 111; the ids are then put in single
  // quotes and joined by commas. The space after the closing brace belongs to the expected body.
  // An empty list is no error but sends nothing, whereas a missing list or an unusable id logs the
  // exception.
  const Case cases[] = {
      {"two requests", R"({"apprequests":{"data":[{"id":"111_9001"},{"id":"222_9001"}]},"id":"101"})",
       "{\"REQID\":\"'111','222'\",\"FBID\":\"101\"} ", false},
      {"no requests", R"({"id":"101"})", nullptr, true},
      {"an id without _", R"({"apprequests":{"data":[{"id":"111"}]},"id":"101"})", nullptr, true},
      {"an id that is no text", R"({"apprequests":{"data":[{"id":111}]},"id":"101"})", nullptr, true},
      {"not JSON", "<html>", nullptr, true},
      {"empty list", R"({"apprequests":{"data":[]},"id":"101"})", nullptr, false},
      {"Graph error", std::nullopt, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    AddAnnsFriends(world);
    ASSERT_NO_FATAL_FAILURE(SignIn(world, ""));  // a new player: the flag stays lowered
    world.server.Reply(kRequestsPath, 200, "[]");
    world.server.Reply(kAnsweredPath, 200, "[]");
    auto& m = Manager(world);
    // The marker is switched on first, because only then do the checks below mean something: it
    // must go out when requests were read and stay on when nothing was sent.
    if (auto* marker = GameState(world).requestsMarker.get()) marker->SetActive(true);
    world.sdk().ScriptGraph(c.raw ? fb::GraphScript::Raw(kOwnRequests, *c.raw)
                                  : fb::GraphScript::Error(kOwnRequests, "(#100) Unknown fields"));
    world.log().lines.clear();
    m.GetAppRequests();
    world.Frames(2);

    EXPECT_TRUE(world.log().Contains("App request Call Back"));
    const auto failures = test::LinesStartingWith(world.log(), kNoRequests);
    // An ASSERT, because the level of the first failure is read next and that needs the list to
    // hold one.
    ASSERT_EQ(failures.size(), c.exception ? 1u : 0u);
    if (c.exception) {
      EXPECT_EQ(failures[0].level, engine::LogLevel::Error);
    }
    if (!c.body) {
      EXPECT_FALSE(test::AnyLineContains(world.log(), "GetApprequest: is called"));
      EXPECT_FALSE(test::AnyLineContains(world.log(), "GetAcceptedAppRequest: is called"));
      EXPECT_TRUE(Shown(GameState(world).requestsMarker));
      continue;
    }
    EXPECT_TRUE(world.log().Contains("idss: 111_9001"));
    EXPECT_TRUE(world.log().Contains("idss: 222_9001"));
    EXPECT_FALSE(Shown(GameState(world).requestsMarker));
    // Both reads, and the answered ids ([] here) removed from Facebook in one batch.
    // The two reads travel side by side: wait for both, not only for the one that ends in the batch.
    ASSERT_TRUE(
        world.RunUntil([&] { return LastBatch(world).has_value() && !world.server.Requests(kRequestsPath).empty(); }));
    ASSERT_EQ(world.server.Requests(kRequestsPath).size(), 1u);
    EXPECT_EQ(world.server.Requests(kRequestsPath)[0].body, c.body);
    ASSERT_EQ(world.server.Requests(kAnsweredPath).size(), 1u);
    EXPECT_EQ(world.server.Requests(kAnsweredPath)[0].body, c.body);
    // No answered ids still lead to a batch call, with an empty list. The wait above relies on it
    // as the sign that the second read has been handled.
    EXPECT_EQ(*LastBatch(world), "[]");
  }
}

// ---- the friends' received requests ---------------------------------------------------------

TEST(FriendsRequests, TheRequestToFriendMapIsOneJsonObjectInAnswerOrder) {
  struct Case {
    const char* name;
    const char* raw;
    const char* body;  // null: nothing sent
    bool exception;
  };
  // The part of a request id before the underscore becomes the key and the friend's id the value.
  // Requests 116_202 and 116_303 share the key 116, and the first friend, 202, is kept. The case
  // with quotes needs real JSON escaping: pasted together as text, its one member would turn into
  // more.
  const Case cases[] = {
      {"two friends, one request each",
       R"({"friends":{"data":[{"apprequests":{"data":[{"id":"111_202"}]},"id":"202"},)"
       R"({"apprequests":{"data":[{"id":"112_303"}]},"id":"303"}]},"id":"101"})",
       R"({"111":"202","112":"303"})", false},
      {"a friend without requests first",
       R"({"friends":{"data":[{"id":"202"},{"apprequests":{"data":[{"id":"113_303"},{"id":"114_303"}]},"id":"303"},)"
       R"({"apprequests":{"data":[{"id":"115_404"}]},"id":"404"}]}})",
       R"({"113":"303","114":"303","115":"404"})", false},
      {"one request to two friends",
       R"({"friends":{"data":[{"apprequests":{"data":[{"id":"116_202"}]},"id":"202"},)"
       R"({"apprequests":{"data":[{"id":"116_303"}]},"id":"303"}]}})",
       R"({"116":"202"})", false},
      {"ids with quotes and commas stay one member",
       R"({"friends":{"data":[{"apprequests":{"data":[{"id":"1\",\"2_x"}]},"id":"9\"9"}]}})", R"({"1\",\"2":"9\"9"})",
       false},
      {"no requests at all", R"({"friends":{"data":[{"id":"202"},{"id":"303"}]}})", nullptr, false},
      {"no friends", R"({"id":"101"})", nullptr, true},
      {"a friend without an id", R"({"friends":{"data":[{"apprequests":{"data":[{"id":"1_2"}]}}]}})", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    AddAnnsFriends(world);
    // A new player here too: with the app-launch flag raised, the look-up would log the requests
    // but send nothing to the game server.
    ASSERT_NO_FATAL_FAILURE(SignIn(world, ""));
    world.server.Reply(kGiftsPath, 200, "[]");
    world.sdk().ScriptGraph(fb::GraphScript::Raw(kFriendsRequests, c.raw));
    world.log().lines.clear();
    Manager(world).GetFriendsAppRequests();
    world.Frames(2);

    EXPECT_TRUE(world.log().Contains("<color=green>GetFriendsAppRequests</color>"));
    EXPECT_EQ(test::LinesStartingWith(world.log(), kNoRequests).size(), c.exception ? 1u : 0u);
    if (!c.body) {
      EXPECT_FALSE(test::AnyLineContains(world.log(), "GetFriendsApprequest: is called"));
      continue;
    }
    ASSERT_TRUE(world.RunUntil([&] { return !world.server.Requests(kGiftsPath).empty(); }));
    EXPECT_EQ(world.server.Requests(kGiftsPath)[0].body, c.body);
  }
}

// ---- the app-launch flag ------------------------------------------------------------------------

TEST(AppLaunchFlag, TheSignInsLookUpsSendNothingUntilTheRequestsPopUpOpens) {
  World world;
  AddAnnsFriends(world);
  // Bob asked Ann for a life; Ann asked Cat.
  const std::string toAnn = world.facebook().SendAppRequest("202", {"101"}, "Ask for A Life", "{}", "Life");
  // This request is found through Cat, as one of the requests received by Ann's friends. It feeds
  // the friends' map, while Bob's request feeds Ann's own inbox.
  const std::string toCat = world.facebook().SendAppRequest("101", {"303"}, "Ask for A Life", "{}", "Life");
  ASSERT_NO_FATAL_FAILURE(SignIn(world, kAnnAndBob));
  // Facebook lists a received request as its id, an underscore and the receiver, so Bob's request
  // to Ann ends in "_101". The line proves that the look-up did read it, so the missing server
  // calls below are due to the flag.
  ASSERT_TRUE(world.RunUntil([&] { return world.log().Contains("idss: " + toAnn + "_101"); }));
  world.Frames(3);
  EXPECT_TRUE(GameState(world).appLaunch);
  EXPECT_TRUE(world.log().Contains("RequestsMarker")) << "the marker's name";
  EXPECT_TRUE(world.log().Contains("<color=green>GetFriendsAppRequests</color>"));
  EXPECT_FALSE(test::AnyLineContains(world.log(), "GetApprequest: is called"));
  EXPECT_FALSE(test::AnyLineContains(world.log(), "GetFriendsApprequest: is called"));

  // Opening the requests pop-up lowers the flag and loads the inbox; the server reports Bob's
  // request answered, so it is removed from Facebook.
  world.server.Reply(kRequestsPath, 200, "[]");
  // The server names the request without the "_101" ending, and the batch expected further down
  // deletes it under that same short id.
  world.server.Reply(kAnsweredPath, 200, R"([{"req_id":")" + toAnn + R"("}])");
  world.server.Reply(kGiftsPath, 200, "[]");
  Tap(world, "Canvas/RequestsButton");
  EXPECT_FALSE(GameState(world).appLaunch);
  EXPECT_TRUE(Shown(Manager(world).apprequestPopup));
  // Three results are awaited together because they arrive independently: both reads at the game
  // server and the removal of Bob's request, which itself follows the answer to a third read.
  ASSERT_TRUE(world.RunUntil([&] {
    return !world.server.Requests(kRequestsPath).empty() && !world.server.Requests(kGiftsPath).empty() &&
           world.facebook().RequestsTo("101").empty();
  }));
  const std::string ids = "{\"REQID\":\"'" + toAnn + "'\",\"FBID\":\"101\"} ";
  EXPECT_EQ(world.server.Requests(kRequestsPath)[0].body, ids);
  EXPECT_EQ(world.server.Requests(kAnsweredPath).at(0).body, ids);
  EXPECT_EQ(world.server.Requests(kGiftsPath)[0].body, "{\"" + toCat + "\":\"303\"}");
  EXPECT_EQ(LastBatch(world), "[{\"method\":\"DELETE\",\"relative_url\":\"" + toAnn + "\"}]");
  // The result line of the batch may be logged later than the removal seen above, so it gets a
  // wait of its own.
  ASSERT_TRUE(world.RunUntil([&] { return !test::LinesStartingWith(world.log(), "<color=pink>").empty(); }));
  EXPECT_EQ(world.facebook().RequestsTo("303").size(), 1u) << "Cat's request is not Ann's to remove";
}

// ---- removing requests from Facebook --------------------------------------------------------

TEST(DeleteRequests, IdsArePathSegmentsOfTheirOwn) {
  World world;
  AddAnnsFriends(world);
  // Two requests from different friends, so that deleting the first can be told apart from
  // deleting everything Ann received.
  const std::string first = world.facebook().SendAppRequest("202", {"101"}, "Ask for A Life", "{}", "Life");
  const std::string second = world.facebook().SendAppRequest("303", {"101"}, "Ask for A Life", "{}", "Life");
  ASSERT_NO_FATAL_FAILURE(SignIn(world, kAnnAndBob));
  auto& m = Manager(world);
  world.log().lines.clear();

  // An ordinary id, encoded, still names the request.
  m.DeleteAppRequest(first + "_101");
  // An id cannot reach another path or query.
  m.DeleteAppRequest("1/../me?fields=email");
  world.Frames(2);
  const auto paths = GraphPaths(world);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/" + first + "_101"), paths.end());
  // Slashes, dots, the question mark and the equals sign are all percent-encoded: "/../" turns
  // into "%2F%2E%2E%2F". The whole text stays one segment that names no request, and this call
  // accounts for the one error line below.
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/1%2F%2E%2E%2Fme%3Ffields%3Demail"), paths.end());
  ASSERT_EQ(world.facebook().RequestsTo("101").size(), 1u);
  EXPECT_EQ(world.facebook().RequestsTo("101")[0].requestId, second);
  EXPECT_EQ(test::LinesStartingWith(world.log(), "DeleteAppRequest Error: ").size(), 1u);
  EXPECT_EQ(test::LinesStartingWith(world.log(), "DeleteAppRequest RawResult: ").size(), 1u);

  // The batch encodes ids in the same way, "2?x=y" becoming "2%3Fx%3Dy". An entry that names no
  // request does not keep the other one from being removed.
  m.BatchDeleteAppRequest({second, "2?x=y"});
  world.Frames(2);
  EXPECT_EQ(LastBatch(world), "[{\"method\":\"DELETE\",\"relative_url\":\"" + second +
                                  "\"},{\"method\":\"DELETE\",\"relative_url\":\"2%3Fx%3Dy\"}]");
  EXPECT_TRUE(world.facebook().RequestsTo("101").empty());
  EXPECT_EQ(test::LinesStartingWith(world.log(), "<color=pink>DeleteAppRequest Result: ").size(), 1u);
}

// ---- invite rewards -------------------------------------------------------------------------

TEST(InviteRewards, AMarkedFriendInTheListGetsOneRowThatCollectsOnce) {
  World world;
  AddAnnsFriends(world);
  // Bob's record gets no picture from the friends list, so his row asks the Graph API for one.
  world.pictures.Reply("/202/picture", 404, "no picture", "text/plain");
  auto options = test::DeviceOptions::LoggedInAs("101");
  // The mark is written while the device is being prepared, before the app starts, so the check
  // made during sign-in already finds it.
  options.prefs = [](engine::Preferences& prefs) { prefs.SetInt("202", 1); };
  ASSERT_NO_FATAL_FAILURE(SignIn(world, kAnnAndBob, options));
  auto& m = Manager(world);
  // The friends answer at sign-in found the mark (before the server's records named Bob).
  ASSERT_EQ(ShownRows(world).size(), 1u);
  EXPECT_EQ(ShownRows(world)[0]->fbid, "202");
  // Opening the requests pop-up checks again, now with Bob in the friends list.
  world.server.Reply(kRequestsPath, 200, "[]");
  world.server.Reply(kGiftsPath, 200, "[]");
  Tap(world, "Canvas/RequestsButton");
  // The wait asks for exactly one row, so the second check may not leave another beside the first.
  // It also waits for the friend's data and the picture, which arrive later than the row.
  ASSERT_TRUE(world.RunUntil([&] {
    auto rows = ShownRows(world);
    return rows.size() == 1 && rows[0]->fd && rows[0]->dp && rows[0]->dp->sprite;
  }));
  // The row is fetched anew after the wait, since the pop-up was filled again in the meantime. The
  // pointer is not used after the Collect tap, which takes the row away.
  auto* row = ShownRows(world)[0];
  EXPECT_EQ(row->fbid, "202");
  ASSERT_TRUE(row->fd);
  EXPECT_EQ(row->fd->userName, "Bob");
  EXPECT_EQ(Caption(*row), "Bob  Sent You 10 Gems!");
  EXPECT_TRUE(Called(world, "202/picture?type=square&height=128&width=128"));
  EXPECT_EQ(row->dp->sprite->rect, (engine::Rect{0, 0, 128, 128}));
  // The pivot is given in pixels and not as a fraction: half of 128 is 64 on both axes.
  EXPECT_EQ(row->dp->sprite->pivot, (engine::Vector2{64, 64}));
  EXPECT_TRUE(m.IsRewardFound);
  EXPECT_TRUE(Shown(m.giftsPopup));
  EXPECT_TRUE(world.log().Contains("Showing Rewards"));

  auto& app = world.app();
  const auto gems = kit::GameStateObject::gems(app);
  Tap(world, "Canvas/GiftsPopup/Content/RewardRow/Collect");
  // A mark goes from 1, invited, to 2, collected. The value 2 is what keeps the check further down
  // from offering the same reward again.
  EXPECT_EQ(app.prefs().GetInt("202"), 2);
  EXPECT_EQ(kit::GameStateObject::gems(app), gems + 10);
  // The gems are compared in the running game and in the preferences, so a reward that was shown
  // but not saved would fail here.
  EXPECT_EQ(app.prefs().GetInt("Gems"), gems + 10);
  EXPECT_TRUE(ShownRows(world).empty());

  world.log().lines.clear();
  m.CheckForReward();
  world.Frames(1);
  EXPECT_TRUE(ShownRows(world).empty());
  EXPECT_TRUE(world.log().Contains("No Reward For User"));
  EXPECT_FALSE(Shown(m.giftsPopup));
  EXPECT_FALSE(Shown(GameState(world).requestsMarker));
  EXPECT_EQ(kit::GameStateObject::gems(app), gems + 10);
}

TEST(InviteRewards, AFriendNotInTheListShowsTheRewardThenTheFirstName) {
  World world;
  AddAnnsFriends(world);
  ASSERT_NO_FATAL_FAILURE(SignIn(world, kAnnAndBob));
  world.app().prefs().SetInt("303", 1);  // Cat has no record on the game server
  Manager(world).CheckForReward();
  // The frames are counted out singly on purpose. After the first, the row exists and shows the
  // text without a name; running two at once would skip that state.
  world.Frames(1);  // the row starts
  auto rows = ShownRows(world);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0]->fd);
  EXPECT_EQ(Caption(*rows[0]), "Sent You 10 Gems!");
  world.Frames(1);  // the first name arrives
  EXPECT_EQ(Caption(*rows[0]), "Cat  Sent You 10 Gems!");
  EXPECT_TRUE(Called(world, "303?fields=first_name"));
  EXPECT_TRUE(Called(world, "303/picture?type=square&height=128&width=128"));
}

TEST(InviteRewards, CollectAllCollectsEveryShownRowOnce) {
  World world;
  AddAnnsFriends(world);
  ASSERT_NO_FATAL_FAILURE(SignIn(world, kAnnAndBob));
  auto& app = world.app();
  // The "friends" preference as the friends answer stores it, with a fourth friend never invited.
  app.prefs().SetString("friends", R"([{"id":"202"},{"id":"303"},{"id":"404"},{"id":"505"}])");
  for (const char* id : {"202", "303", "404"}) app.prefs().SetInt(id, 1);
  Manager(world).CheckForReward();
  world.Frames(2);
  ASSERT_EQ(ShownRows(world).size(), 3u);

  const auto gems = kit::GameStateObject::gems(app);
  Tap(world, "Canvas/GiftsPopup/CollectAll");
  // Three rows at 10 gems make 30. The second tap further down finds no rows, so the total stays
  // at 30 above the start.
  EXPECT_EQ(kit::GameStateObject::gems(app), gems + 30);
  for (const char* id : {"202", "303", "404"}) EXPECT_EQ(app.prefs().GetInt(id), 2) << id;
  EXPECT_EQ(app.prefs().GetInt("505"), 0);
  EXPECT_TRUE(ShownRows(world).empty());
  Tap(world, "Canvas/GiftsPopup/CollectAll");
  EXPECT_EQ(kit::GameStateObject::gems(app), gems + 30);
}

TEST(InviteRewards, AFriendsPreferenceThatIsEmptyOrUnreadableShowsNoReward) {
  struct Case {
    const char* name;
    const char* friends;
    const char* line;
    bool popupAfter;  // the gifts pop-up and the marker afterwards
  };
  // An empty preference means there are no friends to reward, so the pop-up and the marker are
  // cleared. Unreadable text logs an exception and leaves both as they were.
  const Case cases[] = {
      {"empty", "", "F is Empty No Reward For User", false},
      {"not an array", R"({"id":"202"})", "Exception:the \"friends\" preference is not a JSON array", true},
      {"not objects", R"(["202"])", "Exception:a friend that is not a JSON object: \"202\"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    AddAnnsFriends(world);
    ASSERT_NO_FATAL_FAILURE(SignIn(world, kAnnAndBob));
    auto& m = Manager(world);
    // All three are switched on beforehand, since a fresh world could not show the difference
    // between being cleared and never having been set.
    m.IsRewardFound = true;
    m.giftsPopup->SetActive(true);
    GameState(world).requestsMarker->SetActive(true);
    world.app().prefs().SetString("friends", c.friends);
    m.CheckForReward();
    EXPECT_TRUE(world.log().Contains(c.line));
    EXPECT_EQ(m.IsRewardFound, c.popupAfter);
    EXPECT_EQ(Shown(m.giftsPopup), c.popupAfter);
    EXPECT_EQ(Shown(GameState(world).requestsMarker), c.popupAfter);
  }
}

TEST(InviteRewards, RowPicturesFitTheTextureAndRowPathsKeepTheIdOneSegment) {
  World world;
  AddAnnsFriends(world);
  ASSERT_NO_FATAL_FAILURE(SignIn(world, kAnnAndBob));
  auto& m = Manager(world);
  // ShowReward is called directly and so bypasses the marks and the friends list, which lets an id
  // through that contains a slash and a question mark.
  m.ShowReward({"1/2?x"});
  world.Frames(3);
  auto rows = ShownRows(world);
  ASSERT_EQ(rows.size(), 1u);
  auto& row = *rows[0];
  // Only the id is encoded, "1/2?x" becoming "1%2F2%3Fx". The slash and the question mark that the
  // row adds itself stay as they are.
  EXPECT_TRUE(Called(world, "1%2F2%3Fx/picture?type=square&height=128&width=128"));
  EXPECT_TRUE(Called(world, "1%2F2%3Fx?fields=first_name"));
  EXPECT_EQ(Caption(row), "Sent You 10 Gems!") << "the name look-up failed";
  EXPECT_FALSE(row.dp->sprite);

  struct Case {
    int width, height;
    engine::Rect rect;
  };
  // Each side of the picture is limited to 128 on its own and a smaller one is not stretched. A
  // texture of 200 by 60 gives a rect of 128 by 60 with its pivot at 64, 30; one of 8 by 8 keeps
  // its size.
  for (const Case& c : {Case{8, 8, {0, 0, 8, 8}}, Case{200, 60, {0, 0, 128, 60}}, Case{128, 300, {0, 0, 128, 128}}}) {
    auto texture = std::make_shared<engine::Texture2D>();
    texture->width = c.width;
    texture->height = c.height;
    // Four bytes for each pixel, 48000 for 200 by 60. The cast comes first so that the product is
    // worked out in size_t and not in int.
    texture->rgba.assign(static_cast<std::size_t>(c.width) * c.height * 4, 255);
    auto result = std::make_shared<fb::GraphResult>();
    result->texture = texture;
    row.DisplayPhoto(result);
    ASSERT_TRUE(row.dp->sprite);
    EXPECT_EQ(row.dp->sprite->rect, c.rect);
    EXPECT_EQ(row.dp->sprite->pivot, (engine::Vector2{c.rect.width / 2, c.rect.height / 2}));
  }
  // An error or a missing picture leaves the picture as it was.
  const auto before = row.dp->sprite;
  auto failed = std::make_shared<fb::GraphResult>();
  failed->error = "(#100) no picture";
  row.DisplayPhoto(failed);
  row.DisplayPhoto(nullptr);
  EXPECT_EQ(row.dp->sprite, before);
}

}  // namespace
}  // namespace nectar
