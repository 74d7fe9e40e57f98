// The graph verifier against a loopback fake of the Graph API, the simulated Facebook's verifier,
// and the server's settings.
#include <gtest/gtest.h>

#include <future>

#include "gameserver/identity/GraphVerifier.h"
#include "gameserver/identity/SimVerifier.h"
#include "gameserver/Settings.h"
#include "gameserver/store/StoreUrl.h"
#include "platform/facebook/TokenSigner.h"
#include "support/LoopbackServer.h"

namespace nectar::gameserver {
namespace {

// Turns the callback-style Verify into a blocking call: the callback fulfils the promise and get()
// waits for it, so a verifier may answer inline or from another thread. A verifier that never
// calls back would hang the test here.
Identity VerifyNow(Verifier& verifier, std::string_view token) {
  std::promise<Identity> result;
  verifier.Verify(token, [&](Identity identity) { result.set_value(std::move(identity)); });
  return result.get_future().get();
}

TEST(GameServerGraphVerifier, ResolvesCachesAndRefusesTokens) {
  test::LoopbackServer graph;
  // The bearer token alone picks the reply, so each token string stands for one outcome. Whatever
  // is not listed, such as "forged", falls through to the 400 OAuth error.
  graph.Handle("/me", [](const test::RecordedRequest& request) {
    if (request.Header("Authorization") == "Bearer good-token") return test::ScriptedReply{200, R"({"id":"101"})"};
    // Well-formed JSON with status 200, but the id contains a quote. The verifier has to look at
    // the id itself, as this one must come out Invalid.
    if (request.Header("Authorization") == "Bearer quoted-id") return test::ScriptedReply{200, R"({"id":"1'01"})"};
    if (request.Header("Authorization") == "Bearer busy") return test::ScriptedReply{503, "{}"};
    return test::ScriptedReply{400, R"({"error":{"type":"OAuthException","code":190}})"};
  });
  GraphVerifierOptions options;
  options.graphUrl = graph.url("");
  GraphVerifier verifier(options);

  auto identity = VerifyNow(verifier, "good-token");
  EXPECT_EQ(identity.status, Identity::Status::Verified);
  EXPECT_EQ(identity.userId, "101");
  EXPECT_EQ(VerifyNow(verifier, "good-token").userId, "101");
  // Counted before the other tokens are tried, because their look-ups go to /me too and would
  // raise the number.
  EXPECT_EQ(graph.Requests("/me").size(), 1u) << "the second look-up comes from the cache";
  EXPECT_EQ(graph.Requests("/me").at(0).target, "/me?fields=id") << "the token travels in the header only";

  EXPECT_EQ(VerifyNow(verifier, "forged").status, Identity::Status::Invalid);
  EXPECT_EQ(VerifyNow(verifier, "quoted-id").status, Identity::Status::Invalid);
  // A 503 says nothing about the token, so it must stay distinct from Invalid, which is a verdict
  // on the token.
  EXPECT_EQ(VerifyNow(verifier, "busy").status, Identity::Status::Unavailable);
  EXPECT_EQ(VerifyNow(verifier, "").status, Identity::Status::Missing);
}

TEST(GameServerGraphVerifier, AnUnreachableGraphIsUnavailable) {
  test::RefusedPort refused;
  GraphVerifierOptions options;
  options.graphUrl = "http://127.0.0.1:" + std::to_string(refused.port());
  GraphVerifier verifier(options);
  EXPECT_EQ(VerifyNow(verifier, "any").status, Identity::Status::Unavailable);
}

// A token is remembered once verified: what it says must still be checked (its expiry), and only
// that very token may be taken on trust, never another one naming the same player.
TEST(GameServerSimVerifier, RemembersOnlyTheTokenItVerifiedAndStillChecksItsExpiry) {
  // The verifier's clock reads this variable by reference, so assigning to it moves time for a
  // verifier that already exists.
  std::int64_t now = 1000;
  // The same table must hold with ample room and with room for one: forgetting a token may cost a
  // fresh check but never change the answer.
  for (std::size_t remembered : {std::size_t{100}, std::size_t{1}}) {
    SimVerifier verifier(
        "secret", [&] { return now; }, remembered);
    const fb::TokenSigner signer("secret");
    // The second argument is the expiry, and it is exclusive: Ann's token passes at 1999 and fails
    // at 2000, when Bob's, good until 3000, still passes.
    const auto ann = signer.Sign("101", 2000);
    const auto bob = signer.Sign("202", 3000);
    // The rows share one verifier and run in order, since later ones rely on what earlier ones
    // left remembered. The token signed with another secret names the same player and expiry as
    // Ann's, so only its signature gives it away. "1 01" is signed with the right secret and is
    // refused for its id.
    const struct {
      std::string token;
      std::int64_t at;
      Identity::Status status;
      std::string userId;
    } cases[] = {
        {ann, 1000, Identity::Status::Verified, "101"},
        {ann, 1999, Identity::Status::Verified, "101"},  // remembered
        {bob, 1999, Identity::Status::Verified, "202"},  // with room for one, Ann's is forgotten
        {ann, 1999, Identity::Status::Verified, "101"},
        {fb::TokenSigner("another-secret").Sign("101", 2000), 1999, Identity::Status::Invalid, ""},
        {ann.substr(0, ann.size() - 1), 1999, Identity::Status::Invalid, ""},
        {signer.Sign("1 01", 2000), 1999, Identity::Status::Invalid, ""},
        {ann, 2000, Identity::Status::Invalid, ""},  // expired, although remembered
        {bob, 2000, Identity::Status::Verified, "202"},
        {signer.Sign("303", 500), 1000, Identity::Status::Invalid, ""},
        {signer.Sign("303", 500), 1000, Identity::Status::Invalid, ""},  // and again, once remembered
        {"", 1000, Identity::Status::Missing, ""},
    };
    for (const auto& c : cases) {
      now = c.at;
      const auto identity = VerifyNow(verifier, c.token);
      EXPECT_EQ(identity.status, c.status) << c.token << " at " << c.at << ", room for " << remembered;
      EXPECT_EQ(identity.userId, c.userId) << c.token << " at " << c.at << ", room for " << remembered;
    }
  }
}

TEST(GameServerSettings, FlagsOverrideTheEnvironment) {
  // std::less<> lets find take the string_view directly, without building a std::string.
  const std::map<std::string, std::string, std::less<>> env = {
      {"NECTAR_PORT", "4000"}, {"NECTAR_DATABASE_URL", "postgres://u@h/db"}, {"NECTAR_TOKEN_SECRET", "s3"}};
  const Environment lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  // Covers both spellings, "--port 5000" and "--verifier=off". The port flag beats the
  // environment's 4000, the database URL and secret come from the environment, and the prefix, set
  // in neither, shows the default.
  const std::vector<std::string_view> args = {"--port", "5000", "--verifier=off", "--body-limit", "2048"};
  const auto settings = ParseSettings(args, lookup);
  EXPECT_EQ(settings.port, 5000);
  EXPECT_EQ(settings.databaseUrl, "postgres://u@h/db");
  EXPECT_EQ(settings.verifier, "off");
  EXPECT_EQ(settings.bodyLimit, 2048u);
  EXPECT_EQ(settings.tokenSecret, "s3");
  EXPECT_EQ(settings.prefix, "/plumswirlv1");

  // Each list is wrong in its own way, among them a port above 65535, a flag without its value, a
  // prefix without a leading slash and a stray word. The environment is the one accepted above, so
  // the arguments cause the throw.
  const std::vector<std::vector<std::string_view>> bad = {
      {"--port", "70000"}, {"--port"}, {"--verifier", "none"}, {"--token-secret", "x"}, {"--prefix", "api"}, {"extra"}};
  for (const auto& b : bad) EXPECT_THROW(ParseSettings(b, lookup), std::invalid_argument) << b.at(0);
}

TEST(GameServerSettings, DatabaseUrlsHideTheirPassword) {
  // A password can sit before the host or in the query. Only its value is masked, leaving user,
  // host and later parameters readable, and a URL without one comes back unchanged.
  EXPECT_EQ(RedactUrl("postgres://nectar:hunter2@db:5432/game"), "postgres://nectar:***@db:5432/game");
  EXPECT_EQ(RedactUrl("postgres://db/game?user=n&password=hunter2&sslmode=require"),
            "postgres://db/game?user=n&password=***&sslmode=require");
  EXPECT_EQ(RedactUrl("sqlite:/var/lib/nectar.db"), "sqlite:/var/lib/nectar.db");
  EXPECT_THROW(OpenStore("mysql://db/game"), std::invalid_argument);
}

}  // namespace
}  // namespace nectar::gameserver
