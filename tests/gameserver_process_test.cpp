// nectar-server as a process: every acknowledged write survives a SIGKILL in the middle of a
// write load, SIGTERM lets the request in flight finish before the process ends, and the server
// keeps serving at its connection cap, out of file descriptors and over a store that cannot write.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>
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
    if (!url)
      GTEST_SKIP() << "NECTAR_TEST_POSTGRES_URL is not set (scripts/test starts a throwaway PostgreSQL "
                      "cluster)";
    databaseUrl_ = url->empty() ? "sqlite:" + (folder_ / "nectar.db").string() : *url;
  }

  std::unique_ptr<ServerProcess> Start() {
    return std::make_unique<ServerProcess>(
        FreePort(), std::vector<std::string>{"--database", databaseUrl_},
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
        const auto reply =
            client.Post("/updateplayerscore", PlayerRecordBody(id, "{\"1\":\"" + std::to_string(score) + "\"}"), token);
        if (reply.status != 200) return;  // the server is gone
        // A write that failed is answered 200 "Error": only these two bodies acknowledge it.
        if (reply.body != R"({"result":"applied"})" && reply.body != R"({"result":"unchanged"})") continue;
        acknowledged[static_cast<std::size_t>(p)] = score;
      }
    });
  }
  // Killed once the load is under way: every player acknowledged a few writes, or a deadline
  // passed (a loaded machine's syncs can stall for hundreds of milliseconds).
  const auto underWay = [&] {
    for (const auto& acked : acknowledged)
      if (acked < 3) return false;
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  while (!underWay() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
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

// The SQLite server as a process, for the limits set on it from outside.
class GameServerLimits : public testing::Test {
 protected:
  std::unique_ptr<ServerProcess> Start(std::vector<std::string> args, bool captureStderr = false) {
    args.insert(args.end(), {"--threads", "2", "--database", "sqlite:" + (folder_ / "nectar.db").string()});
    return std::make_unique<ServerProcess>(
        FreePort(), args, std::map<std::string, std::string>{{"NECTAR_TOKEN_SECRET", std::string(kSecret)}},
        captureStderr);
  }

  // A keep-alive connection that got its /health answer and now waits for its next request.
  static std::unique_ptr<RawConnection> AnsweredOnce(int port, bool* answered) {
    auto connection = std::make_unique<RawConnection>(port);
    *answered = connection->Send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") &&
                connection->Receive("}", std::chrono::seconds(10)).starts_with("HTTP/1.1 200");
    return connection;
  }

  TempDir folder_;
  const std::string token_ = SimToken(kSecret, "42");
};

TEST_F(GameServerLimits, AtTheConnectionCapIdleConnectionsMakeRoom) {
  auto server = Start({"--max-connections", "4"});
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 4; ++i) {
    bool answered = false;
    idle.push_back(AnsweredOnce(server->port(), &answered));
    EXPECT_TRUE(answered) << i;
    // The server counts a connection idle from when it has finished writing the answer, which on a
    // loaded machine can trail the client's receipt: leave the first one clearly the longest idle.
    if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ServerTestClient player(server->url());
  EXPECT_EQ(player.Post("/updateplayerscore", PlayerRecordBody("42", R"({"1":"7"})"), token_).body,
            R"({"result":"applied"})");
  // The connection idle the longest was closed to make room.
  idle.front()->Receive("", std::chrono::seconds(5));
  EXPECT_TRUE(idle.front()->closed());
}

TEST_F(GameServerLimits, OutOfFileDescriptorsTheServerClosesIdleConnectionsAndServesOthers) {
  auto server = Start({"--max-connections", "100000"}, true);
  ServerTestClient player(server->url());
  ASSERT_EQ(player.Post("/updateplayerscore", PlayerRecordBody("42", R"({"1":"7"})"), token_).status, 200);
  // Room for about twenty more descriptors.
  const auto open = std::distance(std::filesystem::directory_iterator("/proc/" + std::to_string(server->pid()) + "/fd"),
                                  std::filesystem::directory_iterator());
  server->SetSoftLimit(RLIMIT_NOFILE, static_cast<rlim_t>(open + 20));

  // Sixty clients that each keep their connection open: every one still gets its answer.
  std::vector<std::unique_ptr<RawConnection>> idle;
  int answered = 0;
  for (int i = 0; i < 60; ++i) {
    bool ok = false;
    idle.push_back(AnsweredOnce(server->port(), &ok));
    answered += ok;
  }
  EXPECT_EQ(answered, 60);
  EXPECT_EQ(player.Post("/getplayerscore", R"({"FBID":"42"})", token_).body, R"({"fb_id":"42","score_data":{"1":7}})");

  const auto log = server->Stderr();
  EXPECT_NE(log.find("cannot accept connections: Too many open files"), std::string::npos) << log;
  // Each shortage is said once and retried after pauses, not in a busy loop of failed accepts.
  const std::regex ended(R"(accepting connections again \((\d+) accepts had failed\))");
  int shortages = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), ended); it != std::sregex_iterator(); ++it) {
    ++shortages;
    EXPECT_LT(std::stoi((*it)[1]), 20) << log;
  }
  EXPECT_GE(shortages, 1) << log;
}

