// The crowd mode's parts that decide what a run means: the generated graph, the fault list, the
// transport's delayed and dropped replies, and the invariants, each of which must name what broke.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "SimTransport.h"
#include "gameserver/EmbeddedServer.h"
#include "population/FacebookGraph.h"
#include "population/Faults.h"
#include "population/Invariants.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace nectar {
namespace {

using namespace sim;
using namespace sim::population;

// Tests the crowd simulation's building blocks: graphs made from a seed, fault text parsed into
// shares, requests sent through a SimTransport to a loopback server, and a ledger of what a run
// saw compared with the server and the simulated Facebook. WorldOptions gives the transport tests
// and InvariantWorld the same token secret for their Facebook worlds. In the transport tests one
// call to Poll stands for one frame. The invariant tests build an InvariantWorld, write the run's
// events into a Ledger, call Check, and read the results through Named and Joined.
fb::SimWorldOptions WorldOptions() {
  fb::SimWorldOptions options;
  options.tokenSecret = "secret";
  return options;
}

TEST(FacebookGraphTest, TheSameSeedGivesTheSameGraphOfMutualHeavyTailedFriendships) {
  GraphOptions options;
  options.users = 2000;
  const auto graph = GenerateGraph(options, 42);
  const auto again = GenerateGraph(options, 42);
  ASSERT_EQ(graph.friendships, again.friendships);
  // Another seed must change the graph, or a generator that ignored its seed would pass the
  // comparison above.
  EXPECT_NE(GenerateGraph(options, 43).friendships, graph.friendships);

  std::set<std::pair<std::size_t, std::size_t>> seen;
  for (const auto& [a, b] : graph.friendships) {
    // The smaller index comes first, which rules out befriending oneself and holding a pair in
    // reverse: (3, 7) passes, (7, 3) and (5, 5) fail. That leaves the set below to catch plain
    // repeats.
    EXPECT_LT(a, b);
    EXPECT_TRUE(seen.insert({a, b}).second) << "a friendship made twice: " << a << "-" << b;
  }
  for (std::size_t i = 0; i < graph.friends.size(); ++i)
    for (auto f : graph.friends[i]) {
      const auto& back = graph.friends[f];
      EXPECT_NE(std::find(back.begin(), back.end(), i), back.end()) << i << " and " << f;
    }
  const auto playing = std::count_if(graph.users.begin(), graph.users.end(), [](const auto& u) { return u.playing; });
  // The tolerance of 0.03 is 60 of the 2000 users. The seed is fixed, so the share doesn't vary
  // from run to run.
  EXPECT_NEAR(static_cast<double>(playing) / 2000, 1 - options.notPlayingShare, 0.03);
  const auto degrees = Degrees(graph);
  EXPECT_GE(degrees.median, 4u);
  EXPECT_LE(degrees.median, 8u);
  // The bound moves with the median: a median of 5 needs someone with at least 21 friends.
  EXPECT_GT(degrees.max, 4 * degrees.median) << "friend counts should have a long tail";
}

TEST(FaultsTest, ListsAreReadAndWhatIsWrongIsNamed) {
  const auto faults = ParseFaults("delay=0.25,drop=0.1,kill=0.5,server-kills=3");
  EXPECT_DOUBLE_EQ(faults.delayShare, 0.25);
  EXPECT_DOUBLE_EQ(faults.dropShare, 0.1);
  EXPECT_DOUBLE_EQ(faults.killShare, 0.5);
  EXPECT_EQ(faults.serverKills, 3);
  const struct {
    const char* text;
    const char* named;
  } wrong[] = {
      {"delay=2", "delay takes a share from 0 to 1"},
      {"drop=x", "drop takes a share"},
      {"kill", "needs =VALUE"},
      {"server-kills=-1", "server-kills takes a whole number"},
      {"flood=0.1", "unknown fault \"flood\""},
      {"delay=0.7,drop=0.5", "add up to more than 1"},
  };
  // The messages are matched in part, so the wording around the named piece may change. In the
  // last case 0.7 and 0.5 are each valid shares, and only their sum of 1.2 is refused.
  for (const auto& c : wrong) {
    try {
      ParseFaults(c.text);
      ADD_FAILURE() << c.text << " was taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << c.text << ": " << e.what();
    }
  }
}

// A delayed reply reaches the game that many frames late; a dropped request never reaches the
// server; a dropped reply does, but the game sees a time-out either way.
TEST(SimTransportFaultsTest, DelayedRepliesComeLateAndDroppedOnesTimeOut) {
  test::LoopbackServer server;
  server.Reply("/w", 200, "took it");
  // Each call of the callback takes the front fate, so a fate must be queued before its request
  // goes out; front() on an empty deque is undefined.
  std::deque<ReplyFate> fates;
  auto world = std::make_shared<fb::SimFacebookWorld>(WorldOptions());
  SimTransport transport(engine::MakeCurlTransport(), world, "https://graph.facebook.com", 0,
                         [&](const engine::WebRequest&) {
                           const auto fate = fates.front();
                           fates.pop_front();
                           return fate;
                         });
  // Queues the fate first, then sends. The returned request is the object the transport fills in,
  // so the reply is read from it after a Poll.
  auto send = [&](ReplyFate fate) {
    fates.push_back(fate);
    auto request = std::make_shared<engine::WebRequest>();
    request->url = server.url("/w");
    request->method = "POST";
    transport.Send(request);
    return request;
  };

  // A delay of 2 gives two empty polls and delivery on the third. Only the reply is held back:
  // after the first poll the server already has the request, while the transport still counts it
  // as in flight.
  const auto late = send({ReplyFate::Kind::Delay, 2});
  EXPECT_TRUE(transport.Poll().empty());
  EXPECT_EQ(server.Requests("/w").size(), 1u);
  EXPECT_EQ(transport.inFlight(), 1u);
  EXPECT_TRUE(transport.Poll().empty());
  const auto delivered = transport.Poll();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], late);
  EXPECT_EQ(late->text, "took it");
  EXPECT_EQ(transport.inFlight(), 0u);

  // The server's count tells the two drops apart, since the game sees a network error for both: it
  // stays at 1 here and rises to 2 for the dropped reply below.
  const auto lostOnTheWay = send({ReplyFate::Kind::DropRequest, 0});
  ASSERT_EQ(transport.Poll().size(), 1u);
  EXPECT_TRUE(lostOnTheWay->isNetworkError);
  EXPECT_EQ(lostOnTheWay->error, "Request timeout");
  EXPECT_EQ(server.Requests("/w").size(), 1u);

  const auto lostOnTheWayBack = send({ReplyFate::Kind::DropReply, 0});
  ASSERT_EQ(transport.Poll().size(), 1u);
  EXPECT_TRUE(lostOnTheWayBack->isNetworkError);
  EXPECT_TRUE(lostOnTheWayBack->text.empty());
  EXPECT_EQ(server.Requests("/w").size(), 2u);
}

