// The client against the real game server, embedded: sign-ins of known and new players and the
// pushes that follow, checked in the server's store.
#include <gtest/gtest.h>

#include "gameserver/EmbeddedServer.h"
#include "platform/kit/GameStateObject.h"
#include "platform/kit/LevelController.h"
#include "server/DatabaseHelper.h"
#include "server/GetDataHelper.h"
#include "server/ServerRequest.h"
#include "social/FacebookManager.h"
#include "support/World.h"

namespace nectar {
namespace {

using test::World;

bool SignedIn(World& world) {
  auto* m = FacebookManager::instance(world.app());
  return m && m->onComplete && m->userNameArrived();
}

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() {
    world.AddUser("101", "Ann");
    world.AddUser("202", "Bob");
    world.AddUser("303", "Cid");
    world.facebook().MakeFriends("101", "202");
    world.facebook().MakeFriends("101", "303");
    gameserver::PlayerWrite ann;
    ann.fbId = "101";
    ann.name = "Ann";
    ann.scores = gameserver::LevelValues{1200, 800};
    ann.stars = gameserver::LevelValues{3, 1};
    ann.friends = std::vector<std::string>{"202"};
    embedded.SeedPlayer(ann);
    gameserver::PlayerWrite bob;
    bob.fbId = "202";
    bob.name = "Bob";
    bob.scores = gameserver::LevelValues{900};
    bob.friends = std::vector<std::string>{"101"};  // friendships show only when both lists name each other
    embedded.SeedPlayer(bob);
  }

  test::DeviceOptions As(const std::string& user) {
    auto options = test::DeviceOptions::LoggedInAs(user);
    options.server = embedded.url();
    return options;
  }

  // Frames until the game server holds what `done` looks for (its replies are real I/O).
  bool UntilServer(const std::function<bool(gameserver::Store&)>& done) {
    return world.RunUntil([&] { return done(embedded.store()); });
  }

  World world;
  gameserver::EmbeddedServer embedded{[] {
    gameserver::EmbeddedServerOptions options;
    options.tokenSecret = World::kTokenSecret;
    return options;
  }()};
};

TEST_F(EndToEnd, AKnownPlayerSignsInWithFriendsAndPushesTheRecordBack) {
  auto& app = world.Start(As("101"));
  ASSERT_TRUE(world.RunUntil([&] { return SignedIn(world); }));
  EXPECT_EQ(app.prefs().GetInt("Score1"), 1200);
  EXPECT_EQ(app.prefs().GetInt("LevelsPlayed"), 2);
  const auto& friends = GetDataHelper::instance(app)->playerFriendData;
  ASSERT_EQ(friends.size(), 2u) << "Ann and her friend with a record";
  ASSERT_TRUE(friends[1]);
  EXPECT_EQ(friends[1]->FacebookID, "202");
  EXPECT_EQ(friends[1]->level, 2);

  // The final push and the friends send reach the store: Cid joins Bob on Ann's list, and her
  // e-mail, which the seed did not have, arrives with the full record.
  ASSERT_TRUE(UntilServer([](gameserver::Store& store) {
    auto ann = store.Player("101");
    return ann && !ann->email.empty() && store.Friends("101").size() == 2;
  }));
  EXPECT_EQ(embedded.store().Player("101")->email, "Ann@example.com");
  EXPECT_TRUE(world.log().Contains("<color=green> UpdatePlayer: is called  </color>"));
}

TEST_F(EndToEnd, ANewPlayerIsRegisteredAndAWonLevelReachesTheServer) {
  auto& app = world.Start(As("303"));
  // The friends answer fails at sign-in: a friends send that reached the game server before the
  // record fetch would create the record, and the player would not be new any more.
  world.sdk().ScriptGraph(fb::GraphScript::Error("/me?fields=friends{id}", "try later"));
  ASSERT_TRUE(UntilServer([](gameserver::Store& store) {
    auto cid = store.Player("303");
    return cid && cid->counters != "{}";
  }));
  EXPECT_EQ(embedded.store().Player("303")->name, "Cid");
  EXPECT_TRUE(world.log().Contains("Registering New User"));
  // Asked for again, the friends reach the registered record.
  FacebookManager::instance(app)->GetUserFriends();
  ASSERT_TRUE(UntilServer([](gameserver::Store& store) { return store.Friends("303").size() == 1; }));

  // A won level: the scores push keeps the higher value on the server.
  auto* controller = kit::LevelController::Instance(app);
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(controller->OpenLevel(1));
  ASSERT_TRUE(controller->StartPlay());
  kit::LevelController::score(app) = 4321;
  controller->SetGameStatus(kit::GameState::Win);
  ASSERT_TRUE(UntilServer([](gameserver::Store& store) {
    auto cid = store.Player("303");
    return cid && cid->scores.find("4321") != std::string::npos;
  }));
}

TEST_F(EndToEnd, ABodyNamingAnotherPlayerIsRefused) {
  auto& app = world.Start(As("101"));
  ASSERT_TRUE(world.RunUntil([&] { return SignedIn(world); }));
  // Another player's id in the body, Ann's token in the header: the server refuses it.
  auto request =
      app.http().Send(CreatePostRequest(app, DatabaseHelper::Endpoints(app).GETPLAYERAll, PlayerIdBody("202")));
  ASSERT_TRUE(world.RunUntil([&] { return request->isDone; }));
  EXPECT_TRUE(request->isHttpError);
  EXPECT_EQ(request->responseCode, 403);
}

}  // namespace
}  // namespace nectar