TEST_F(GameServerLimits, AStoreThatCannotWriteAnswersErrorAndHealthSaysSoUntilItCanAgain) {
  auto server = Start({}, true);
  ServerTestClient player(server->url());
  ASSERT_EQ(player.Post("/updateplayerscore", PlayerRecordBody("42", R"({"1":"7"})"), token_).body,
            R"({"result":"applied"})");

  // No file may grow: the store cannot write, as on a full disk.
  server->SetSoftLimit(RLIMIT_FSIZE, 0);
  const auto failed = player.Post("/updateplayerscore", PlayerRecordBody("42", R"({"1":"9"})"), token_);
  EXPECT_EQ(failed.status, 200);
  EXPECT_EQ(failed.body, "Error");
  const auto health = player.Send("GET", "/health", "");
  EXPECT_EQ(health.status, 503);
  EXPECT_EQ(health.body, "the store cannot write");
  EXPECT_EQ(player.Post("/getplayerscore", R"({"FBID":"42"})", token_).body, R"({"fb_id":"42","score_data":{"1":7}})")
      << "reads go on";
  auto log = server->Stderr();
  EXPECT_NE(log.find("a write failed: SQLite"), std::string::npos) << log;
  EXPECT_NE(log.find("disk I/O error"), std::string::npos) << "the cause, not the rollback's complaint: " << log;
  EXPECT_EQ(log.find("no transaction is active"), std::string::npos) << log;
  // The failure is one structured line, and the metrics count it.
  const auto failedLine = log.substr(log.rfind('\n', log.find("\"store.write_failed\"")) + 1);
  EXPECT_EQ(boost::json::parse(failedLine.substr(0, failedLine.find('\n'))).at("level"), "error") << log;
  ServerTestClient scraper("http://127.0.0.1:" + std::to_string(server->port()));
  const auto metrics = scraper.Send("GET", "/metrics", "").body;
  EXPECT_NE(metrics.find("\nnectar_store_commit_failures_total 1\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("nectar_http_request_errors_total{endpoint=\"/updateplayerscore\",kind=\"internal\"} 1\n"),
            std::string::npos)
      << metrics;

  // Space again: /health finds out by itself, and writes go through.
  server->SetSoftLimit(RLIMIT_FSIZE, RLIM_INFINITY);
  EXPECT_EQ(player.Send("GET", "/health", "").status, 200);
  EXPECT_EQ(player.Post("/updateplayerscore", PlayerRecordBody("42", R"({"1":"9"})"), token_).body,
            R"({"result":"applied"})");
  log = server->Stderr();
  EXPECT_NE(log.find("the store takes writes again"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Stores, GameServerProcess, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         StoreKindName);

}  // namespace
}  // namespace nectar::test
