// The Facebook stand-in: Graph answer shapes, dialogs, log-in outcomes, delivery timing, tokens.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "platform/engine/App.h"
#include "platform/facebook/Base64Url.h"
#include "platform/facebook/FacebookSdk.h"
#include "platform/facebook/TokenSigner.h"
#include "simfacebook/SimFacebookSdk.h"
#include "simfacebook/SimFacebookWorld.h"

namespace nectar::fb {
namespace {

namespace json = boost::json;

// A fixed start for the simulated clock, so token expiry does not depend on the machine's time.
// Literal payloads in the token tests are written against it: an "exp" of 1700000060 is kNow + 60.
constexpr std::int64_t kNow = 1'700'000'000;

// Records what a callback delivers. calls is counted apart from result because a callback may
// legitimately arrive with a null result, which must be told from one that never arrived.
template <typename R>
struct Capture {
  int calls = 0;
  std::shared_ptr<const R> result;
  ResultCallback<R> Callback() {
    // Holds a pointer to this Capture, so the object must stay in place and alive until the result
    // has been delivered or the SDK is gone.
    return [this](std::shared_ptr<const R> r) {
      ++calls;
      result = std::move(r);
    };
  }
};

// Ann (101) is friends with Bob (202) and Cid (303), who play, and Dee (404), who does not.
// Eve (505) plays alone; her only friend is Dee.
class FacebookTest : public ::testing::Test {
 protected:
  FacebookTest() {
    SimWorldOptions options;
    options.tokenSecret = "test-secret";
    // Reads the fixture's now each time the world asks, not once at construction.
    options.clock = [this] { return now; };
    world = std::make_shared<SimFacebookWorld>(std::move(options));
    // The fields are id, first name, e-mail and whether the user plays. Cid and Eve have no
    // e-mail; Dee is the one who does not play, which drives the friends-list and request-filter
    // tests.
    world->AddUser({"101", "Ann", "ann@example.com", true});
    world->AddUser({"202", "Bob", "bob@example.com", true});
    world->AddUser({"303", "Cid", "", true});
    world->AddUser({"404", "Dee", "dee@example.com", false});
    world->AddUser({"505", "Eve", "", true});
    world->MakeFriends("101", "202");
    world->MakeFriends("101", "303");
    world->MakeFriends("101", "404");
    world->MakeFriends("505", "404");
    SignInAs("101");
  }

  // Builds a new SDK over the same world: requests, shares and users carry over to the next
  // viewer, while scripts and open dialogs belong to the SDK that is replaced. No user means
  // logged out.
  void SignInAs(std::optional<std::string> user) {
    SimSdkOptions options;
    options.loggedInAs = std::move(user);
    sdk = std::make_shared<SimFacebookSdk>(app, world, options);
    InstallFacebook(app, sdk);
  }

  void Frame() { app.Frame(0.016); }

  // Sends one call and runs the single frame that delivers it. The callback points at a local
  // Capture, so this helper suits only the default delivery of one frame; a later delivery would
  // reach a Capture that no longer exists. A null return means the callback came without a result.
  std::shared_ptr<const GraphResult> Graph(const std::string& path, HttpMethod method = HttpMethod::GET,
                                           FormFields form = {}) {
    Capture<GraphResult> capture;
    sdk->API(path, method, capture.Callback(), std::move(form));
    Frame();
    EXPECT_EQ(capture.calls, 1) << path;
    return capture.result;
  }

  std::string GraphText(const std::string& path, HttpMethod method = HttpMethod::GET, FormFields form = {}) {
    auto result = Graph(path, method, std::move(form));
    // Gives a text that matches no expected answer, so a missing result fails the caller's
    // comparison instead of dereferencing null.
    if (!result) return "<no result>";
    // The error text after << is evaluated only when the expectation fails, that is, when error
    // holds a value.
    EXPECT_FALSE(result->error) << path << ": " << *result->error;
    return result->rawResult;
  }