// The server takes longer on the wall clock than the request's time-out, as it does when the
// machine stalls the process: the reply still comes in the next frame, and the game's request keeps
// its own time-out. A wall-clock time-out here would make two runs of one seed differ.
TEST(SimTransportFaultsTest, AReplySlowerOnTheWallClockThanTheTimeOutComesInTheNextFrame) {
  test::LoopbackServer server;
  // The reply takes 300 ms against a time-out of 50 ms, so Send and the single Poll below must
  // between them wait it out.
  server.Reply("/slow", test::ScriptedReply{200, "at last", "text/plain", std::chrono::milliseconds(300)});
  auto world = std::make_shared<fb::SimFacebookWorld>(WorldOptions());
  SimTransport transport(engine::MakeCurlTransport(), world, "https://graph.facebook.com", 0);
  auto request = std::make_shared<engine::WebRequest>();
  request->url = server.url("/slow");
  request->method = "POST";
  request->timeoutSeconds = 0.05;
  transport.Send(request);
  const auto delivered = transport.Poll();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_FALSE(request->isNetworkError) << request->error;
  EXPECT_EQ(request->responseCode, 200);
  EXPECT_EQ(request->text, "at last");
  // A transport that got its patience by raising the limit on the game's own request would show
  // here.
  EXPECT_DOUBLE_EQ(request->timeoutSeconds, 0.05);
}

// One player's record, two life requests from 101 to 202 on Facebook and on the server: the first
// answered (flag 1), the second collected (flag 2).
struct InvariantWorld {
  test::TempDir dir;
  gameserver::EmbeddedServer server{{}};
  fb::SimFacebookWorld facebook{WorldOptions()};
  std::string answered, collected;

  InvariantWorld() {
    facebook.AddUser({"101", "Ann", "", true});
    facebook.AddUser({"202", "Bob", "", true});
    facebook.MakeFriends("101", "202");
    gameserver::PlayerWrite ann;
    ann.fbId = "101";
    ann.name = "Ann";
    ann.scores = gameserver::LevelValues{100};
    ann.stars = gameserver::LevelValues{1};
    server.SeedPlayer(std::move(ann));
    // The ids Facebook hands out are reused for the server's records, so a request can be followed
    // on both sides.
    answered = facebook.SendAppRequest("101", {"202"}, "a life", "", "");
    collected = facebook.SendAppRequest("101", {"202"}, "a life", "", "");
    std::vector<gameserver::WriteOp> ops;
    // Each request is created before it is updated, and the collecting update is applied last, so
    // the second request passes through flag 1 before it reaches 2.
    for (const auto& id : {answered, collected}) {
      ops.push_back(gameserver::AppRequestCreate{id, "101", {"202"}, {"life", 0}});
      ops.push_back(gameserver::AppRequestUpdate{id, "", "202", {"life", 1}, 1, std::nullopt});
    }
    ops.push_back(gameserver::AppRequestUpdate{collected, "101", "202", {"life", 1}, 2, std::nullopt});
    server.Apply(std::move(ops));
  }

