// The sign-in: Facebook log-in, the Graph lookups, the record fetch and merge, the sequence's waits.
#include <gtest/gtest.h>

#include "platform/kit/NetworkFacade.h"
#include "platform/kit/Toast.h"
#include "server/GetDataHelper.h"
#include "social/FacebookManager.h"
#include "support/World.h"

namespace nectar {
namespace {

using test::World;

const char* kKnownPlayer =
    R"([{"fb_id":"101","name":"Ann","score_data":{"1":"120","2":300},"level_stars":{"1":3,"2":1},)"
    R"("boosts":{"Lifes":4,"Gems":55,"ExtraMoves":2}},)"
    R"({"fb_id":"202","name":"Bob","score_data":"{\"1\":\"90\"}"}])";

TEST(SignIn, KnownPlayerOnFirstLaunchTakesTheServersProgress) {
  World world;
  world.AddUser("101", "Ann");
  world.server.Reply(World::Path("/getplayeralldata"), 200, kKnownPlayer);
  auto& app = world.Start(test::DeviceOptions::LoggedInAs("101"));
  ASSERT_TRUE(world.RunUntil([&] {
    auto* m = FacebookManager::instance(app);
    return m && m->onComplete && m->userNameArrived();
  }));
  world.Frames(3);
  auto& prefs = app.prefs();
  EXPECT_EQ(prefs.GetString("fbID"), "101");
  EXPECT_EQ(prefs.GetString("playerName"), "Ann");
  EXPECT_EQ(prefs.GetInt("Score1"), 120);
  EXPECT_EQ(prefs.GetInt("Score2"), 300);
  EXPECT_EQ(prefs.GetInt("Level1"), 3);
  EXPECT_EQ(prefs.GetInt("LevelsPlayed"), 2);
  EXPECT_EQ(prefs.GetInt("Gems"), 55);
  EXPECT_EQ(prefs.GetInt("firstLaunch"), 1);
  EXPECT_TRUE(world.log().Contains("Already user Registered"));
  EXPECT_TRUE(kit::NetworkFacade::Instance(app)->IsLoggedIn());
  ASSERT_EQ(FacebookManager::Friends(app).size(), 2u);
  EXPECT_EQ(GetDataHelper::instance(app)->playerFriendData[1].level, 2);
  const auto requests = world.server.Requests(World::Path("/getplayeralldata"));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "{\"FBID\":\"101\"} ");
}

}  // namespace
}  // namespace nectar
