// The app links that opened the game, sharing, and the profile pictures of the player and the
// friends, on the simulated Facebook (pictures from the World's loopback picture host) and a
// loopback game server.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Widgets.h"
#include "platform/kit/GameStateObject.h"
#include "platform/kit/LeaderboardDisplay.h"
#include "platform/kit/LevelController.h"
#include "platform/kit/NetworkFacade.h"
#include "server/GetDataHelper.h"
#include "social/FacebookManager.h"
#include "support/LogLines.h"
#include "support/Pictures.h"
#include "support/World.h"

namespace nectar {
namespace {

using test::World;
using namespace std::chrono_literals;

// World::Path builds these strings once, and the tests use the same constant both to script a
// reply and to count the requests that came in, so a scripted path and a checked path cannot drift
// apart.
const std::string kFetchPath = World::Path("/getplayeralldata");
const std::string kSingleReadPath = World::Path("/getapprequest");
const std::string kLogPath = World::Path("/log");
// Searched for in the log as literal text, the two spaces before the closing tag included. SignIn
// treats this line as the end of the sign-in sequence, so a change of its wording in the game
// makes every test that waits for it fail.
constexpr const char* kUpdatePlayerCalled = "<color=green> UpdatePlayer: is called  </color>";
constexpr const char* kSingleReadCalled = "<color=green> Single GetApprequest: is called  </color>";
// The key under which a scripted Graph answer is matched to the profile picture look-up. Ann's id
// is part of it, so it fits only a world where 101 is the player.
constexpr const char* kPictureLookup = "/101/picture?g&width=128&height=128&redirect=false";

// The server's records of Ann (101) and her friend Bob (202), both with a score on level 1.
const char* kAnnAndBob =
    R"([{"fb_id":"101","name":"Ann","score_data":{"1":"120"},"level_stars":{"1":3},"boosts":{"Lifes":4,"Gems":55}},)"
    R"({"fb_id":"202","name":"Bob","score_data":{"1":90}}])";

// The ids must equal the fb_id values in kAnnAndBob: the simulated Facebook and the scripted
// server then speak of the same two players.
void AddAnnAndBob(World& world) {
  world.AddUser("101", "Ann");
  world.AddUser("202", "Bob");
  world.facebook().MakeFriends("101", "202");
}

// Ann signs in as a known player and the sign-in sequence runs to its end. `scriptSdk` runs once
// the device's SDK exists, before the first frame.
void SignIn(World& world, const std::function<void(fb::SimFacebookSdk&)>& scriptSdk = {}) {
  world.server.Reply(kFetchPath, 200, kAnnAndBob);
  world.Start(test::DeviceOptions::LoggedInAs("101"));
  // Start has created the SDK, but the frames run only in the wait below, so a failure scripted
  // here is in place before the game makes its first call.
  if (scriptSdk) scriptSdk(world.sdk());
  // A failed ASSERT returns from this helper only, not from the test. Callers wrap SignIn in
  // ASSERT_NO_FATAL_FAILURE so that they stop too.
  ASSERT_TRUE(world.RunUntil([&] { return world.log().Contains(kUpdatePlayerCalled); }));
}

// Dereferences the instance without a check, so call it only once the World has been started and
// the scene holds the manager.
FacebookManager& Manager(World& world) { return *FacebookManager::instance(world.app()); }

// Hands back the shared record itself, not a copy, so tests can compare two results to prove that
// two lists hold one object. Null entries are skipped, and an unknown id gives null.
FriendRef RecordOf(const std::vector<FriendRef>& list, std::string_view id) {
  for (const auto& record : list)
    if (record && record->FacebookID == id) return record;
  return nullptr;
}

// Each call makes a new sprite, so finding the same one later proves that a picture was kept, and
// finding another proves that it was replaced.
engine::SpriteRef Sentinel() { return engine::Sprite::Create(nullptr, {0, 0, 1, 1}, {0, 0}, 1); }

// Four bytes a pixel, all 200: a 40 by 30 picture takes 4800 bytes. The tests look only at the
// size of the decoded picture, never at its colours.
std::string Png(int width, int height) {
  return test::MakePng(width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4), 200));
}