  std::vector<InvariantResult> Check(const Ledger& ledger, const std::vector<DeviceAtEnd>& devices = {}) {
    return CheckInvariants(ledger, server.store(), facebook, devices);
  }
};

// Returns a reference into the given results, so the vector must outlive it. An unknown name
// throws, which makes a misspelt invariant fail the test.
const InvariantResult& Named(const std::vector<InvariantResult>& results, const std::string& name) {
  for (const auto& r : results)
    if (r.name == name) return r;
  throw std::logic_error("no invariant " + name);
}

// Puts each failure on a line of its own, so one text can be searched for every expected part and
// shown when a part is absent.
std::string Joined(const InvariantResult& r) {
  std::string text;
  for (const auto& f : r.failures) text += f + "\n";
  return text;
}

TEST(InvariantsTest, ARunThatLostNothingHoldsEveryOne) {
  InvariantWorld w;
  Ledger ledger;
  ledger.Sent(w.answered);
  ledger.Sent(w.collected);
  ledger.SawProgress("101", {{100, 1}});
  // The server's record of this request still stands at flag 1; the collection noted in the ledger
  // is enough for the invariant to hold.
  ledger.Collected(w.answered, "101", "");
  ledger.Collected(w.collected, "101", "");
  ledger.RewardPaid("101", "303", "");
  // The simulated Facebook is asked to delete a request by its id joined to the recipient's.
  // Without these two deletions the requests would still wait for 202.
  w.facebook.DeleteAppRequest(w.collected + "_202");
  w.facebook.DeleteAppRequest(w.answered + "_202");
  const auto results = w.Check(ledger);
  ASSERT_EQ(results.size(), 5u);
  for (const auto& r : results) EXPECT_TRUE(r.held()) << r.name << ":\n" << Joined(r);
  // An invariant that looked at nothing would hold as well, so the count shows that both requests
  // were checked.
  EXPECT_EQ(Named(results, "life-reaches-asker-once").checked, 2u);
}

TEST(InvariantsTest, EachLossIsNamedWithThePlayerTheLevelOrTheRequest) {
  InvariantWorld w;
  Ledger ledger;
  ledger.SawProgress("101", {{200, 2}});
  // Two collections by different players break two rules at once: the life was collected twice,
  // and once by 202, who isn't the asker. The other request is never collected, which is the third
  // failure expected below.
  ledger.Collected(w.collected, "101", "");
  ledger.Collected(w.collected, "202", "");
  ledger.RewardPaid("101", "303", "");
  ledger.RewardPaid("101", "303", "");
  const auto device = w.dir.path() / "phone";
  std::filesystem::create_directories(device / "data");
  // The folders must exist first, as ofstream doesn't create them. The temporary stream closes at
  // the end of the statement, so the bytes are in the file before Check runs.
  std::ofstream(device / "data" / "SavedGame.bin") << "not a saved game";
  // The device ends with 150 points after having had 200, so progress counts as lost although its
  // 2 stars are unchanged.
  const auto results = w.Check(ledger, {{"101", device, {{150, 2}}}});

  const struct {
    const char* invariant;
    std::vector<std::string> named;
  } expected[] = {
      {"progress-kept",
       {"player 101 level 1: the server has 100 points and 1 stars; a device had 200 and 2",
        "phone (101) level 1: the device ends with 150 points and 2 stars; it had 200 and 2"}},
      {"life-reaches-asker-once",
       {"request " + w.answered + " (asked by 101, answered by 202): the life never reached the asker",
        "request " + w.collected + " (asked by 101): its life was collected 2 times",
        "request " + w.collected + ": collected by 202, not by its asker 101"}},
      {"invite-reward-once", {"101 was paid the invite reward for 303 2 times"}},
      {"answered-leave-facebook", {"request " + w.collected + " (collected by 101) still waits for 202 on Facebook"}},
      {"saved-games-readable", {(device / "data" / "SavedGame.bin").string() + ": "}},
  };
  for (const auto& e : expected) {
    const auto& r = Named(results, e.invariant);
    EXPECT_FALSE(r.held()) << e.invariant;
    const auto text = Joined(r);
    for (const auto& part : e.named) EXPECT_NE(text.find(part), std::string::npos) << e.invariant << ":\n" << text;
  }
}

}  // namespace
}  // namespace nectar
