/*
 * Gives each test its own server and client over the store its parameter picks, and takes them
 * down in reverse order. SetUp skips the test when PostgreSQL is asked for but no address is
 * given, and the members then stay null. Access-log lines arrive through a callback and are kept
 * under a mutex that accessLines() takes as well.
 */
#include "support/ServerFixture.h"

namespace nectar::test {

std::string StoreKindName(const testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::Sqlite ? "Sqlite" : "Postgres";
}

std::optional<std::string> StoreUrl(StoreKind kind, std::unique_ptr<PostgresTestDatabase>& holder) {
  // The empty string is a valid answer; only nullopt makes SetUp skip.
  if (kind == StoreKind::Sqlite) return std::string();
  if (!PostgresTestDatabase::BaseUrl()) return std::nullopt;
  holder = std::make_unique<PostgresTestDatabase>();
  return holder->url();
}

void ServerFixture::SetUp() {
  auto url = StoreUrl(GetParam(), database_);
  if (!url)
    GTEST_SKIP() << "NECTAR_TEST_POSTGRES_URL is not set (scripts/test starts a throwaway PostgreSQL "
                    "cluster)";
  gameserver::EmbeddedServerOptions options;
  options.tokenSecret = std::string(kSecret);
  options.databaseUrl = *url;
  options.bodyLimit = 64 * 1024;
  options.configure = [this](gameserver::ServerSettings& settings) { Configure(settings); };
  // The callback holds `this`, so TearDown ends the server while the mutex and the lines still
  // exist; they are declared after the server and would be destroyed before it.
  options.accessLog = [this](std::string_view line) {
    std::lock_guard lock(accessMutex_);
    accessLines_.emplace_back(line);
  };
  server_ = std::make_unique<gameserver::EmbeddedServer>(std::move(options));
  client_ = std::make_unique<ServerTestClient>(server_->url());
}

void ServerFixture::TearDown() {
  // The client goes before its server, and the server before the schema its store uses.
  client_.reset();
  server_.reset();
  database_.reset();
}

ServerReply ServerFixture::Post(std::string_view path, std::string_view body, std::string_view as) {
  return client_->Post(path, body, as.empty() ? std::string() : SimToken(kSecret, as));
}

std::vector<std::string> ServerFixture::accessLines() const {
  std::lock_guard lock(accessMutex_);
  return accessLines_;
}

}  // namespace nectar::test
