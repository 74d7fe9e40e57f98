// The SQLite store's schema upgrades: a database written by an older server opens with every
// record intact and takes writes in the new layout.
#include <gtest/gtest.h>

#include "gameserver/store/Migrations.h"
#include "gameserver/store/sqlite/SqliteConnection.h"
#include "gameserver/store/sqlite/SqliteStore.h"
#include "support/TempDir.h"

namespace nectar::gameserver {
namespace {

// A database at `version`, as a server of that version left it: the first migrations applied,
// two players who list each other, one with stars and counters.
void WriteDatabaseAt(const std::string& path, int version) {
  SqliteConnection db(path);
  db.Execute("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER)");
  for (const auto& migration : SqliteMigrations()) {
    if (migration.version > version) break;
    db.Execute(std::string(migration.sql));
    db.Execute("INSERT INTO schema_migrations VALUES (" + std::to_string(migration.version) + ", 0)");
  }
  db.Execute(R"sql(
INSERT INTO players VALUES ('101', 'Ann', 'ann@example.com', '{"1":120,"2":300}', '{"1":3,"2":1}',
                            '{"Lifes":5,"Gems":10}', 1000, 2000);
INSERT INTO players VALUES ('102', 'Bob', '', '{"1":80}', '{}', '{}', 1100, 2100);
INSERT INTO friends VALUES ('101', 0, '102'), ('102', 0, '101');
)sql");
}

TEST(GameServerSqliteStore, AVersionTwoDatabaseKeepsItsRecordsAndTakesWrites) {
  test::TempDir dir;
  const auto path = (dir.path() / "old.db").string();
  WriteDatabaseAt(path, 2);

  SqliteStore store(path);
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

  // A change of the scores alone leaves the stars as they were; a new player gets all its parts.
  PlayerRow raised = *ann;
  raised.scores = R"({"1":150,"2":300})";
  raised.stars = "not written";
  raised.updatedAt = 3000;
  PlayerRow cid{"103", "Cid", "", R"({"1":5})", R"({"1":1})", "{}", 3000, 3000};
  store.Write([&](WriteTransaction& tx) {
    tx.UpdatePlayers({PlayerUpdate{&raised, kScoresChanged}});
    tx.InsertPlayers({&cid});
  });
  const auto after = store.Player("101");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->scores, R"({"1":150,"2":300})");
  EXPECT_EQ(after->stars, R"({"1":3,"2":1})");
  EXPECT_EQ(after->updatedAt, 3000);
  const auto added = store.Player("103");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->stars, R"({"1":1})");
}

}  // namespace
}  // namespace nectar::gameserver
