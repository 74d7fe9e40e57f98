// The requests and gifts inbox, its rows and the deep-link request pop-up, on the game scene
// with a loopback game server (which also serves the friends' pictures) and the simulated
// Facebook.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "platform/engine/Widgets.h"
#include "platform/kit/GameStateObject.h"
#include "screens/requests/AcceptedFriendRequests.h"
#include "screens/requests/DeepLinkRequest.h"
#include "screens/requests/FriendPicture.h"
#include "screens/requests/PlayerRequestHandler.h"
#include "screens/requests/PlayerRequests.h"
#include "server/GetDataHelper.h"
#include "social/FacebookManager.h"
#include "support/LogLines.h"
#include "support/Pictures.h"
#include "support/World.h"

namespace nectar {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using test::World;

const std::string kBulkPath = World::Path("/bacthupdateapprequest");
const std::string kUpdatePath = World::Path("/updateapprequest");
constexpr const char* kOwnId = "101";

std::string Png(int width, int height) {
  return test::MakePng(width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4), 200));
}

engine::SpriteRef Named(const std::string& name) {
  auto sprite = engine::Sprite::Create(nullptr, {}, {}, 100);
  sprite->name = name;
  return sprite;
}

FriendRef Bob() { return std::make_shared<FriendData>(FriendData{"Bob", "202", nullptr, 3, {}}); }
FriendRef Cid() { return std::make_shared<FriendData>(FriendData{"Cid", "303", nullptr, 1, {}}); }

json::object Payload(std::string_view text) { return json::parse(text).as_object(); }

// An updated record's JSON form as the game server receives it: FBID unset.
std::string Record(const char* reqId, const char* toId, const char* reqData, int flag) {
  return json::serialize(
      json::object{{"FBID", ""}, {"REQID", reqId}, {"TOID", toId}, {"REQDATA", reqData}, {"FLAG", flag}});
}

// What the widgets show, read without assuming that they exist.
std::string TextOf(const engine::Ref<engine::Text>& text) {
  auto* t = text.get();
  return t ? t->text : "<no text>";
}
engine::SpriteRef SpriteOf(const engine::Ref<engine::Image>& image) {
  auto* i = image.get();
  return i ? i->sprite : nullptr;
}
std::string NameOf(const engine::SpriteRef& sprite) { return sprite ? sprite->name : "<no picture>"; }
// The area of a downloaded picture; (-1, -1, -1, -1) for none.
engine::Rect AreaOf(const engine::SpriteRef& sprite) {
  return sprite && sprite->texture ? sprite->rect : engine::Rect{-1, -1, -1, -1};
}
engine::Color ColorOf(const engine::Ref<engine::Image>& image) {
  auto* i = image.get();
  return i ? i->color : engine::Color{-1, -1, -1, -1};
}
bool ShownSelf(const engine::ObjectRef& object) {
  auto* o = object.get();
  return o && o->activeSelf();
}

// The game scene with the request screens built under its canvas, the player "101" signed in
// as far as the screens care, and the friends' pictures served from loopback.
struct Screens {
  World world;
  engine::App& app;
  PlayerRequestHandler& inbox;
  DeepLinkRequest& popUp;
  kit::GameStateObject& gameState;

  Screens()
      : app(world.Start()),
        inbox(Built(app)),
        popUp(*DeepLinkRequest::instance(app)),
        gameState(*kit::GameStateObject::Instance(app)) {
    app.Shared<FacebookSettings>().pictureHost = world.server.url("");
    app.prefs().SetString("fbID", kOwnId);
    FacebookManager::Friends(app) = {Bob(), Cid()};
    gameState.lifeSprite = Named("Life");
    gameState.gemSprite = Named("Gems");
    for (const char* id : {"202", "303", "77"})
      world.server.Reply("/" + std::string(id) + "/picture", 200, Png(40, 30), "image/png");
    world.server.Reply(kBulkPath, 200, R"({"result":"applied"})");
    world.server.Reply(kUpdatePath, 200, R"({"result":"applied"})");
  }

  // The game scene carries the inbox and the deep-link pop-up.
  static PlayerRequestHandler& Built(engine::App& app) { return *PlayerRequestHandler::instance(app); }

  engine::GameObject* Object(std::string_view path) { return app.Find("Canvas")->FindPath(path); }
  bool Shown(std::string_view path) {
    auto* object = Object(path);
    return object && object->activeInHierarchy();
  }
  // The player taps a button; the tap is clicked in the next frame.
  void Tap(std::string_view path) {
    auto* object = Object(path);
    ASSERT_TRUE(object) << path;
    auto* button = object->GetComponent<engine::Button>();
    ASSERT_TRUE(button) << path;
    button->Tap();
    world.Frames(1);
  }