  std::int64_t now = kNow;
  std::shared_ptr<SimFacebookWorld> world;
  engine::App app{engine::AppConfig{}};
  std::shared_ptr<SimFacebookSdk> sdk;
};

// --- Graph answers ----------------------------------------------------------------------------

TEST_F(FacebookTest, GraphAnswersHaveTheRealShapes) {
  struct Case {
    const char* path;
    const char* answer;
  };
  // The answers are compared as exact text, so member order counts: requested fields come first
  // and id is appended, unless id was asked for, when it keeps its requested place. In the friends
  // answer total_count is 3 because Dee is counted, though she is not listed.
  const Case cases[] = {
      {"/me?fields=first_name", R"({"first_name":"Ann","id":"101"})"},
      {"/me?fields=email", R"({"email":"ann@example.com","id":"101"})"},
      {"/me?fields=friends{id}",
       R"({"friends":{"data":[{"id":"202"},{"id":"303"}],"paging":{"cursors":{"before":"MjAy","after":"MzAz"}},)"
       R"("summary":{"total_count":3}},"id":"101"})"},
      {"/me?fields=apprequests{id}", R"({"id":"101"})"},
      {"/101/picture?g&width=128&height=128&redirect=false",
       R"({"data":{"height":128,"is_silhouette":false,)"
       R"("url":"https://graph.facebook.com/101/picture?type=square&height=128&width=128","width":128}})"},
      // Another user's node, without the leading slash; e-mail is shown to its owner only.
      {"202?fields=first_name", R"({"first_name":"Bob","id":"202"})"},
      {"/202?fields=email", R"({"id":"202"})"},
      {"/me?fields=id,first_name", R"({"id":"101","first_name":"Ann"})"},
  };
  for (const auto& c : cases) {
    auto result = Graph(c.path);
    ASSERT_TRUE(result) << c.path;
    EXPECT_FALSE(result->error) << c.path;
    EXPECT_EQ(result->rawResult, c.answer) << c.path;
    // Writing the parsed value out again must give the same text, which ties the json member to
    // rawResult, including member order.
    EXPECT_EQ(json::serialize(result->json), c.answer) << c.path;
  }
}

// The list and the count differ on purpose: Eve's only friend does not play, so data is empty and
// paging is absent, while total_count is 1.
TEST_F(FacebookTest, FriendsListsOnlyFriendsWhoUseTheApp) {
  SignInAs("505");
  EXPECT_EQ(GraphText("/me?fields=friends{id}"), R"({"friends":{"data":[],"summary":{"total_count":1}},"id":"505"})");

  // Dee starts playing: from then on she is listed, for Eve and for Ann alike.
  world->SetUsesApp("404", true);
  EXPECT_EQ(GraphText("/me?fields=friends{id}"),
            R"({"friends":{"data":[{"id":"404"}],"paging":{"cursors":{"before":"NDA0","after":"NDA0"}},)"
            R"("summary":{"total_count":1}},"id":"505"})");
  SignInAs("101");
  auto ids = json::parse(GraphText("/me?fields=friends{id}")).at("friends").at("data");
  EXPECT_EQ(json::serialize(ids), R"([{"id":"202"},{"id":"303"},{"id":"404"}])");
}

TEST_F(FacebookTest, AppRequestsArePresentOnlyForUsersWhoHaveSome) {
  // Returns the bare request id. What a recipient sees is that id with "_" and the recipient's own
  // id added, as in the "_101" endings expected below.
  const std::string fromBob = world->SendAppRequest("202", {"101"}, "Ask for A Life", "", "Life");
  const std::string fromCid = world->SendAppRequest("303", {"101"}, "Ask for A Life", "", "Life");
  const std::string toBob = world->SendAppRequest("101", {"202"}, "Ask for A Life", "", "Life");

  auto mine = json::parse(GraphText("/me?fields=apprequests{id}")).as_object();
  EXPECT_EQ(json::serialize(mine.at("apprequests").at("data")),
            R"([{"id":")" + fromBob + R"(_101"},{"id":")" + fromCid + R"(_101"}])");
  EXPECT_TRUE(mine.at("apprequests").as_object().contains("paging"));
  EXPECT_EQ(mine.at("id"), "101");

  // Nested fields are answered for each friend in turn: Bob's entry shows the request Ann sent
  // him, under his own "_202" id.
  auto friends = json::parse(GraphText("/me?fields=friends{apprequests{id}}")).at("friends").at("data").as_array();
  ASSERT_EQ(friends.size(), 2u);
  EXPECT_EQ(json::serialize(friends[0].at("apprequests").at("data")), R"([{"id":")" + toBob + R"(_202"}])");
  EXPECT_EQ(friends[0].at("id"), "202");
  EXPECT_EQ(json::serialize(friends[1]), R"({"id":"303"})");  // no requests: no member
}

TEST_F(FacebookTest, SingleDeleteRemovesTheViewersRequestOnly) {
  // One send to two people makes two separate requests under a common id, so deleting Ann's must
  // leave Bob's.
  const std::string id = world->SendAppRequest("303", {"101", "202"}, "m", "", "t");

  // The bare id is resolved for the signed-in user: as Ann it means the request ending in "_101".
  EXPECT_EQ(GraphText("/" + id, HttpMethod::DELETE), R"({"success":true})");
  ASSERT_EQ(world->appRequests().size(), 1u);
  EXPECT_EQ(world->appRequests()[0].id, id + "_202");

  // Gone already, and someone else's: both refused with Graph's error.
  for (const std::string& target : {id, id + "_202"}) {
    auto again = Graph("/" + target, HttpMethod::DELETE);
    ASSERT_TRUE(again && again->error);
    EXPECT_EQ(again->json.at("error").at("type"), "GraphMethodException");
    EXPECT_EQ(again->json.at("error").at("code"), 100);
  }
  EXPECT_EQ(world->appRequests().size(), 1u);

  // The full id of one's own request works too.
  SignInAs("202");
  // Written without a leading slash, which the path rules accept as well.
  EXPECT_EQ(GraphText(id + "_202", HttpMethod::DELETE), R"({"success":true})");
  EXPECT_TRUE(world->appRequests().empty());
}

TEST_F(FacebookTest, BatchDeleteAnswersEachRequestInOrder) {
  const std::string a = world->SendAppRequest("202", {"101"}, "m", "", "t");
  const std::string b = world->SendAppRequest("303", {"101"}, "m", "", "t");
  // The middle entry names a request that does not exist and the last uses a lower-case method.
  // The first must not be undone by the failure, and the last must still be carried out.
  const std::string batch = R"([{"method":"DELETE","relative_url":")" + a +
                            R"("},{"method":"DELETE","relative_url":"999"},{"method":"delete","relative_url":")" + b +
                            R"("}])";

  auto answer = json::parse(GraphText("/batch", HttpMethod::POST, {{"batch", batch}})).as_array();
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[0].at("code"), 200);
  EXPECT_EQ(answer[0].at("body"), R"({"success":true})");
  EXPECT_EQ(answer[0].at("headers").at(0).at("name"), "Content-Type");
  EXPECT_EQ(answer[1].at("code"), 400);
  // The body of each answer is itself JSON in a string, so it needs a second parse.
  EXPECT_EQ(json::parse(answer[1].at("body").as_string()).at("error").at("code"), 100);
  EXPECT_EQ(answer[2].at("code"), 200);
  EXPECT_TRUE(world->appRequests().empty());

  // An empty batch is not an error; it is answered with an empty array.
  EXPECT_EQ(GraphText("/batch", HttpMethod::POST, {{"batch", "[]"}}), "[]");
}