// The simulated SDK's raw result of an app-link look-up.
std::string RawLinkResult(const std::string& link, const std::optional<std::string>& error) {
  // A missing part is left out rather than written as null, so no link and no error give {}. The
  // object keeps insertion order, which puts url before error in the text that is compared.
  // Serializing also escapes quotes inside the link.
  boost::json::object raw;
  if (!link.empty()) raw["url"] = link;
  if (error) raw["error"] = *error;
  return boost::json::serialize(raw);
}

// Unlike the raw result, this form spells out what is missing. With no link and no error it reads
// "AppLinkResult: Url=, Error=null, RawResult={}".
std::string LinkResultText(const std::string& link, const std::optional<std::string>& error) {
  return "AppLinkResult: Url=" + link + ", Error=" + error.value_or("null") +
         ", RawResult=" + RawLinkResult(link, error);
}

// Comparing the result with a one-element vector checks the body and, at the same time, that
// exactly one request was made.
std::vector<std::string> Bodies(const World& world, const std::string& path) {
  std::vector<std::string> out;
  for (const auto& request : world.server.Requests(path)) out.push_back(request.body);
  return out;
}

// ---- deep links -------------------------------------------------------------------------------

TEST(DeepLinks, TheLinksRequestIdsReachTheDeepLinkRead) {
  struct Case {
    const char* name;
    std::string link;
    std::optional<std::string> requestIds;  // what the read is sent; none: no read
    std::optional<std::string> appLinkError;
    std::string failureLine;  // the start of a line logged when the link sends nothing
  };
  const std::string base = "https://apps.facebook.com/nectarpop/";
  // The first two links must yield the same "111,222": one by decoding %2C, the other by joining
  // the repeated values with a comma. "xrequest_ids" contains the text request_ids without being
  // that parameter, so it must log a failure line, while for "?ref=bookmarks" no line is checked.
  const Case cases[] = {
      {"ids separated by an encoded comma", base + "?request_ids=111%2C222&ref=notif", "111,222", std::nullopt, ""},
      {"the parameter repeated", base + "?request_ids=111&ref=notif&request_ids=222", "111,222", std::nullopt, ""},
      {"an error beside the link: the link decides", base + "?request_ids=333", "333", "link lookup failed", ""},
      {"no request ids", base + "?ref=bookmarks", std::nullopt, std::nullopt, ""},
      {"the text but not the parameter", base + "?xrequest_ids=111", std::nullopt, std::nullopt,
       "DeepLinkCallback: the link names no request ids"},
      {"an empty value", base + "?request_ids=", std::nullopt, std::nullopt,
       "DeepLinkCallback: the link names no request ids"},
      {"not a web address", base + "?request_ids=1 2", std::nullopt, std::nullopt,
       "DeepLinkCallback Exception: the link is not a web address: syntax error at character "},
      {"not an absolute address", "nectarpop/?request_ids=111", std::nullopt, std::nullopt,
       "DeepLinkCallback Exception: the link is not a web address: not an absolute address (no scheme)"},
      {"no link", "", std::nullopt, std::nullopt, ""},
  };
  // A fresh World for each case keeps the log and the recorded requests empty at the start, which
  // the exact counts below rely on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    AddAnnAndBob(world);
    world.server.Reply(kSingleReadPath, 200, "[]");
    if (!c.link.empty()) world.facebook().SetAppLink("101", c.link);
    ASSERT_NO_FATAL_FAILURE(SignIn(world, [&](fb::SimFacebookSdk& sdk) {
      if (c.appLinkError) sdk.FailNextAppLink(*c.appLinkError);
    }));
    // Up to three lines share this prefix, so only the first is compared here. It is logged
    // whether or not the link has ids, which makes it the proof that the callback ran.
    const auto first = test::LinesStartingWith(world.log(), "deeplink result: ");
    ASSERT_FALSE(first.empty());
    const std::string raw = RawLinkResult(c.link, c.appLinkError);
    EXPECT_EQ(first[0].text, "deeplink result: " + LinkResultText(c.link, c.appLinkError));

    if (c.requestIds) {
      ASSERT_TRUE(world.RunUntil([&] { return !world.server.Requests(kSingleReadPath).empty(); }));
      // The body ends with a space after the brace: for the third case it is {"REQID":"333"} plus
      // that space. The comparison is exact, so dropping the space in the game fails the test.
      EXPECT_EQ(Bodies(world, kSingleReadPath), std::vector<std::string>{R"({"REQID":")" + *c.requestIds + "\"} "});
      std::vector<std::string> lines;
      for (const auto& line : test::LinesStartingWith(world.log(), "deeplink result: ")) lines.push_back(line.text);
      // Order matters: the whole result, then its raw JSON, then the ids taken from it. Comparing
      // the full list also rules out a fourth line.
      EXPECT_EQ(lines, (std::vector<std::string>{first[0].text, "deeplink result: " + raw,
                                                 "deeplink result: " + *c.requestIds}));
      continue;
    }
    // There is no event to wait for when nothing should happen, so a few frames give an unwanted
    // read the chance to show itself before its absence is checked.
    world.Frames(5);
    EXPECT_FALSE(world.log().Contains(kSingleReadCalled));
    EXPECT_TRUE(world.server.Requests(kSingleReadPath).empty());
    if (!c.failureLine.empty()) {
      // Matched by its start because the syntax error goes on with a position that the case leaves
      // out. Exactly one line means the failure is reported once.
      EXPECT_EQ(test::LinesStartingWith(world.log(), c.failureLine).size(), 1u);
    }
    // With an empty link the callback stops after the first line, so neither the raw result nor
    // any ids are logged.
    if (c.link.empty()) {
      EXPECT_EQ(test::LinesStartingWith(world.log(), "deeplink result: ").size(), 1u);
    }
  }
}