  template <typename Row = InboxRow>
  Row* RowAt(std::string_view panel, int index) {
    auto* object = Object(std::string(panel) + "/Rows/Row" + std::to_string(index));
    return object ? object->GetComponent<Row>() : nullptr;
  }
  std::vector<InboxRow*> Rows(std::string_view panel) {
    std::vector<InboxRow*> out;
    for (const auto& child : Object(std::string(panel) + "/Rows")->children())
      if (auto* row = child->GetComponent<InboxRow>(); row && !child->isDestroyed()) out.push_back(row);
    return out;
  }
  static std::string Line(const InboxRow* row) { return row ? TextOf(row->playerNameText) : "<no row>"; }
  static bool Ticked(const InboxRow* row) {
    const auto* mark = row ? row->checkMark.get() : nullptr;
    return mark && mark->isOn;
  }

  // The records of the bulk update number `n` (0-based), each element's text; fails when an
  // element is not a JSON string.
  std::vector<std::string> BulkRecords(std::size_t n) {
    EXPECT_TRUE(world.RunUntil([&] { return world.server.Requests(kBulkPath).size() > n; }));
    const auto requests = world.server.Requests(kBulkPath);
    if (requests.size() <= n) return {};
    std::vector<std::string> out;
    const json::value body = json::parse(requests[n].body);
    for (const auto& element : body.as_array()) {
      EXPECT_TRUE(element.is_string()) << json::serialize(element);
      if (element.is_string()) out.emplace_back(element.get_string());
    }
    return out;
  }
  std::size_t BulkCount() { return world.server.Requests(kBulkPath).size(); }
  // Frames until no request or download is in flight.
  void Settle() {
    ASSERT_TRUE(world.RunUntil([&] { return app.http().inFlight() == 0; }));
  }
  std::size_t Deletes() {
    std::size_t count = 0;
    for (const auto& call : world.sdk().graphCalls())
      if (call.method == fb::HttpMethod::DELETE) ++count;
    return count;
  }
};

// ---- the requests tab -----------------------------------------------------------------------

TEST(InboxRequests, ARequestsReadOpensThePopUpOnTheRequestsTabAndEachListReplacesItsRows) {
  Screens s;
  s.gameState.loadingIndicator->SetActive(true);
  s.inbox.DisableOtherList(s.Object("Inbox/Request"));  // the gifts tab was left selected
  s.inbox.EnableMyList(s.Object("Inbox/Gift"));
  EXPECT_FALSE(s.Shown("Inbox"));

  // Through the game server's read, as at sign-in.
  s.world.server.Reply(World::Path("/getapprequest"), 200,
                       R"([{"req_id":"111","fb_id":"202","req_data":{"life":0}},)"
                       R"({"req_id":"112","fb_id":"303","req_data":"{\"gems\":0}"}])");
  GetDataHelper::instance(s.app)->GetApprequest("'111','112'", kOwnId);
  ASSERT_TRUE(s.world.RunUntil([&] { return s.Shown("Inbox"); }));
  EXPECT_TRUE(s.Shown("Inbox/Request"));
  EXPECT_FALSE(s.Shown("Inbox/Gift"));
  EXPECT_FALSE(ShownSelf(s.gameState.loadingIndicator));
  EXPECT_EQ(ColorOf(s.inbox.reqBtnImg), PlayerRequestHandler::kSelectedTab);
  EXPECT_EQ(ColorOf(s.inbox.giftBtnImg), PlayerRequestHandler::kOtherTab);
  ASSERT_EQ(s.inbox.appRequestObj.size(), 2u);
  EXPECT_EQ(Screens::Line(s.RowAt("Inbox/Request", 1)), "Bob Asked for Life");
  EXPECT_EQ(Screens::Line(s.RowAt("Inbox/Request", 2)), "Cid Asked for Gems");
  ASSERT_TRUE(s.RowAt("Inbox/Request", 2));
  EXPECT_EQ(NameOf(SpriteOf(s.RowAt("Inbox/Request", 1)->reqDataImage)), "Life");
  EXPECT_EQ(NameOf(SpriteOf(s.RowAt("Inbox/Request", 2)->reqDataImage)), "Gems");
  EXPECT_FALSE(s.Shown("Inbox/Request/RowTemplate"));

  // A gift list while the requests tab is shown: its rows are built, nothing visible changes.
  s.inbox.MyGiftRequests({GiftRow{"113", Payload(R"({"life":1})"), "202", Bob()}});
  EXPECT_FALSE(s.Shown("Inbox/Gift"));
  EXPECT_EQ(ColorOf(s.inbox.reqBtnImg), PlayerRequestHandler::kSelectedTab);
  EXPECT_EQ(Screens::Line(s.RowAt("Inbox/Gift", 1)), "Bob Sent You Life");
  s.Tap("Inbox/GiftTab");
  EXPECT_TRUE(s.Shown("Inbox/Gift/Rows/Row1"));
  EXPECT_FALSE(s.Shown("Inbox/Request"));
  EXPECT_EQ(ColorOf(s.inbox.giftBtnImg), PlayerRequestHandler::kSelectedTab);
  EXPECT_EQ(ColorOf(s.inbox.reqBtnImg), PlayerRequestHandler::kOtherTab);

  // An empty request list still opens the pop-up on the requests tab, with no rows; the old rows
  // are logged and destroyed; the gift rows stay.
  s.Tap("Inbox/Close");
  EXPECT_FALSE(s.Shown("Inbox"));
  const auto children = s.world.log().Count("Child ");
  s.inbox.MyAppRequests({});
  EXPECT_EQ(s.world.log().Count("Child "), children + 2);
  const auto line = test::FindLine(s.world.log(), "Child ");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->contextName, "Row1");
  EXPECT_TRUE(s.Shown("Inbox/Request"));
  EXPECT_FALSE(s.Shown("Inbox/Gift"));
  EXPECT_TRUE(s.Rows("Inbox/Request").empty());
  EXPECT_TRUE(s.inbox.appRequestObj.empty());
  EXPECT_EQ(s.Rows("Inbox/Gift").size(), 1u);
}

