// The stores' schema upgrades: a database written by an older server opens with every record
// intact and takes writes in the new layout, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "gameserver/store/Migrations.h"
#include "gameserver/store/postgres/PostgresConnection.h"
#include "gameserver/store/postgres/PostgresStore.h"
#include "gameserver/store/sqlite/SqliteConnection.h"
#include "gameserver/store/sqlite/SqliteStore.h"
#include "support/PostgresTestDatabase.h"
#include "support/TempDir.h"

namespace nectar::gameserver {
namespace {

using Execute = std::function<void(const std::string&)>;

// A database at `version`, as a server of that version left it: the first migrations applied,
// two players who list each other, one with stars and counters.
void WriteDatabaseAt(const Execute& execute, std::span<const Migration> migrations, int version) {
  execute("CREATE TABLE schema_migrations (version integer PRIMARY KEY, applied_at bigint)");
  for (const auto& migration : migrations) {
    if (migration.version > version) break;
    execute(std::string(migration.sql));
    execute("INSERT INTO schema_migrations VALUES (" + std::to_string(migration.version) + ", 0)");
  }
  execute(R"sql(
INSERT INTO players VALUES ('101', 'Ann', 'ann@example.com', '{"1":120,"2":300}', '{"1":3,"2":1}',
                            '{"Lifes":5,"Gems":10}', 1000, 2000);
INSERT INTO players VALUES ('102', 'Bob', '', '{"1":80}', '{}', '{}', 1100, 2100);
INSERT INTO friends VALUES ('101', 0, '102'), ('102', 0, '101');
)sql");
}

// A store and its last schema version before the progress tables of its own.
struct OldDatabase {
  const char* store;
  int versionBefore;
};

class GameServerStoreUpgrade : public testing::TestWithParam<OldDatabase> {
 protected:
  // Writes the old database and opens the store on it; false when the store cannot be tested here.
  bool OpenOld() {
    const auto version = GetParam().versionBefore;
    if (std::string_view(GetParam().store) == "sqlite") {
      const auto path = (dir_.path() / "old.db").string();
      {
        SqliteConnection db(path);
        WriteDatabaseAt([&](const std::string& sql) { db.Execute(sql); }, SqliteMigrations(), version);
      }
      store_ = std::make_unique<SqliteStore>(path);
      return true;
    }
    if (!test::PostgresTestDatabase::BaseUrl()) return false;
    postgres_ = std::make_unique<test::PostgresTestDatabase>();
    {
      PostgresConnection db(postgres_->url());
      WriteDatabaseAt([&](const std::string& sql) { db.Execute(sql); }, PostgresMigrations(), version);
    }
    store_ = std::make_unique<PostgresStore>(postgres_->url(), 4, 2);
    return true;
  }

  test::TempDir dir_;
  std::unique_ptr<test::PostgresTestDatabase> postgres_;
  std::unique_ptr<Store> store_;
};

TEST_P(GameServerStoreUpgrade, AnOldDatabaseKeepsItsRecordsAndTakesWrites) {
  if (!OpenOld()) GTEST_SKIP() << "NECTAR_TEST_POSTGRES_URL is not set";
  auto& store = *store_;
  const auto ann = store.Player("101");
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->name, "Ann");
  EXPECT_EQ(ann->email, "ann@example.com");
  EXPECT_EQ(ann->scores, R"({"1":120,"2":300})");
  EXPECT_EQ(ann->stars, R"({"1":3,"2":1})");
  EXPECT_EQ(ann->counters, R"({"Lifes":5,"Gems":10})");
  EXPECT_EQ(ann->createdAt, 1000);
  EXPECT_EQ(ann->updatedAt, 2000);
  const auto friends = store.ConfirmedFriends("101", -1, 10);
  ASSERT_EQ(friends.size(), 1u);
  EXPECT_EQ(friends[0].name, "Bob");
  EXPECT_EQ(friends[0].scores, R"({"1":80})");
  const auto listed = store.Friends("102");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].scores, R"({"1":120,"2":300})");

  // A change of the scores alone leaves the stars as they were, one of the stars alone the
  // scores; a new player gets all its parts. Both happen in one batch, under the writers' lock.
  PlayerRow raised = *ann;
  raised.scores = R"({"1":150,"2":300})";
  raised.stars = "not written";
  raised.counters = R"({"Lifes":4,"Gems":10})";
  raised.updatedAt = 3000;
  PlayerRow starred = *store.Player("102");
  starred.scores = "not written";
  starred.stars = R"({"1":2})";
  starred.updatedAt = 3100;
  PlayerRow cid{"103", "Cid", "", R"({"1":5})", R"({"1":1})", "{}", 3000, 3000};
  store.Write([&](WriteTransaction& tx) {
    ASSERT_EQ(tx.LockPlayers({"101", "102", "103"}).size(), 2u);
    tx.UpdatePlayers({PlayerUpdate{&raised, kScoresChanged}, PlayerUpdate{&starred, kStarsChanged}});
    tx.InsertPlayers({&cid});
  });
  const auto after = store.Player("101");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->scores, R"({"1":150,"2":300})");
  EXPECT_EQ(after->stars, R"({"1":3,"2":1})");
  EXPECT_EQ(after->counters, R"({"Lifes":4,"Gems":10})");
  EXPECT_EQ(after->updatedAt, 3000);
  const auto bob = store.Player("102");
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->scores, R"({"1":80})");
  EXPECT_EQ(bob->stars, R"({"1":2})");
  EXPECT_EQ(bob->updatedAt, 3100);
  const auto added = store.Player("103");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->scores, R"({"1":5})");
  EXPECT_EQ(added->stars, R"({"1":1})");
  EXPECT_EQ(store.ConfirmedFriends("102", -1, 10).at(0).scores, R"({"1":150,"2":300})");
}

INSTANTIATE_TEST_SUITE_P(Stores, GameServerStoreUpgrade,
                         testing::Values(OldDatabase{"sqlite", 2}, OldDatabase{"postgres", 2}),
                         [](const auto& info) { return std::string(info.param.store); });

}  // namespace
}  // namespace nectar::gameserver