TEST(DeepLinks, ANewPlayerIsNotAskedForAppLinks) {
  World world;
  AddAnnAndBob(world);
  // A usable link is set on purpose: without it, a missing "deeplink result" line could simply
  // mean that there was nothing to find.
  world.facebook().SetAppLink("101", "https://apps.facebook.com/nectarpop/?request_ids=111");
  // The empty body is what makes Ann a new player here; SignIn is not used because it scripts a
  // known one and waits for UpdatePlayer, not AddNewPlayer.
  world.server.Reply(kFetchPath, 200, "");
  world.Start(test::DeviceOptions::LoggedInAs("101"));
  ASSERT_TRUE(world.RunUntil([&] { return world.log().Contains("<color=green> AddNewPlayer: is called  </color>"); }));
  world.Frames(5);
  EXPECT_TRUE(test::LinesStartingWith(world.log(), "deeplink result: ").empty());
  // The deferred link's result would be posted to this path, so an empty list shows that the
  // deferred look-up's result was not sent either.
  EXPECT_TRUE(world.server.Requests(kLogPath).empty());
}

TEST(DeferredDeepLinks, TheResultGoesToTheServersLogUnlessItFailed) {
  struct Case {
    const char* name;
    std::string link;
    std::optional<std::string> error;
    bool sent;
  };
  // The quotes around "spring" test the missing escaping: the Url part carries them bare, while
  // the raw result has them escaped once by the JSON writer, and neither gets a second escape in
  // the body sent.
  const Case cases[] = {
      {"a link", "https://apps.facebook.com/nectarpop/?ref=install&campaign=\"spring\"", std::nullopt, true},
      {"no link", "", std::nullopt, true},
      {"an error", "https://apps.facebook.com/nectarpop/", "fetch failed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    AddAnnAndBob(world);
    world.server.Reply(kLogPath, 200, "logged");
    if (!c.link.empty()) world.facebook().SetDeferredAppLink("101", c.link);
    ASSERT_NO_FATAL_FAILURE(SignIn(world, [&](fb::SimFacebookSdk& sdk) {
      if (c.error) sdk.FailNextDeferredAppLink(*c.error);
    }));
    const std::string raw = RawLinkResult(c.link, c.error);
    const std::string text = LinkResultText(c.link, c.error);
    // This joined line appears for failures as well, so it marks the point where the callback has
    // run. Checking for a request before it would prove nothing.
    ASSERT_TRUE(world.RunUntil([&] { return world.log().Contains(text + "---" + raw); }));
    if (!c.sent) {
      world.Frames(5);
      EXPECT_FALSE(world.log().Contains("<color=green> DisplayNewLog: is called  </color>"));
      EXPECT_TRUE(world.server.Requests(kLogPath).empty());
      continue;
    }
    // Neither text is escaped, and there are no braces around them.
    const std::string expected = "\"result\":\"" + text + "\",\"rawResult\":\"" + raw + "\"";
    ASSERT_TRUE(world.RunUntil([&] { return !world.server.Requests(kLogPath).empty(); }));
    EXPECT_EQ(Bodies(world, kLogPath), std::vector<std::string>{expected});
    EXPECT_TRUE(world.log().Contains(expected));
  }
}

// ---- sharing ----------------------------------------------------------------------------------

TEST(Sharing, TheShareButtonPostsTheScoreAndASuccessSignsInAgain) {
  World world;
  AddAnnAndBob(world);
  ASSERT_NO_FATAL_FAILURE(SignIn(world));
  auto& app = world.app();
  kit::LevelController::score(app) = 1500;
  app.Find("ShareButton")->GetComponent<engine::Button>()->Tap();
  world.Frames(1);

  ASSERT_EQ(world.sdk().shareDialogs().size(), 1u);
  const auto& dialog = world.sdk().shareDialogs()[0];
  // Default settings are read instead of written out, so the test follows a change of the default
  // addresses; the https checks below still hold any new ones to that scheme.
  const FacebookSettings defaults;
  EXPECT_EQ(dialog.contentURL, defaults.shareContentURL);
  EXPECT_EQ(dialog.photoURL, defaults.sharePictureURL);
  EXPECT_TRUE(dialog.contentURL.starts_with("https://"));
  EXPECT_TRUE(dialog.photoURL.starts_with("https://"));
  EXPECT_EQ(dialog.title, "Nectar Pop");
  EXPECT_EQ(dialog.description, "I just scored 1500 points! Try to beat me!");

  // The post's result is a success: the signed-in steps run again.
  world.sdk().ScriptShare(fb::ShareOutcome::Post());
  // SignIn caused the first call, so a count of two means that the successful share started the
  // signed-in steps once more.
  ASSERT_TRUE(
      world.RunUntil([&] { return world.log().Count("<color=green> GetPlayerAllData : is called  </color>") == 2; }));
  EXPECT_EQ(Manager(world).Status(), "Success - Check log for details");
  ASSERT_EQ(world.facebook().shares().size(), 1u);
  EXPECT_EQ(world.facebook().shares()[0].userId, "101");
}

TEST(Sharing, WithoutALogInTheNextGuiPassStartsOneLogInAndNothingIsSharedAfterIt) {
  World world;
  AddAnnAndBob(world);
  world.server.Reply(kFetchPath, 200, kAnnAndBob);
  world.Start();
  world.Frames(3);  // the SDK is initialised; nobody is logged in
  auto& m = Manager(world);
  // Without a log-in, Share only raises a flag; the next GUI pass opens the dialog and lowers the
  // flag again. The checks before and after the single frame pin down that order.
  m.Share();
  EXPECT_TRUE(world.log().Contains("not logged, logging"));
  EXPECT_TRUE(m.loginEnableForTest());
  EXPECT_TRUE(world.sdk().loginDialogs().empty()) << "not before the GUI pass";
  world.Frames(1);
  ASSERT_EQ(world.sdk().loginDialogs().size(), 1u);
  EXPECT_EQ(world.sdk().loginDialogs()[0].permissions,
            (std::vector<std::string>{"public_profile", "email", "user_friends"}));
  EXPECT_FALSE(m.loginEnableForTest());
  // The dialog is still unanswered during these frames. A flag left raised would open another one
  // on each GUI pass.
  world.Frames(3);
  EXPECT_EQ(world.sdk().loginDialogs().size(), 1u);

  world.sdk().ScriptLogin(fb::LoginOutcome::AcceptAs("101"));
  ASSERT_TRUE(world.RunUntil([&] { return world.log().Contains(kUpdatePlayerCalled); }));
  world.Frames(3);
  EXPECT_TRUE(world.sdk().shareDialogs().empty());
  EXPECT_TRUE(world.facebook().shares().empty());
}

// ---- the player's picture ---------------------------------------------------------------------

TEST(PlayerPicture, TheDownloadBecomesTheProfilePictureOrTheOldOneStays) {
  // A failed download still counts as loaded, so the facade hears of it and the old picture stays.
  // A failed look-up ends earlier: no download, no event.
  struct Case {
    const char* name;
    std::optional<fb::GraphScript> lookup;  // the Graph answer; none: the picture at /me.png
    std::optional<test::ScriptedReply> download;
    std::optional<engine::Rect> rect;  // the new picture's area; none: the old picture stays
    bool loaded;                       // the facade hears that the picture is loaded
    std::string line;                  // logged
  };
  const auto png = [](int w, int h) { return test::ScriptedReply{200, Png(w, h), "image/png", {}}; };
  // Each side is cut to at most 128: 200 by 150 becomes 128 by 128, while 40 by 30 stays whole.
  const Case cases[] = {
      {"a picture smaller than the area", std::nullopt, png(40, 30), engine::Rect{0, 0, 40, 30}, true, ""},
      {"a picture larger than the area", std::nullopt, png(200, 150), engine::Rect{0, 0, 128, 128}, true, ""},
      {"a failed download", std::nullopt, test::ScriptedReply{404, "gone", "text/plain", {}}, std::nullopt, true,
       "HTTP/1.1 404 Not Found"},
      {"no picture in the reply", std::nullopt, test::ScriptedReply{200, "<html>", "text/html", {}}, std::nullopt, true,
       "Profile picture not loaded: the reply is not a picture"},
      {"a Graph error", fb::GraphScript::Error(kPictureLookup, "(#803) unknown"), std::nullopt, std::nullopt, false,
       "ProfilePhotoCallback Error: (#803) unknown"},
      {"no address in the answer", fb::GraphScript::Raw(kPictureLookup, R"({"data":{"width":128}})"), std::nullopt,
       std::nullopt, false, "ProfilePhotoCallback: no \"data\" \"url\" in the answer"},
      {"a plain http address elsewhere",
       fb::GraphScript::Raw(kPictureLookup, R"({"data":{"url":"http://pictures.example.com/me.png"}})"), std::nullopt,
       std::nullopt, false, "ProfilePhotoCallback: picture address refused, not an https address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    AddAnnAndBob(world);
    // Ann's own friend record takes a picture only from SetPicture here, and only once the
    // friends list holds it: the download waits for the record fetch.
    world.pictures.Reply("/101/picture", 404, "none", "text/plain");
    // Declared after the World and so destroyed before it: if an assertion ends the test early,
    // the broken promise wakes the handler instead of leaving it to wait out its ten seconds.
    std::promise<void> fetched;
    if (c.download)
      world.pictures.Handle("/me.png", [gate = fetched.get_future().share(), reply = *c.download](const auto&) {
        gate.wait_for(10s);
        return reply;
      });
    world.server.Reply(kFetchPath, 200, kAnnAndBob);
    auto& app = world.Start(test::DeviceOptions::LoggedInAs("101"));
    world.sdk().ScriptGraph(c.lookup.value_or(
        fb::GraphScript::Raw(kPictureLookup, R"({"data":{"url":")" + world.pictures.url("/me.png") + "\"}}")));
    // The sentinel and the listener go in before the first frame runs, so no picture or event can
    // arrive unnoticed.
    const auto before = Sentinel();
    kit::GameStateObject::profilePicture(app) = before;
    int loaded = 0;
    kit::NetworkFacade::Instance(app)->onPictureLoaded.AddListener([&] { ++loaded; });

    ASSERT_TRUE(world.RunUntil([&] { return world.log().Contains(kUpdatePlayerCalled); }));
    ASSERT_TRUE(RecordOf(FacebookManager::Friends(app), "101"));
    fetched.set_value();
    if (c.loaded) {
      ASSERT_TRUE(world.RunUntil([&] { return loaded > 0; }));
    }
    if (!c.line.empty()) {
      ASSERT_TRUE(world.RunUntil([&] { return world.log().Contains(c.line); }));
    }
    world.Frames(3);

    const auto picture = kit::GameStateObject::profilePicture(app);
    ASSERT_TRUE(picture);
    if (c.rect) {
      EXPECT_NE(picture, before);
      EXPECT_EQ(picture->rect, *c.rect);
      EXPECT_EQ(picture->pivot, (engine::Vector2{0, 0}));
      EXPECT_EQ(picture->pixelsPerUnit, 1);
    } else {
      EXPECT_EQ(picture, before);
    }
    EXPECT_EQ(loaded, c.loaded ? 1 : 0);
    // Zero requests in the last three cases shows that the refused http address was not fetched by
    // way of this host either.
    EXPECT_EQ(world.pictures.Requests("/me.png").size(), c.download ? 1u : 0u);
    // The player's own record gets the profile picture, the kept one included.
    const auto own = RecordOf(FacebookManager::Friends(app), "101");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->picture, c.loaded ? picture : nullptr);
  }
}

// ---- friends' pictures ------------------------------------------------------------------------

TEST(FriendPictures, AddressesAreHttpsByDefaultAndKeepTheIdOneSegment) {
  // A bare App has none of the World's set-up, so this shows the address a game gets by default.
  engine::App app;
  EXPECT_EQ(FacebookManager::FriendPictureAddress(app, "202"),
            "https://graph.facebook.com/202/picture?type=square&height=128&width=128");
  // Slashes, dots, the question mark, the equals sign and the hash are all percent-encoded, so an
  // odd id cannot climb the path, add a query or start a fragment.
  EXPECT_EQ(FacebookManager::FriendPictureAddress(app, "1/../me?fields=email#x"),
            "https://graph.facebook.com/1%2F%2E%2E%2Fme%3Ffields%3Demail%23x/picture?type=square&height=128&width=128");
}

TEST(FriendPictures, ADownloadFillsTheRecordAndAFailureKeepsWhatItHad) {
  struct Case {
    const char* id;
    test::ScriptedReply reply;
    std::optional<engine::Rect> rect;  // the new picture's area: the whole texture; none: kept
    std::string line;
  };
  const Case cases[] = {
      {"21", {200, Png(40, 30), "image/png", {}}, engine::Rect{0, 0, 40, 30}, ""},
      {"22", {200, Png(300, 200), "image/png", {}}, engine::Rect{0, 0, 300, 200}, ""},
      {"23", {404, "gone", "text/plain", {}}, std::nullopt, "Friend picture not loaded for 23: HTTP/1.1 404 Not Found"},
      {"24",
       {200, "<html>", "text/html", {}},
       std::nullopt,
       "Friend picture not loaded for 24: the reply is not a picture"},
  };
  World world;
  world.Start();
  auto& m = Manager(world);
  std::vector<std::pair<FriendRef, engine::SpriteRef>> records;
  for (const auto& c : cases) {
    world.pictures.Reply(std::string("/") + c.id + "/picture", c.reply);
    auto before = Sentinel();
    auto record = std::make_shared<FriendData>(FriendData{"Friend", c.id, before, 1, {}});
    m.GetPictureByURL(c.id, record);
    records.emplace_back(record, before);
  }
  // The count must be exactly four. Nobody is logged in, so no sign-in adds picture requests of
  // its own.
  ASSERT_TRUE(world.RunUntil([&] { return world.pictures.requestCount() == std::size(cases); }));
  // The server has them all; wait for the replies to come back, however busy the machine.
  ASSERT_TRUE(world.RunUntil([&] { return world.app().http().inFlight() == 0; }));
  world.Frames(2);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.id);
    const auto& [record, before] = records[i];
    ASSERT_TRUE(record->picture);
    if (c.rect) {
      EXPECT_EQ(record->picture->rect, *c.rect);
      EXPECT_EQ(record->picture->pivot, (engine::Vector2{0, 0}));
      EXPECT_EQ(record->picture->pixelsPerUnit, 1);
    } else {
      EXPECT_EQ(record->picture, before);
      EXPECT_TRUE(world.log().Contains(c.line));
    }
    EXPECT_EQ(world.pictures.Requests(std::string("/") + c.id + "/picture").at(0).target,
              std::string("/") + c.id + "/picture?type=square&height=128&width=128");
  }
}