TEST(InboxRequests, PayloadsAreReadAsALifeOrElseAsGemsAndAnsweringRaisesTheCount) {
  struct Case {
    const char* payload;
    const char* line;
    const char* answered;  // REQDATA after answering; null: nothing to answer
  };
  const Case cases[] = {
      {R"({"life":0})", "Bob Asked for Life", R"({"life":1})"},
      {R"({"gems":0})", "Bob Asked for Gems", R"({"gems":10})"},
      {R"({"life":"2"})", "Bob Asked for Life", R"({"life":3})"},
      {R"({"life":"two","gems":5})", "Bob Asked for Gems", R"({"gems":15})"},
      {R"({"life":1.5,"gems":"4"})", "Bob Asked for Gems", R"({"gems":14})"},
      {R"({"life":1,"gems":1})", "Bob Asked for Life", R"({"life":2})"},
      {R"({"life":2147483647})", "Bob Asked for Life", R"({"life":2147483647})"},  // held, not overflowed
      {R"({"life":4294967296,"gems":0})", "Bob Asked for Gems", R"({"gems":10})"},
      {R"({"boost":1})", "Bob Asked for ", nullptr},
      {R"({"life":null,"gems":[1]})", "Bob Asked for ", nullptr},
  };
  Screens s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    s.inbox.MyAppRequests({RequestRow{"555", Payload(c.payload), Bob()}});
    auto* found = s.RowAt<PlayerRequests>("Inbox/Request", 1);
    ASSERT_TRUE(found);
    auto& row = *found;
    EXPECT_EQ(Screens::Line(found), c.line);
    row.ToggleCheck();
    s.inbox.OnAcceptClick();
    if (!c.answered) {
      EXPECT_FALSE(row.req);
      EXPECT_TRUE(row.gameObject().activeSelf());
      EXPECT_TRUE(test::AnyLineContains(s.world.log(), "Request 555 holds neither a life nor gems"));
      continue;
    }
    ASSERT_TRUE(row.req);
    EXPECT_EQ(row.req->ToJson(), Record("555", kOwnId, c.answered, 1));
    EXPECT_FALSE(row.gameObject().activeSelf());
  }
}