TEST_F(FacebookTest, BadGraphCallsAnswerGraphErrors) {
  struct Case {
    const char* path;
    HttpMethod method;
    FormFields form;
    int code;
  };
  // Cases differ in what is wrong: an unknown edge or an unclosed brace gives 2500, an unknown
  // name such as "nobody" gives 803, while an unknown numeric id, a bad field or a malformed batch
  // gives 100.
  const Case cases[] = {
      {"/me/nothing", HttpMethod::GET, {}, 2500},
      {"/me?fields=nickname", HttpMethod::GET, {}, 100},
      {"/me?fields=friends{id", HttpMethod::GET, {}, 2500},
      {"/me?fields=first_name{id}", HttpMethod::GET, {}, 100},
      {"/nobody", HttpMethod::GET, {}, 803},
      {"/999999", HttpMethod::GET, {}, 100},
      {"/me?fields=%zz", HttpMethod::GET, {}, 100},
      {"/101/picture?width=wide&redirect=false", HttpMethod::GET, {}, 100},
      {"/me", HttpMethod::POST, {}, 100},
      {"/batch", HttpMethod::POST, {}, 100},
      {"/batch", HttpMethod::POST, {{"batch", "not json"}}, 100},
      {"/batch", HttpMethod::POST, {{"batch", R"([{"method":"DELETE"}])"}}, 100},
      {"/batch", HttpMethod::POST, {{"batch", R"([{"method":"PUT","relative_url":"1"}])"}}, 100},
  };
  for (const auto& c : cases) {
    auto result = Graph(c.path, c.method, c.form);
    ASSERT_TRUE(result && result->error) << c.path;
    EXPECT_FALSE(result->error->empty()) << c.path;
    // The same message must be in both places, since a caller may read either error or the parsed
    // json.
    EXPECT_EQ(json::value_to<std::string>(result->json.at("error").at("message")), *result->error) << c.path;
    EXPECT_EQ(result->json.at("error").at("code"), c.code) << c.path;
  }

  // Without a user, "/me" and another user's node are both refused, but with different messages,
  // because "/me" has nobody to stand for.
  SignInAs(std::nullopt);
  auto loggedOut = Graph("/me?fields=first_name");
  ASSERT_TRUE(loggedOut && loggedOut->error);
  EXPECT_EQ(*loggedOut->error, "An active access token must be used to query information about the current user.");
  // A user's picture is public, as on Facebook; everything else of theirs needs a token.
  auto picture = Graph("/101/picture?type=square&height=128&width=128");
  ASSERT_TRUE(picture);
  EXPECT_FALSE(picture->error);
  EXPECT_TRUE(picture->texture);
  auto name = Graph("/101?fields=first_name");
  ASSERT_TRUE(name && name->error);
  EXPECT_EQ(*name->error, "An access token is required to request this resource.");
}