// ---- one friend record ------------------------------------------------------------------------

TEST(SharedFriendRecord, APictureThatArrivesAfterSignInShowsOnTheMapTheListAndTheLeaderboard) {
  World world;
  // Bob's picture is held back until the test lets it go. Declared after the World, the gate
  // opens (broken) before the servers stop, should the test end early.
  std::promise<void> release;
  // A shared future, because the handler runs once for each download of Bob's picture and each run
  // has to wait on the same gate.
  auto opened = release.get_future().share();
  world.pictures.Handle("/202/picture", [opened](const test::RecordedRequest&) {
    opened.wait_for(10s);
    return test::ScriptedReply{200, Png(64, 64), "image/png", {}};
  });
  AddAnnAndBob(world);
  ASSERT_NO_FATAL_FAILURE(SignIn(world));
  auto& app = world.app();

  // Signed in: Bob is on the map and in both friends lists, as one record without a picture.
  const auto bob = RecordOf(GetDataHelper::instance(app)->playerFriendData, "202");
  ASSERT_TRUE(bob);
  // Compares the records themselves, not their contents: a picture set through one list can show
  // in the other only if both hold the same object.
  EXPECT_EQ(RecordOf(FacebookManager::Friends(app), "202"), bob);
  EXPECT_FALSE(bob->picture);
  auto* avatar = bob->avatar.get();
  ASSERT_TRUE(avatar) << "placed on the map";
  auto* avatarImage = avatar->GetComponent<engine::Image>();
  ASSERT_TRUE(avatarImage);
  EXPECT_FALSE(avatarImage->sprite);

  // The level-start menu's leaderboard shows Bob's row with the same record.
  app.prefs().SetInt("OpenLevel", 1);
  auto* leaderboard = kit::LeaderboardDisplay::Instance(app);
  ASSERT_TRUE(leaderboard);
  leaderboard->Request();
  ASSERT_EQ(leaderboard->rows.size(), 2u);
  const auto& bobRow = leaderboard->rows[1];  // Ann 120, Bob 90
  EXPECT_EQ(bobRow.userID, "202");
  EXPECT_EQ(bobRow.friendData, bob);
  EXPECT_FALSE(bobRow.picture);

  release.set_value();
  // Both downloads of Bob's picture (the friends list's and the leaderboard row's) are in.
  ASSERT_TRUE(world.RunUntil([&] { return bob->picture && app.http().inFlight() == 0; }));
  world.Frames(1);  // the map and the leaderboard show what their records hold
  EXPECT_EQ(bob->picture->rect, (engine::Rect{0, 0, 64, 64}));
  EXPECT_EQ(avatarImage->sprite, bob->picture);
  EXPECT_EQ(RecordOf(FacebookManager::Friends(app), "202")->picture, bob->picture);
  EXPECT_EQ(leaderboard->rows[1].picture, bob->picture);
  ASSERT_EQ(leaderboard->rowObjects().size(), 2u);
  auto* rowObject = leaderboard->rowObjects()[1].get();
  ASSERT_TRUE(rowObject);
  EXPECT_EQ(rowObject->GetComponent<engine::Image>()->sprite, bob->picture);

  // The player's own picture came through the Graph look-up meanwhile.
  const auto profile = kit::GameStateObject::profilePicture(app);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->rect, (engine::Rect{0, 0, 128, 128}));

  // A later leaderboard fetch rebuilds the friends list: Bob keeps his picture, not downloaded again.
  const auto bobDownloads = world.pictures.Requests("/202/picture").size();
  world.server.Reply(World::Path("/getleaderboard"), 200, kAnnAndBob);
  GetDataHelper::instance(app)->GetLeaderBoard("101");
  ASSERT_TRUE(world.RunUntil([&] { return Manager(world).userFriends && app.http().inFlight() == 0; }));
  const auto rebuilt = RecordOf(GetDataHelper::instance(app)->playerFriendData, "202");
  ASSERT_TRUE(rebuilt);
  EXPECT_NE(rebuilt, bob);
  EXPECT_EQ(rebuilt->picture, bob->picture);
  EXPECT_EQ(world.pictures.Requests("/202/picture").size(), bobDownloads);
}

}  // namespace
}  // namespace nectar
