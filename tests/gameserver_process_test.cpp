// nectar-server as a process: every acknowledged write survives a SIGKILL in the middle of a
// write load, and SIGTERM lets the request in flight finish before the process ends.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <boost/json.hpp>

#include "support/PostgresTestDatabase.h"
#include "support/ServerFixture.h"
#include "support/ServerProcess.h"
#include "support/ServerTestClient.h"
#include "support/TempDir.h"

namespace nectar::test {
namespace {

constexpr std::string_view kSecret = "process-test-secret";

class GameServerProcess : public testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    auto url = StoreUrl(GetParam(), database_);
    if (!url) GTEST_SKIP() << "NECTAR_TEST_POSTGRES_URL is not set (scripts/test starts a throwaway PostgreSQL "
                                  "cluster)";
    databaseUrl_ = url->empty() ? "sqlite:" + (folder_ / "nectar.db").string() : *url;
  }

  std::unique_ptr<ServerProcess> Start() {
    return std::make_unique<ServerProcess>(FreePort(), std::vector<std::string>{"--database", databaseUrl_},
                                           std::map<std::string, std::string>{{"NECTAR_TOKEN_SECRET", std::string(kSecret)}});
  }

  TempDir folder_;
  std::unique_ptr<PostgresTestDatabase> database_;
  std::string databaseUrl_;
};

TEST_P(GameServerProcess, EveryAcknowledgedWriteSurvivesAKill) {
  constexpr int kPlayers = 16;
  auto server = Start();
  const auto url = server->url();
  std::vector<std::atomic<int>> acknowledged(kPlayers);  // the highest score each player got a 200 for
  std::atomic<bool> stop{false};
  std::vector<std::thread> players;
  for (int p = 0; p < kPlayers; ++p) {
    players.emplace_back([&, p] {
      ServerTestClient client(url);
      const auto id = std::to_string(7000 + p);
      const auto token = SimToken(kSecret, id);
      for (int score = 1; !stop; ++score) {
        const auto reply = client.Post("/updateplayerscore",
                                       PlayerRecordBody(id, "{\"1\":\"" + std::to_string(score) + "\"}"), token);
        if (reply.status != 200) return;  // the server is gone
        acknowledged[static_cast<std::size_t>(p)] = score;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  server->Signal(SIGKILL);
  server->Wait();
  stop = true;
  for (auto& thread : players) thread.join();

  server = Start();
  ServerTestClient client(server->url());
  int total = 0;
  for (int p = 0; p < kPlayers; ++p) {
    const auto id = std::to_string(7000 + p);
    const int acked = acknowledged[static_cast<std::size_t>(p)];
    total += acked;
    const auto reply = client.Post("/getplayerscore", "{\"FBID\":\"" + id + "\"}", SimToken(kSecret, id));
    ASSERT_EQ(reply.status, 200);
    if (acked == 0) continue;
    const auto stored = boost::json::parse(reply.body).at("score_data").at("1").as_int64();
    EXPECT_GE(stored, acked) << "player " << id << " lost an acknowledged write";
  }
  EXPECT_GT(total, kPlayers) << "the load should have been under way when the server was killed";
}

// Sends `text` whole on a connected socket.
void SendAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const auto sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    ASSERT_GT(sent, 0);
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
}

TEST_P(GameServerProcess, TermFinishesTheRequestInFlight) {
  auto server = Start();
  const std::string body = PlayerRecordBody("42", R"({"1":"77"})");
  const int port = std::stoi(server->url().substr(server->url().rfind(':') + 1));

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  SendAll(fd, "POST /plumswirlv1/updateplayerscore HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                  SimToken(kSecret, "42") + "\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the header has arrived
  server->Signal(SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  SendAll(fd, body.substr(10));

  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
  EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
  EXPECT_TRUE(reply.ends_with(R"({"result":"applied"})")) << reply;
  const int status = server->Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  server = Start();
  ServerTestClient client(server->url());
  EXPECT_EQ(client.Post("/getplayerscore", R"({"FBID":"42"})", SimToken(kSecret, "42")).body,
            R"({"fb_id":"42","score_data":{"1":77}})");
}

INSTANTIATE_TEST_SUITE_P(Stores, GameServerProcess, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         StoreKindName);

}  // namespace
}  // namespace nectar::test