TEST_F(FacebookTest, ScriptedGraphFaultsReplaceTheNextMatchingCallOnly) {
  // Written without the leading slash, yet it must match the call made with one further down.
  sdk->ScriptGraph(GraphScript::Error("me?fields=first_name", "name lookup failed"));
  sdk->ScriptGraph(GraphScript::Raw("/me?fields=apprequests{id}", "not json"));
  sdk->ScriptGraph(GraphScript::Drop("/me?fields=friends{id}"));

  // Matches none of the three scripts, so it gets the genuine answer and uses none of them up.
  EXPECT_EQ(GraphText("/me?fields=email"), R"({"email":"ann@example.com","id":"101"})");
  auto failed = Graph("/me?fields=first_name");
  ASSERT_TRUE(failed && failed->error);
  EXPECT_EQ(*failed->error, "name lookup failed");
  // The same path again: the script was spent on the first call, so the real answer is back.
  EXPECT_EQ(GraphText("/me?fields=first_name"), R"({"first_name":"Ann","id":"101"})");

  auto garbage = Graph("/me?fields=apprequests{id}");
  ASSERT_TRUE(garbage);
  // Unparseable text is not reported as an error; the only sign of it is that json is null.
  EXPECT_FALSE(garbage->error);
  EXPECT_EQ(garbage->rawResult, "not json");
  EXPECT_TRUE(garbage->json.is_null());

  // A dropped answer still calls back once, with null; the helper checks the count of one.
  EXPECT_EQ(Graph("/me?fields=friends{id}"), nullptr);
}

// Without redirect=false the picture comes back as an image and not as JSON that holds a link to
// it.
TEST_F(FacebookTest, PictureWithoutRedirectIsATexture) {
  auto result = Graph("202/picture?type=square&height=128&width=128");
  ASSERT_TRUE(result && result->texture);
  EXPECT_FALSE(result->error);
  EXPECT_EQ(result->texture->width, 128);
  EXPECT_EQ(result->texture->height, 128);
  // The same user and size give the same bytes every time, and two users differ, so pictures can
  // be compared in tests.
  EXPECT_EQ(world->PicturePng("202", 128, 128), world->PicturePng("202", 128, 128));
  EXPECT_NE(world->PicturePng("202", 128, 128), world->PicturePng("303", 128, 128));
}

// --- log-in ---------------------------------------------------------------------------------