TEST(InboxRequests, AcceptSendsEveryPreparedRecordInOneBulkUpdateAgainAtEachPress) {
  Screens s;
  s.inbox.MyAppRequests({RequestRow{"111", Payload(R"({"life":0})"), Bob()},
                         RequestRow{"112", Payload(R"({"gems":0})"), Cid()},
                         RequestRow{"113", Payload(R"({"life":"2"})"), Bob()}});
  // Nothing ticked, nothing answered before: the empty batch is logged, nothing is sent.
  s.Tap("Inbox/Request/Accept");
  EXPECT_TRUE(s.world.log().Contains("apprequest[]"));

  s.Tap("Inbox/Request/Rows/Row1/Check");
  s.Tap("Inbox/Request/Rows/Row2/Check");
  s.Tap("Inbox/Request/Accept");
  const std::string life111 = R"({"FBID":"","REQID":"111","TOID":"101","REQDATA":"{\"life\":1}","FLAG":1})";
  const std::string gems112 = R"({"FBID":"","REQID":"112","TOID":"101","REQDATA":"{\"gems\":10}","FLAG":1})";
  EXPECT_EQ(s.BulkRecords(0), (std::vector<std::string>{life111, gems112}));
  // The body is the array indented, its elements strings holding each record's JSON.
  EXPECT_EQ(s.world.server.Requests(kBulkPath).at(0).body,
            "[\n"
            R"(  "{\"FBID\":\"\",\"REQID\":\"111\",\"TOID\":\"101\",\"REQDATA\":\"{\\\"life\\\":1}\",\"FLAG\":1}",)"
            "\n"
            R"(  "{\"FBID\":\"\",\"REQID\":\"112\",\"TOID\":\"101\",\"REQDATA\":\"{\\\"gems\\\":10}\",\"FLAG\":1}")"
            "\n]");
  EXPECT_TRUE(s.world.log().Contains("apprequest" + s.world.server.Requests(kBulkPath).at(0).body));
  EXPECT_FALSE(s.Shown("Inbox/Request/Rows/Row1"));
  EXPECT_FALSE(s.Shown("Inbox/Request/Rows/Row2"));
  EXPECT_TRUE(s.Shown("Inbox/Request/Rows/Row3"));
  EXPECT_EQ(s.inbox.appRequestObj.size(), 3u);  // answered rows stay in the list

  // A later accept answers the newly ticked row and sends the earlier records again; a press
  // with nothing new sends the same records once more. Hidden rows stay answered only once.
  s.Tap("Inbox/Request/Rows/Row3/Check");
  s.Tap("Inbox/Request/Accept");
  const std::string life113 = R"({"FBID":"","REQID":"113","TOID":"101","REQDATA":"{\"life\":3}","FLAG":1})";
  EXPECT_EQ(s.BulkRecords(1), (std::vector<std::string>{life111, gems112, life113}));
  s.Tap("Inbox/Request/Accept");
  EXPECT_EQ(s.BulkRecords(2), (std::vector<std::string>{life111, gems112, life113}));
  s.Settle();
  EXPECT_EQ(s.BulkCount(), 3u);

  // A rebuild drops the rows and their records.
  s.inbox.MyAppRequests({RequestRow{"114", Payload(R"({"life":0})"), Bob()}});
  s.Tap("Inbox/Request/Accept");
  s.Settle();
  EXPECT_EQ(s.BulkCount(), 3u);
}

// ---- check-all, on both tabs -------------------------------------------------------------------

