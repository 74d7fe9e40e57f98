#pragma once
// The fixture of the game-server suites: an embedded server over the store the test parameter
// names (SQLite, or PostgreSQL when CI provides one; skipped otherwise), a client, and tokens
// of the simulated Facebook for any player.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "gameserver/EmbeddedServer.h"
#include "support/PostgresTestDatabase.h"
#include "support/ServerTestClient.h"

namespace nectar::test {

enum class StoreKind { Sqlite, Postgres };

std::string StoreKindName(const testing::TestParamInfo<StoreKind>& info);

// The database URL for `kind`: "" (a fresh SQLite file) or a fresh PostgreSQL schema; nullopt
// when PostgreSQL is not available. `holder` keeps the schema alive.
std::optional<std::string> StoreUrl(StoreKind kind, std::unique_ptr<PostgresTestDatabase>& holder);

class ServerFixture : public testing::TestWithParam<StoreKind> {
 protected:
  static constexpr std::string_view kSecret = "test-signing-secret";

  void SetUp() override;
  void TearDown() override;
  // Settings of the server beyond the suite's own, before it starts.
  virtual void Configure(gameserver::ServerSettings&) {}

  // POST as player `as` (its signed token); `as` "" sends no token.
  ServerReply Post(std::string_view path, std::string_view body, std::string_view as);
  gameserver::EmbeddedServer& server() { return *server_; }
  gameserver::Store& store() { return server_->store(); }
  ServerTestClient& client() { return *client_; }

  std::vector<std::string> accessLines() const;

 private:
  std::unique_ptr<PostgresTestDatabase> database_;
  std::unique_ptr<gameserver::EmbeddedServer> server_;
  std::unique_ptr<ServerTestClient> client_;
  mutable std::mutex accessMutex_;
  std::vector<std::string> accessLines_;
};

}  // namespace nectar::test