TEST_F(FacebookTest, LoginOutcomesArriveInTheNextFrame) {
  struct Case {
    const char* name;
    LoginOutcome outcome;
    // False means the callback gets a null pointer, unlike the "empty" case, where a result object
    // arrives without any content.
    bool hasResult;
    std::optional<std::string> error;
    bool cancelled;
    bool loggedIn;
  };
  // The "empty error" case shows that an error is judged by the presence of a value and not by its
  // text: an empty message still counts as a failure.
  const Case cases[] = {
      {"accept", LoginOutcome::AcceptAs("202"), true, std::nullopt, false, true},
      {"cancel", LoginOutcome::Cancel(), true, std::nullopt, true, false},
      {"error", LoginOutcome::Fail("denied"), true, "denied", false, false},
      {"empty error", LoginOutcome::Fail(""), true, "", false, false},
      {"empty", LoginOutcome::Empty(), true, std::nullopt, false, false},
      {"none", LoginOutcome::NoResult(), false, std::nullopt, false, false},
      {"unknown user", LoginOutcome::AcceptAs("999"), true, "Unknown Facebook user: 999", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new, logged-out SDK for each case, so an accepted log-in does not leak into the following
    // ones.
    SignInAs(std::nullopt);
    Capture<LoginResult> capture;
    bool loggedInAtCallback = false;
    sdk->ScriptLogin(c.outcome);
    sdk->LogInWithReadPermissions({"public_profile", "email", "user_friends"},
                                  [&, inner = capture.Callback()](std::shared_ptr<const LoginResult> r) {
                                    // Taken inside the callback, because client code acts on the
                                    // log-in state there: it must already be updated when the
                                    // result arrives.
                                    loggedInAtCallback = sdk->IsLoggedIn();
                                    inner(std::move(r));
                                  });
    // The outcome was scripted before the call, yet neither the callback nor the log-in state may
    // change until a frame has run.
    EXPECT_EQ(capture.calls, 0);
    EXPECT_FALSE(sdk->IsLoggedIn());
    Frame();
    ASSERT_EQ(capture.calls, 1);
    EXPECT_EQ(loggedInAtCallback, c.loggedIn);
    EXPECT_EQ(sdk->IsLoggedIn(), c.loggedIn);
    ASSERT_EQ(capture.result != nullptr, c.hasResult);
    // The checks below dereference the result, which is null in this case.
    if (!c.hasResult) continue;
    EXPECT_EQ(capture.result->error, c.error);
    EXPECT_EQ(capture.result->cancelled, c.cancelled);
    EXPECT_EQ(capture.result->rawResult.empty(), std::string(c.name) == "empty");
    EXPECT_EQ(capture.result->accessToken.has_value(), c.loggedIn);
  }
}

TEST_F(FacebookTest, AcceptedLoginCarriesAVerifiableToken) {
  SignInAs(std::nullopt);
  Capture<LoginResult> capture;
  // Dee is not a player yet, so the check of usesApp further down shows a change made by the
  // log-in itself.
  sdk->ScriptLogin(LoginOutcome::AcceptAs("404"));
  sdk->LogInWithReadPermissions({"public_profile", "email"}, capture.Callback());
  Frame();
  ASSERT_TRUE(capture.result && capture.result->accessToken);
  const auto& token = *capture.result->accessToken;
  // The world that issued the token can check it and read the user id back from it, which is what
  // lets a server trust the id without asking the client.
  EXPECT_EQ(world->VerifyToken(token.tokenString), "404");
  EXPECT_EQ(sdk->CurrentAccessToken()->userId, "404");
  EXPECT_TRUE(world->FindUser("404")->usesApp);  // logging in makes a player
  auto raw = json::parse(capture.result->rawResult);
  EXPECT_EQ(raw.at("user_id"), "404");
  EXPECT_EQ(raw.at("access_token"), token.tokenString.c_str());

  // Publish permission keeps what was granted; log-out forgets the token at once.
  sdk->ScriptLogin(LoginOutcome::AcceptAs(""));
  sdk->LogInWithPublishPermissions({"publish_actions"}, capture.Callback());
  Frame();
  // Earlier permissions keep their order and the new one is appended; the publish dialog asked
  // only for the last.
  EXPECT_EQ(sdk->CurrentAccessToken()->permissions,
            (std::vector<std::string>{"public_profile", "email", "publish_actions"}));
  sdk->LogOut();
  // No Frame in between: unlike log-in, log-out takes effect inside the call.
  EXPECT_FALSE(sdk->IsLoggedIn());
  EXPECT_FALSE(sdk->CurrentAccessToken());
}

TEST_F(FacebookTest, UnansweredDialogStaysOpenUntilScripted) {
  SignInAs(std::nullopt);
  Capture<LoginResult> capture;
  sdk->LogInWithReadPermissions({"public_profile"}, capture.Callback());
  // Several frames make sure that the dialog is waiting for an outcome and is not merely slow to
  // deliver.
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(capture.calls, 0);
  EXPECT_EQ(sdk->openDialogs(), 1u);
  ASSERT_EQ(sdk->loginDialogs().size(), 1u);
  EXPECT_FALSE(sdk->loginDialogs()[0].publish);

  // A script set after the dialog opened answers that dialog, but the result still waits for the
  // next frame, as the zero count below shows.
  sdk->ScriptLogin(LoginOutcome::AcceptAs("101"));
  EXPECT_EQ(capture.calls, 0);
  Frame();
  EXPECT_EQ(capture.calls, 1);
  EXPECT_EQ(sdk->openDialogs(), 0u);
}

// --- app-request dialog ---------------------------------------------------------------------

TEST_F(FacebookTest, AppRequestDialogOutcomes) {
  struct Case {
    const char* name;
    const char* filter;
    AppRequestOutcome outcome;
    // Null marks the cases refused because the filter does not list a chosen recipient; there the
    // error text is searched instead of comparing rawResult.
    const char* rawResult;  // "" for a sent request (its id is new)
    bool sent;
  };
  // Ann is signed in throughout. Recipients are accepted all together or not at all: in
  // "non-player to players" Bob alone would be valid, but Dee makes the whole request fail and
  // nothing is stored.
  const Case cases[] = {
      {"two players", "app_users", AppRequestOutcome::Send({"202", "303"}), "", true},
      {"invite", "app_non_users", AppRequestOutcome::Send({"404"}), "", true},
      {"non-player to players", "app_users", AppRequestOutcome::Send({"202", "404"}), nullptr, false},
      {"player to invite", "app_non_users", AppRequestOutcome::Send({"202"}), nullptr, false},
      {"not a friend", "app_users", AppRequestOutcome::Send({"505"}), nullptr, false},
      {"cancel", "app_users", AppRequestOutcome::Cancel(), R"({"cancelled":true})", false},
      {"fail", "app_users", AppRequestOutcome::Fail("dialog failed"), R"({"error":"dialog failed"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The world is shared by all the cases, so each measures its own growth: it starts at 0, then
    // 2 after the first case and 3 after the second.
    const std::size_t before = world->appRequests().size();
    Capture<AppRequestResult> capture;
    sdk->ScriptAppRequest(c.outcome);
    sdk->AppRequest("Ask for A Life", std::nullopt, {c.filter}, {}, std::nullopt, R"({"challenge_score":1250})", "Life",
                    capture.Callback());
    EXPECT_EQ(capture.calls, 0);
    Frame();
    ASSERT_EQ(capture.calls, 1);
    ASSERT_TRUE(capture.result);
    const auto& result = *capture.result;
    const auto& recipients = c.outcome.recipients;
    if (c.sent) {
      EXPECT_FALSE(result.error);
      ASSERT_TRUE(result.requestId);
      EXPECT_EQ(result.to, recipients);
      std::string to;
      // Joins the ids with commas for the expected text, for example "202,303".
      for (const auto& r : recipients) to += (to.empty() ? "" : ",") + r;
      EXPECT_EQ(result.rawResult, R"({"request":")" + *result.requestId + R"(","to":")" + to + R"("})");
      ASSERT_EQ(world->appRequests().size(), before + recipients.size());
      const auto& made = world->appRequests()[before];
      // The first request stored by this case sits at index before, and its id ends in the first
      // recipient's.
      EXPECT_EQ(made.id, *result.requestId + "_" + recipients[0]);
      EXPECT_EQ(made.from, "101");
      EXPECT_EQ(made.data, R"({"challenge_score":1250})");
      EXPECT_EQ(made.title, "Life");
    } else {
      EXPECT_FALSE(result.requestId);
      EXPECT_TRUE(result.to.empty());
      EXPECT_EQ(world->appRequests().size(), before);
      // Of the cases that send nothing, only "cancel" sets cancelled, and all the others carry an
      // error instead.
      EXPECT_EQ(result.cancelled, std::string(c.name) == "cancel");
      EXPECT_EQ(result.error.has_value(), std::string(c.name) != "cancel");
      if (c.rawResult) {
        EXPECT_EQ(result.rawResult, c.rawResult);
      } else {
        EXPECT_NE(result.error->find("does not offer"), std::string::npos) << *result.error;
      }
    }
  }
}

// A null result is different from no answer: the first frame leaves the dialog open with no call,
// and only the scripted outcome brings one call with a null pointer.
TEST_F(FacebookTest, AppRequestDialogWithoutAResult) {
  Capture<AppRequestResult> capture;
  sdk->AppRequest("m", std::nullopt, {"app_users"}, {}, std::nullopt, "", "t", capture.Callback());
  Frame();
  EXPECT_EQ(capture.calls, 0);  // open until the scenario answers
  sdk->ScriptAppRequest(AppRequestOutcome::NoResult());
  Frame();
  EXPECT_EQ(capture.calls, 1);
  EXPECT_EQ(capture.result, nullptr);
}

// --- links, sharing, initialisation ---------------------------------------------------------

TEST_F(FacebookTest, AppLinksComeFromTheWorld) {
  const std::string link = world->AppRequestLink("111,222");
  // The comma between the ids must be percent-encoded as %2C to stay within one query value.
  EXPECT_NE(link.find("?request_ids=111%2C222&ref=notif"), std::string::npos) << link;
  world->SetAppLink("101", link);
  world->SetDeferredAppLink("101", "https://example.com/install");

  Capture<AppLinkResult> appLink, deferred, deferredAgain;
  sdk->GetAppLink(appLink.Callback());
  sdk->FetchDeferredAppLinkData(deferred.Callback());
  // Placed between the two fetches so that it applies to the second: the first has been asked for
  // already and still gets its link, although both are delivered in the same frame.
  sdk->FailNextDeferredAppLink("no deferred data");
  sdk->FetchDeferredAppLinkData(deferredAgain.Callback());
  EXPECT_EQ(appLink.calls + deferred.calls + deferredAgain.calls, 0);
  Frame();

  ASSERT_TRUE(appLink.result && deferred.result && deferredAgain.result);
  EXPECT_EQ(appLink.result->Url, link);
  EXPECT_FALSE(appLink.result->error);
  EXPECT_EQ(json::parse(appLink.result->rawResult).at("url"), link.c_str());
  EXPECT_NE(appLink.result->ToString().find(link), std::string::npos);
  EXPECT_EQ(deferred.result->Url, "https://example.com/install");
  // Handed out once; the scripted failure carries its error text.
  EXPECT_EQ(deferredAgain.result->Url, "");
  EXPECT_EQ(deferredAgain.result->error, "no deferred data");

  // Bob has no link set. That is an ordinary result with an empty Url, not an error.
  SignInAs("202");
  Capture<AppLinkResult> none;
  sdk->GetAppLink(none.Callback());
  Frame();
  ASSERT_TRUE(none.result);
  EXPECT_EQ(none.result->Url, "");
  EXPECT_FALSE(none.result->error);
}

TEST_F(FacebookTest, ShareOutcomes) {
  Capture<ShareResult> posted, cancelled;
  sdk->ScriptShare(ShareOutcome::Post());
  sdk->ShareLink("https://example.com/game", "Nectar Pop", "I just scored 1500 points! Try to beat me!",
                 "https://example.com/pic.png", posted.Callback());
  // Each ShareLink takes one scripted outcome, so the pairs must stay in this order; both results
  // then arrive in a single frame.
  sdk->ScriptShare(ShareOutcome::Cancel());
  sdk->ShareLink("u", "t", "d", "p", cancelled.Callback());
  Frame();

  ASSERT_TRUE(posted.result && posted.result->postId);
  EXPECT_FALSE(posted.result->error);
  // Only the posted share is recorded by the world; the cancelled one leaves no trace there.
  ASSERT_EQ(world->shares().size(), 1u);
  EXPECT_EQ(world->shares()[0].postId, *posted.result->postId);
  EXPECT_EQ(world->shares()[0].description, "I just scored 1500 points! Try to beat me!");
  EXPECT_EQ(json::parse(posted.result->rawResult).at("postId"), posted.result->postId->c_str());
  ASSERT_TRUE(cancelled.result);
  EXPECT_TRUE(cancelled.result->cancelled);
  EXPECT_FALSE(cancelled.result->postId);

  SignInAs(std::nullopt);
  Capture<ShareResult> loggedOut;
  // A scripted post does not help a logged-out user: the result is an error and the number of
  // shares stays at 1.
  sdk->ScriptShare(ShareOutcome::Post());
  sdk->ShareLink("u", "t", "d", "p", loggedOut.Callback());
  Frame();
  ASSERT_TRUE(loggedOut.result && loggedOut.result->error);
  EXPECT_EQ(world->shares().size(), 1u);
}

TEST_F(FacebookTest, InitCompletesInALaterFrame) {
  int completed = 0;
  std::vector<bool> shown;
  // The first callback reports completion, the second is kept for later changes of visibility and
  // is not called by Init.
  sdk->Init([&] { ++completed; }, [&](bool isGameShown) { shown.push_back(isGameShown); });
  // The state follows the delivery: until the frame runs, the SDK counts as uninitialised even
  // though Init has returned.
  EXPECT_FALSE(sdk->IsInitialized());
  EXPECT_EQ(completed, 0);
  Frame();
  EXPECT_TRUE(sdk->IsInitialized());
  EXPECT_EQ(completed, 1);

  sdk->ActivateApp();
  // Activation is counted at once, without a frame, while the visibility callback further down has
  // to wait for one.
  EXPECT_EQ(sdk->activations(), 1);
  EXPECT_EQ(world->activations(), std::vector<std::string>{app.name()});
  sdk->HideGame(false);
  EXPECT_TRUE(shown.empty());
  Frame();
  EXPECT_EQ(shown, std::vector<bool>{false});
}

TEST_F(FacebookTest, DeliveryDelayAndUninstalledSdk) {
  // Results now take three frames, so two must bring nothing and the third must bring the call.
  // This is why the Graph helper is not used here.
  sdk->SetDeliveryFrames(3);
  Capture<GraphResult> capture;
  sdk->API("/me?fields=first_name", HttpMethod::GET, capture.Callback());
  Frame();
  Frame();
  EXPECT_EQ(capture.calls, 0);
  Frame();
  EXPECT_EQ(capture.calls, 1);

  // A call made while results are being delivered still waits for the next frame.
  sdk->SetDeliveryFrames(1);
  Capture<GraphResult> chained;
  sdk->API("/me?fields=email", HttpMethod::GET, [&](std::shared_ptr<const GraphResult>) {
    // Issued from inside a delivery. If it were served in the same pass, a chain of calls could
    // run through in one frame, which client code must not rely on.
    sdk->API("/me?fields=first_name", HttpMethod::GET, chained.Callback());
  });
  Frame();
  EXPECT_EQ(chained.calls, 0);
  Frame();
  EXPECT_EQ(chained.calls, 1);

  // An SDK that is gone delivers nothing.
  Capture<GraphResult> dropped;
  sdk->API("/me?fields=first_name", HttpMethod::GET, dropped.Callback());
  // The App and the fixture both own the SDK, so both have to let go before it is really destroyed
  // with the call still pending.
  InstallFacebook(app, nullptr);
  sdk.reset();
  Frame();
  EXPECT_EQ(dropped.calls, 0);
  EXPECT_EQ(Facebook(app), nullptr);
}

TEST_F(FacebookTest, EachAppHasItsOwnSdk) {
  engine::App other{engine::AppConfig{}};
  EXPECT_EQ(Facebook(other), nullptr);
  EXPECT_EQ(Facebook(app), sdk.get());
  // A starting user has to exist in the world; an unknown id is refused at construction and not
  // left to show up in later calls.
  EXPECT_THROW(std::make_shared<SimFacebookSdk>(other, world, SimSdkOptions{"999", {}, 1}), std::invalid_argument);
}

// --- tokens ---------------------------------------------------------------------------------

// A token signed with `secret` over any payload text, for payloads Sign would never write.
std::string SignRaw(const std::string& secret, const std::string& payload) {
  // The signature covers the scheme prefix as well as the payload, so neither can be exchanged
  // without invalidating the token.
  const std::string signedPart = "NS1." + Base64UrlEncode(payload);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size(), mac, &length);
  // The length is passed explicitly because the raw signature may contain zero bytes, at which a C
  // string would end.
  return signedPart + "." + Base64UrlEncode(std::string(reinterpret_cast<const char*>(mac), length));
}

TEST(TokenSignerTest, VerifiesOnlyItsOwnUnexpiredTokens) {
  const TokenSigner signer("secret-one");
  const std::string token = signer.Sign("101", kNow + 60);
  EXPECT_EQ(signer.Verify(token, kNow), "101");
  EXPECT_EQ(signer.Verify(token, kNow + 59), "101");
  EXPECT_EQ(signer.Verify(token, kNow + 60), std::nullopt);  // expired at its expiry time
  EXPECT_EQ(TokenSigner("secret-two").Verify(token, kNow), std::nullopt);

  // Another user's payload under this token's signature.
  const std::string forgedPayload = "NS1." + Base64UrlEncode(R"({"uid":"202","exp":1700000060})");
  EXPECT_EQ(signer.Verify(forgedPayload + token.substr(token.rfind('.')), kNow), std::nullopt);

  std::string flipped = token;
  // Swaps the last character for one that surely differs. A 32-byte signature takes 43 characters,
  // the last with two unused bits; turning 'A' into 'B' touches only those, so refusal then
  // depends on the decoder rejecting non-canonical text.
  flipped.back() = flipped.back() == 'A' ? 'B' : 'A';
  // Most entries damage the token's form. Those made by SignRaw carry a valid signature, and where
  // they have an expiry it lies in the future, so the payload check alone must refuse them: uid
  // has to be a non-empty string, exp a number, both present and nothing else beside them.
  const std::string cases[] = {
      "",
      "NS1.",
      "NS1..",
      "xyz",
      flipped,
      token.substr(0, token.size() - 2),  // shortened signature
      token + "AA",                       // lengthened signature
      "NS2" + token.substr(3),            // another scheme
      token.substr(0, token.rfind('.')),  // no signature
      token + "." + token,                // extra parts
      std::string(5000, 'A'),
      SignRaw("secret-one", "not json"),
      SignRaw("secret-one", R"({"uid":5,"exp":1800000000})"),
      SignRaw("secret-one", R"({"uid":"","exp":1800000000})"),
      SignRaw("secret-one", R"({"uid":"101","exp":"1800000000"})"),
      SignRaw("secret-one", R"({"uid":"101"})"),
      SignRaw("secret-one", R"({"uid":"101","exp":1800000000,"admin":true})"),
      SignRaw("secret-one", R"(["101",1800000000])"),
  };
  for (const auto& bad : cases) EXPECT_EQ(signer.Verify(bad, kNow), std::nullopt) << bad;
  // The helper itself signs what Sign signs.
  EXPECT_EQ(signer.Verify(SignRaw("secret-one", R"({"uid":"303","exp":1800000000})"), kNow), "303");

  EXPECT_THROW(TokenSigner(""), std::invalid_argument);
}

TEST(Base64UrlTest, RoundTripsAndRefusesNonCanonicalText) {
  using namespace std::string_literals;
  // Lengths from 0 to 4 cover each remainder of a division by three, where the final group
  // differs. The last sample uses the s suffix so that its zero byte is part of the string.
  for (const std::string& bytes : {""s, "f"s, "fo"s, "foo"s, "foob"s, "\xff\xfe\x00 bytes"s})
    EXPECT_EQ(Base64UrlDecode(Base64UrlEncode(bytes)), bytes);
  // Two bytes give three characters and no padding: 0xFB 0xFF splits into the values 62, 63 and
  // 60, written '-', '_' and '8'.
  EXPECT_EQ(Base64UrlEncode("\xfb\xff"), "-_8");
  // In order: a lone character, too short for a byte; padding; the two characters of the ordinary
  // Base64 alphabet that this variant replaces; and "Zh", which has leftover bits set, since "f"
  // is written "Zg".
  for (const char* bad : {"A", "Zm9v=", "Zm+v", "Zm/v", "Zh"}) EXPECT_EQ(Base64UrlDecode(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace nectar::fb