TEST(InboxCheckAll, InvertsEveryShownMarkAndTheLookFollowsTheNumberOfPresses) {
  struct Tab {
    const char* panel;
    std::int32_t PlayerRequestHandler::*counter;
    engine::Ref<engine::Button> PlayerRequestHandler::*button;
  };
  const Tab tabs[] = {
      {"Inbox/Request", &PlayerRequestHandler::reqcounter, &PlayerRequestHandler::requestCheckAllBtn},
      {"Inbox/Gift", &PlayerRequestHandler::gifcounter, &PlayerRequestHandler::giftCheckAllBtn},
  };
  for (const Tab& tab : tabs) {
    SCOPED_TRACE(tab.panel);
    Screens s;
    const std::string panel = tab.panel;
    const bool gifts = panel == "Inbox/Gift";
    auto fill = [&](int rows) {
      std::vector<RequestRow> requests;
      std::vector<GiftRow> giftRows;
      for (int i = 0; i < rows; ++i) {
        requests.push_back(RequestRow{std::to_string(200 + i), Payload(R"({"life":0})"), Bob()});
        giftRows.push_back(GiftRow{std::to_string(200 + i), Payload(R"({"life":1})"), "202", Bob()});
      }
      s.inbox.MyAppRequests(requests);  // opens the pop-up
      if (gifts) {
        s.inbox.MyGiftRequests(giftRows);
        s.Tap("Inbox/GiftTab");
      }
    };
    auto marks = [&] {
      std::vector<bool> out;
      for (auto* row : s.Rows(panel)) out.push_back(Screens::Ticked(row));
      return out;
    };
    auto look = [&] {
      auto* button = ((s.inbox).*(tab.button)).get();
      auto* image = button ? button->GetComponent<engine::Image>() : nullptr;
      return image ? NameOf(image->sprite) : "<no image>";
    };

    fill(3);
    EXPECT_EQ(look(), "CheckAllOff");
    s.Tap(panel + "/Rows/Row2/Check");  // ticked by hand
    s.Tap(panel + "/CheckAll");
    EXPECT_EQ(marks(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(look(), "CheckAllOn");
    s.Tap(panel + "/CheckAll");
    EXPECT_EQ(marks(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(look(), "CheckAllOff");

    // The presses are counted across rebuilds: the third press shows "on" over fresh rows.
    fill(2);
    s.Tap(panel + "/CheckAll");
    EXPECT_EQ(s.inbox.*(tab.counter), 3);
    EXPECT_EQ(marks(), (std::vector<bool>{true, true}));
    EXPECT_EQ(look(), "CheckAllOn");
  }
}

// ---- the gifts tab ----------------------------------------------------------------------------

TEST(InboxGifts, ALifeIsCollectedOnlyWhenItCanBeAddedAndGemsAreAlwaysTen) {
  struct Case {
    const char* name;
    const char* payload;
    std::int32_t lives, maxLife;  // the game state object's, and the stored "Lifes"
    std::int32_t livesAfter;
    std::int32_t gemsGiven;
    bool collected;
    const char* logged;
  };
  const Case cases[] = {
      {"4999 stored lives", R"({"life":1})", 4999, 10000, 5000, 0, true, "Lifes4999"},
      {"5000 stored lives", R"({"life":1})", 5000, 10000, 5000, 0, false, nullptr},
      {"lives full", R"({"life":1})", 5, 5, 5, 0, false,
       "Lives are full (5): the life of request 300 is not collected"},
      {"a life short of full", R"({"life":7})", 4, 5, 5, 0, true, "Lifes4"},
      {"gems, whatever the count", R"({"gems":7})", 5, 5, 5, 10, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screens s;
    s.gameState.maxLife = c.maxLife;
    s.gameState.lives = c.lives;
    s.app.prefs().SetInt("Lifes", c.lives);
    const std::int32_t gems = kit::GameStateObject::gems(s.app);
    s.inbox.MyGiftRequests({GiftRow{"300", Payload(c.payload), "202", Bob()}});
    auto* found = s.RowAt<AcceptedFriendRequests>("Inbox/Gift", 1);
    ASSERT_TRUE(found);
    auto& row = *found;
    s.inbox.OnGiftAcceptClick();  // not ticked: nothing
    EXPECT_EQ(s.gameState.lives, c.lives);
    row.ToggleCheck();
    s.inbox.OnGiftAcceptClick();
    s.inbox.OnGiftAcceptClick();  // a second accept acts no more
    EXPECT_EQ(s.gameState.lives, c.livesAfter);
    EXPECT_EQ(s.app.prefs().GetInt("Lifes"), c.livesAfter);
    EXPECT_EQ(kit::GameStateObject::gems(s.app), gems + c.gemsGiven);
    if (c.logged) {
      EXPECT_TRUE(s.world.log().Contains(c.logged));
    }
    EXPECT_EQ(row.gameObject().activeSelf(), !c.collected);
    if (!c.collected) {
      EXPECT_FALSE(row.req);
      EXPECT_TRUE(s.world.log().Contains("giftapprequest[]"));
      s.Settle();
      EXPECT_EQ(s.BulkCount(), 0u);
      continue;
    }
    // The payload goes back unchanged, TOID names the friend who answered; sent at each accept.
    EXPECT_EQ(s.BulkRecords(0), (std::vector<std::string>{Record("300", "202", c.payload, 2)}));
    EXPECT_EQ(s.BulkRecords(1), s.BulkRecords(0));
  }
}

// A collection whose write is lost (here a 503; a dropped connection is the same) gives its life
// once: the next gifts read, which still finds the record answered, does not offer it again but
// sends the collection again, and once the server takes it nothing is held.
TEST(InboxGifts, ACollectionTheServerDidNotTakeIsNotOfferedAgainAndIsSentAgain) {
  Screens s;
  s.gameState.lives = 3;
  s.app.prefs().SetInt("Lifes", 3);
  s.world.server.Reply(kBulkPath, 503, "down", "text/plain");
  const GiftRow gift{"300", Payload(R"({"life":1})"), "202", Bob()};
  s.inbox.MyGiftRequests({gift});
  auto* row = s.RowAt<AcceptedFriendRequests>("Inbox/Gift", 1);
  ASSERT_TRUE(row);
  row->ToggleCheck();
  s.inbox.OnGiftAcceptClick();
  EXPECT_EQ(s.gameState.lives, 4);
  EXPECT_EQ(s.BulkRecords(0), (std::vector<std::string>{Record("300", "202", R"({"life":1})", 2)}));
  s.Settle();
  EXPECT_NE(s.app.prefs().GetString("heldCollections").find("300"), std::string::npos);

  s.inbox.MyGiftRequests({gift, GiftRow{"301", Payload(R"({"life":1})"), "303", Cid()}});
  std::vector<std::string> shown;
  for (auto* r : s.Rows("Inbox/Gift"))
    if (r->gameObject().activeSelf()) shown.push_back(r->req_id);
  EXPECT_EQ(shown, std::vector<std::string>{"301"});
  EXPECT_EQ(s.BulkRecords(1), s.BulkRecords(0));
  s.Settle();
  EXPECT_NE(s.app.prefs().GetString("heldCollections").find("300"), std::string::npos) << "still not taken";

  // Another player signed in on this phone is offered the row (it is not theirs to hold) and
  // sends nothing of it; the owner's hold comes back with the owner.
  s.app.prefs().SetString("fbID", "999");
  s.inbox.MyGiftRequests({gift});
  EXPECT_EQ(s.Rows("Inbox/Gift").size(), 1u);
  s.Settle();
  EXPECT_EQ(s.BulkCount(), 2u);
  s.app.prefs().SetString("fbID", kOwnId);

  s.world.server.Reply(kBulkPath, 200, R"({"applied":[],"unchanged":["300"],"rejected":[]})");
  s.inbox.MyGiftRequests({gift});
  EXPECT_EQ(s.BulkRecords(2), s.BulkRecords(0));
  s.Settle();
  EXPECT_FALSE(s.app.prefs().HasKey("heldCollections"));
  s.inbox.MyGiftRequests({gift});
  ASSERT_EQ(s.Rows("Inbox/Gift").size(), 1u) << "released: a record the server still reads as answered shows again";
  EXPECT_EQ(s.gameState.lives, 4);
}

// ---- pictures ---------------------------------------------------------------------------------

TEST(InboxPictures, DownloadsFillTheImageAndAFailureKeepsThePictureItHad) {
  struct Case {
    const char* name;
    test::ScriptedReply reply;
    std::optional<engine::Rect> rect;  // none: the previous picture stays
    const char* warning;
  };
  const Case cases[] = {
      {"smaller than the area", {200, Png(40, 30), "image/png"}, engine::Rect{0, 0, 40, 30}, nullptr},
      {"larger than the area", {200, Png(200, 150), "image/png"}, engine::Rect{0, 0, 128, 128}, nullptr},
      {"not found",
       {404, "no such user", "text/plain"},
       std::nullopt,
       "Friend picture not loaded for 404: HTTP/1.1 404 Not Found"},
      {"not a picture",
       {200, "<html>", "text/html"},
       std::nullopt,
       "Friend picture not loaded for 404: the reply is not a picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screens s;
    s.world.server.Reply("/404/picture", c.reply);
    auto& image = s.app.CreateObject("Probe").AddComponent<engine::Image>();
    image.sprite = Named("Before");
    s.inbox.GetPictureByURL("404", engine::Ref<engine::Image>(&image));
    s.Settle();
    const auto requests = s.world.server.Requests("/404/picture");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/404/picture?type=square&height=128&width=128");
    if (c.rect) {
      EXPECT_EQ(AreaOf(image.sprite), *c.rect);
      ASSERT_TRUE(image.sprite);
      EXPECT_EQ(image.sprite->pivot, (engine::Vector2{0, 0}));
      EXPECT_EQ(image.sprite->pixelsPerUnit, 1);
    } else {
      EXPECT_EQ(NameOf(image.sprite), "Before");
      EXPECT_TRUE(s.world.log().Contains(c.warning));
    }
  }
}

TEST(InboxPictures, RowsWithoutAFriendPictureAskForItAndARowGoneByThenIsLeftAlone) {
  Screens s;
  auto withPicture = Cid();
  withPicture->picture = Named("CidPicture");
  s.world.server.Reply("/202/picture", test::ScriptedReply{200, Png(40, 30), "image/png", 150ms});
  s.inbox.MyAppRequests(
      {RequestRow{"111", Payload(R"({"life":0})"), Bob()}, RequestRow{"112", Payload(R"({"life":0})"), withPicture}});
  ASSERT_TRUE(s.RowAt("Inbox/Request", 2));
  EXPECT_EQ(NameOf(SpriteOf(s.RowAt("Inbox/Request", 2)->reqPlayerImage)), "CidPicture");
  // The rows are rebuilt before Bob's picture arrives; the download finds its image gone.
  s.inbox.MyAppRequests({});
  s.Settle();
  EXPECT_EQ(s.world.server.Requests("/202/picture").size(), 1u);
  EXPECT_TRUE(s.world.server.Requests("/303/picture").empty());
  EXPECT_FALSE(test::AnyLineContains(s.world.log(), "Friend picture not loaded"));
  EXPECT_FALSE(test::AnyLineContains(s.world.log(), "Exception"));

  // A row still there gets its picture.
  s.inbox.MyAppRequests({RequestRow{"113", Payload(R"({"life":0})"), Bob()}});
  s.Settle();
  ASSERT_TRUE(s.RowAt("Inbox/Request", 1));
  EXPECT_EQ(AreaOf(SpriteOf(s.RowAt("Inbox/Request", 1)->reqPlayerImage)), (engine::Rect{0, 0, 40, 30}));
}

// ---- senders who are not among the player's friends ---------------------------------------------

TEST(InboxRows, ASenderWhoIsNoFriendShowsAsTheIdTheRowKnowsAndCanStillBeAnswered) {
  Screens s;
  s.inbox.MyAppRequests({RequestRow{"111", Payload(R"({"life":0})"), nullptr}});
  s.inbox.MyGiftRequests({GiftRow{"112", Payload(R"({"life":1})"), "77", nullptr}});
  auto* requestRow = s.RowAt<PlayerRequests>("Inbox/Request", 1);
  auto* giftRow = s.RowAt<AcceptedFriendRequests>("Inbox/Gift", 1);
  ASSERT_TRUE(requestRow && giftRow);
  auto& request = *requestRow;
  auto& gift = *giftRow;
  // The request reads know no id of such a sender; the gift reads know the answerer's.
  EXPECT_EQ(Screens::Line(requestRow), "Someone Asked for Life");
  EXPECT_EQ(SpriteOf(request.reqPlayerImage), UnknownFriendPicture(s.app));
  EXPECT_EQ(Screens::Line(giftRow), "77 Sent You Life");
  EXPECT_EQ(SpriteOf(gift.reqPlayerImage), UnknownFriendPicture(s.app));
  s.Settle();
  EXPECT_EQ(s.world.server.Requests("/77/picture").size(), 1u);
  EXPECT_EQ(AreaOf(SpriteOf(gift.reqPlayerImage)), (engine::Rect{0, 0, 40, 30}));
  EXPECT_TRUE(s.world.log().Contains("Request 111 is from no known friend, shown as Someone"));

  s.gameState.lives = 3;
  request.ToggleCheck();
  gift.ToggleCheck();
  s.inbox.OnAcceptClick();
  s.inbox.OnGiftAcceptClick();
  ASSERT_TRUE(request.req);
  EXPECT_EQ(request.req->REQDATA, R"({"life":1})");
  ASSERT_TRUE(gift.req);
  EXPECT_EQ(gift.req->TOID, "77");
  EXPECT_EQ(s.gameState.lives, 4);
}

// ---- the deep-link pop-up ---------------------------------------------------------------------

TEST(DeepLinkPopUp, OpensOnceThePictureIsInAndSendsTheCountRaisedByOne) {
  struct Case {
    const char* payload;
    const char* text;
    const char* sent;
  };
  const Case cases[] = {
      {R"({"life":0})", "Bob\nSent You Life", R"({"life":1})"},
      {R"({"gems":0})", "Bob\nSent You Gems", R"({"gems":1})"},
      {R"({"life":"2"})", "Bob\nSent You Life", R"({"life":3})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    Screens s;
    EXPECT_FALSE(s.Shown("DeepLink/PopUp"));
    s.world.server.ReplyOnce("/202/picture", test::ScriptedReply{200, Png(40, 30), "image/png", 150ms});
    // Through the game server's single read, as a deep link does.
    s.world.server.Reply(World::Path("/getapprequest"), 200,
                         std::string(R"([{"req_id":"555","fb_id":"202","to_id":"101","req_data":)") + c.payload + "}]");
    GetDataHelper::instance(s.app)->SingleGetApprequest("555");
    ASSERT_TRUE(s.world.RunUntil([&] { return !s.world.server.Requests("/202/picture").empty(); }));
    s.world.Frames(3);
    EXPECT_FALSE(s.Shown("DeepLink/PopUp"));  // the picture is not in yet
    EXPECT_EQ(TextOf(s.popUp.dataText), c.text);
    EXPECT_EQ(NameOf(SpriteOf(s.popUp.dataImage)), "RequestItem");
    ASSERT_TRUE(s.world.RunUntil([&] { return s.Shown("DeepLink/PopUp"); }));
    EXPECT_EQ(AreaOf(SpriteOf(s.popUp.friendImage)), (engine::Rect{0, 0, 40, 30}));
    for (const char* line : {"req_id555", "req_id202"}) EXPECT_TRUE(s.world.log().Contains(line)) << line;
    EXPECT_TRUE(s.world.log().Contains(std::string("Req_data") + json::serialize(Payload(c.payload))));

    // Sending: the record goes to the server; the Facebook request stays, since the asker finds
    // the gift through it (the answered-ids read removes it once collected).
    s.world.server.Reply(kUpdatePath, test::ScriptedReply{200, R"({"result":"applied"})", "application/json", 150ms});
    s.Tap("DeepLink/PopUp/Send");
    EXPECT_FALSE(s.Shown("DeepLink"));
    ASSERT_TRUE(s.world.RunUntil([&] { return !s.world.server.Requests(kUpdatePath).empty(); }));
    EXPECT_EQ(s.world.server.Requests(kUpdatePath).at(0).body, Record("555", kOwnId, c.sent, 1));
    s.Settle();
    EXPECT_EQ(s.Deletes(), 0u);
    EXPECT_EQ(s.popUp.req_data, Payload(c.sent));
  }
}

TEST(DeepLinkPopUp, AnAnswerTheServerDidNotTakeIsLoggedAndCanBeAnsweredAgain) {
  struct Case {
    const char* name;
    test::ScriptedReply reply;
  };
  const Case cases[] = {
      {"HTTP error", {500, "down", "text/plain"}},
      {"server error", {200, "Error", "text/plain"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screens s;
    s.world.server.Reply(kUpdatePath, c.reply);
    s.popUp.ShowRequest(DeepLinkRecord{"555", Payload(R"({"life":0})"), kOwnId, Bob()});
    ASSERT_TRUE(s.world.RunUntil([&] { return s.Shown("DeepLink/PopUp"); }));
    s.Tap("DeepLink/PopUp/Send");
    ASSERT_TRUE(s.world.RunUntil([&] {
      return s.world.log().Contains("The game server did not take the answer to request 555: it can be answered again");
    }));
    s.world.Frames(3);
    EXPECT_EQ(s.Deletes(), 0u);
  }
}

TEST(DeepLinkPopUp, LaterRequestsReplaceTheFriendTheItemAndThePicture) {
  Screens s;
  auto known = Bob();
  known->picture = Named("BobPicture");
  // A failed picture download keeps the friend record's picture and still opens the pop-up.
  s.world.server.ReplyOnce("/202/picture", test::ScriptedReply{404, "gone", "text/plain"});
  s.popUp.ShowRequest(DeepLinkRecord{"555", Payload(R"({"life":0})"), kOwnId, known});
  ASSERT_TRUE(s.world.RunUntil([&] { return s.Shown("DeepLink/PopUp"); }));
  EXPECT_EQ(NameOf(SpriteOf(s.popUp.friendImage)), "BobPicture");
  EXPECT_TRUE(s.world.log().Contains("Friend picture not loaded for 202: HTTP/1.1 404 Not Found"));
  s.Tap("DeepLink/PopUp/Close");
  EXPECT_FALSE(s.Shown("DeepLink"));

  // A sender who is no known friend: the previous friend is cleared, nothing to wait for.
  s.popUp.ShowRequest(DeepLinkRecord{"556", Payload(R"({"gems":"4"})"), kOwnId, nullptr});
  EXPECT_TRUE(s.Shown("DeepLink/PopUp"));
  EXPECT_FALSE(s.popUp.fd);
  EXPECT_EQ(TextOf(s.popUp.dataText), "Someone\nSent You Gems");
  EXPECT_EQ(SpriteOf(s.popUp.friendImage), UnknownFriendPicture(s.app));
  s.Tap("DeepLink/PopUp/Send");
  ASSERT_TRUE(s.world.RunUntil([&] { return !s.world.server.Requests(kUpdatePath).empty(); }));
  EXPECT_EQ(s.world.server.Requests(kUpdatePath).at(0).body,
            R"({"FBID":"","REQID":"556","TOID":"101","REQDATA":"{\"gems\":5}","FLAG":1})");

  // Shown again after the send closed it: hidden until the new picture is in, and a download
  // of an earlier request never lands on it.
  s.world.server.ReplyOnce("/303/picture", test::ScriptedReply{200, Png(200, 200), "image/png", 300ms});
  s.popUp.ShowRequest(DeepLinkRecord{"557", Payload(R"({"life":0})"), kOwnId, Cid()});
  s.world.Frames(2);
  EXPECT_TRUE(s.Shown("DeepLink"));
  EXPECT_FALSE(s.Shown("DeepLink/PopUp"));
  s.popUp.ShowRequest(DeepLinkRecord{"558", Payload(R"({"life":0})"), kOwnId, Bob()});
  ASSERT_TRUE(s.world.RunUntil([&] { return s.Shown("DeepLink/PopUp"); }));
  s.Settle();
  EXPECT_EQ(TextOf(s.popUp.dataText), "Bob\nSent You Life");
  EXPECT_EQ(AreaOf(SpriteOf(s.popUp.friendImage)), (engine::Rect{0, 0, 40, 30}));  // Bob's, not Cid's

  // A payload with neither a life nor gems has nothing to send: the pop-up hides, and a send
  // reached anyway writes nothing.
  s.popUp.ShowRequest(DeepLinkRecord{"559", Payload(R"({"boost":1})"), kOwnId, Bob()});
  EXPECT_FALSE(s.Shown("DeepLink/PopUp"));
  EXPECT_TRUE(
      s.world.log().Contains(R"(Deep-link request 559 holds neither a life nor gems, nothing to send: {"boost":1})"));
  s.popUp.OnSendData();
  s.Settle();
  EXPECT_EQ(s.world.server.Requests(kUpdatePath).size(), 1u);
  EXPECT_EQ(s.Deletes(), 0u);
}

}  // namespace
}  // namespace nectar
