// The stores' schema upgrades (a database written by an older server opens with every record
// intact and takes writes in the new layout) and their pages of confirmed friends, on SQLite and
// on PostgreSQL. PostgreSQL's statements: binary text arrays, deferred statements and their
// failures. The SQLite store's friend cards. The group commit over SQLite: a write is
// answered only after the sync of its commit, the next batch commits meanwhile, and a failed sync
// fails its writes and the health check. Merges made ahead of the writer against a row read
// beside it. The rows tables that hand a statement the rows of a batch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "gameserver/endpoints/KeptReplies.h"
#include "gameserver/rules/WriteRules.h"
#include "gameserver/store/Migrations.h"
#include "gameserver/store/WriteBatcher.h"
#include "gameserver/store/postgres/PostgresConnection.h"
#include "gameserver/store/postgres/PostgresStore.h"
#include "gameserver/store/sqlite/FriendCards.h"
#include "gameserver/store/sqlite/SqliteConnection.h"
#include "gameserver/store/sqlite/SqliteRowsTable.h"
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

// A store, and its last schema version before the progress tables of its own.
struct OldDatabase {
  const char* store;
  int versionBefore;
};

void PrintTo(const OldDatabase& database, std::ostream* out) { *out << database.store; }

class GameServerStore : public testing::TestWithParam<OldDatabase> {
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

  // Opens the store on a new database; false when the store cannot be tested here.
  bool OpenNew() {
    if (std::string_view(GetParam().store) == "sqlite") {
      store_ = std::make_unique<SqliteStore>((dir_.path() / "new.db").string());
      return true;
    }
    if (!test::PostgresTestDatabase::BaseUrl()) return false;
    postgres_ = std::make_unique<test::PostgresTestDatabase>();
    store_ = std::make_unique<PostgresStore>(postgres_->url(), 4, 2);
    return true;
  }

  test::TempDir dir_;
  std::unique_ptr<test::PostgresTestDatabase> postgres_;
  std::unique_ptr<Store> store_;
};

TEST_P(GameServerStore, AnOldDatabaseKeepsItsRecordsAndTakesWrites) {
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

// Pages of any size, read one after another, hold exactly the confirmed friends in list order:
// not a friend without a record, nor one whose list leaves the owner out, nor the owner listing
// itself, and every page but the last is full.
TEST_P(GameServerStore, ConfirmedFriendsComePageByPageInListOrder) {
  if (!OpenNew()) GTEST_SKIP() << "NECTAR_TEST_POSTGRES_URL is not set";
  const std::vector<std::string> ownersList = {"10", "11", "12", "1", "13", "14", "15", "16", "17"};
  const std::vector<std::string> backToOwner = {"1"}, elsewhere = {"10"};
  std::vector<PlayerRow> rows;
  for (const char* id : {"1", "10", "12", "13", "14", "15", "16", "17"})  // "11" has no record
    rows.push_back(PlayerRow{id, std::string("P") + id, "", R"({"1":)" + std::string(id) + "}", "{}", "{}", 1, 1});
  store_->Write([&](WriteTransaction& tx) {
    std::vector<const PlayerRow*> pointers;
    for (const auto& row : rows) pointers.push_back(&row);
    tx.InsertPlayers(pointers);
    tx.ReplaceFriends({{"1", &ownersList},
                       {"10", &backToOwner},
                       {"12", &elsewhere},
                       {"13", &backToOwner},
                       {"14", &backToOwner},
                       {"15", &elsewhere},
                       {"16", &backToOwner},
                       {"17", &backToOwner}});
  });
  const std::vector<std::int64_t> expected = {0, 4, 5, 7, 8};

  for (std::size_t limit : {1u, 2u, 3u, 5u, 16u}) {
    std::vector<std::int64_t> positions;
    std::int64_t after = -1;
    for (;;) {
      const auto page = store_->ConfirmedFriends("1", after, limit);
      ASSERT_LE(page.size(), limit);
      for (const auto& friendEntry : page) {
        positions.push_back(friendEntry.position);
        EXPECT_EQ(friendEntry.fbId, ownersList.at(static_cast<std::size_t>(friendEntry.position)));
        EXPECT_EQ(friendEntry.name, "P" + friendEntry.fbId);
        EXPECT_EQ(friendEntry.scores, R"({"1":)" + friendEntry.fbId + "}");
      }
      if (page.size() < limit) break;
      after = page.back().position;
    }
    EXPECT_EQ(positions, expected) << "pages of " << limit;
  }
}

// One batch's updates of requests, some writing the same answer (a bulk answer's elements) and
// some not, each land on their own row, and nothing else of a row changes; a request left out of
// the batch stays as it was.
TEST_P(GameServerStore, EachUpdatedRequestGetsItsOwnAnswerAndKeepsTheRest) {
  if (!OpenNew()) GTEST_SKIP() << "NECTAR_TEST_POSTGRES_URL is not set";
  auto open = [](std::string id, std::string asker, std::string recipients, std::string payload) {
    return AppRequestRow{std::move(id), std::move(asker), std::move(recipients), "", std::move(payload), 0, 100, 100};
  };
  std::vector<AppRequestRow> stored = {open("71", "1", "2,3", R"({"life":0})"), open("72", "1", "2", R"({"life":0})"),
                                       open("73", "4", "2", R"({"life":0})"),   open("74", "1", "3", R"({"gems":5})"),
                                       open("75", "1", "3", R"({"life":0})"),   open("76", "1", "2", R"({"life":0})")};
  store_->Write([&](WriteTransaction& tx) {
    std::vector<const AppRequestRow*> pointers;
    for (const auto& row : stored) pointers.push_back(&row);
    tx.InsertAppRequests(pointers);
  });
  auto answered = [](AppRequestRow row, std::string answerer, std::string payload, int flag) {
    row.answerer = std::move(answerer);
    row.payload = std::move(payload);
    row.flag = flag;
    row.updatedAt = 200;
    return row;
  };
  const std::vector<AppRequestRow> updates = {
      answered(stored[0], "2", R"({"life":1})", 1), answered(stored[1], "2", R"({"life":1})", 1),
      answered(stored[2], "2", R"({"life":1})", 1), answered(stored[3], "3", R"({"gems":15})", 1),
      answered(stored[4], "3", R"({"life":1})", 2)};
  store_->Write([&](WriteTransaction& tx) {
    std::vector<std::string> ids;
    for (const auto& row : updates) ids.push_back(row.reqId);
    ASSERT_EQ(tx.LockAppRequests(ids).size(), updates.size());
    std::vector<const AppRequestRow*> pointers;
    for (const auto& row : updates) pointers.push_back(&row);
    tx.UpdateAppRequests(pointers);
  });
  auto expected = updates;
  expected.push_back(stored[5]);
  for (const auto& want : expected) {
    const auto rows = store_->AppRequests({want.reqId});
    ASSERT_EQ(rows.size(), 1u) << want.reqId;
    const auto& got = rows[0];
    EXPECT_EQ(
        std::tie(got.asker, got.recipients, got.answerer, got.payload, got.flag, got.createdAt, got.updatedAt),
        std::tie(want.asker, want.recipients, want.answerer, want.payload, want.flag, want.createdAt, want.updatedAt))
        << want.reqId;
  }
}

// One batch naming a request several times rules on each operation against the request as the
// operations before it left it, whatever order the ids sort in (numbers of two lengths, a text
// id the store finds apart) and whether the request was stored or created in the same batch.
TEST_P(GameServerStore, OneBatchRulesEachRequestAsTheOperationsBeforeItLeftIt) {
  if (!OpenNew()) GTEST_SKIP() << "NECTAR_TEST_POSTGRES_URL is not set";
  const std::vector<AppRequestRow> stored = {{"10", "1", "2,3", "", R"({"life":0})", 0, 100, 100},
                                             {"abc", "1", "2", "", R"({"gems":0})", 0, 100, 100}};
  store_->Write([&](WriteTransaction& tx) { tx.InsertAppRequests({&stored[0], &stored[1]}); });
  auto answer = [](std::string id, std::string by, Payload payload) {
    return AppRequestUpdate{std::move(id), "", by, std::move(payload), 1, by};
  };
  const std::vector<WriteOp> ops = {
      AppRequestCreate{"9", "1", {"2", "3"}, Payload{"life", 0}},
      answer("10", "2", {"life", 1}),
      answer("10", "3", {"life", 1}),
      AppRequestUpdate{"10", "1", "2", Payload{"life", 1}, 2, "1"},
      answer("9", "3", {"life", 1}),
      answer("abc", "2", {"gems", 10}),
      answer("404", "2", {"life", 1}),
      AppRequestCreate{"9", "1", {"2", "3"}, Payload{"life", 0}},
      answer("10", "2", {"life", 1}),
  };
  std::vector<std::pair<WriteOutcome, int>> verdicts;
  store_->Write([&](WriteTransaction& tx) {
    verdicts.clear();
    for (const auto& result : ApplyWrites(tx, ops, 300)) verdicts.emplace_back(result.outcome, result.status);
  });
  const std::vector<std::pair<WriteOutcome, int>> expected = {
      {WriteOutcome::Applied, 200},   {WriteOutcome::Applied, 200}, {WriteOutcome::Refused, 409},
      {WriteOutcome::Applied, 200},   {WriteOutcome::Applied, 200}, {WriteOutcome::Applied, 200},
      {WriteOutcome::Refused, 404},   {WriteOutcome::Unchanged, 200}, {WriteOutcome::Unchanged, 200}};
  EXPECT_EQ(verdicts, expected);

  const struct {
    const char* id;
    const char* answerer;
    const char* payload;
    int flag;
  } rows[] = {{"9", "3", R"({"life":1})", 1}, {"10", "2", R"({"life":1})", 2}, {"abc", "2", R"({"gems":10})", 1}};
  for (const auto& want : rows) {
    const auto found = store_->AppRequests({want.id});
    ASSERT_EQ(found.size(), 1u) << want.id;
    EXPECT_EQ(found[0].answerer, want.answerer) << want.id;
    EXPECT_EQ(found[0].payload, want.payload) << want.id;
    EXPECT_EQ(found[0].flag, want.flag) << want.id;
    EXPECT_EQ(found[0].updatedAt, 300) << want.id;
  }
  EXPECT_TRUE(store_->AppRequests({"404"}).empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, GameServerStore, testing::Values(OldDatabase{"sqlite", 2}, OldDatabase{"postgres", 2}),
                         [](const auto& tested) { return std::string(tested.param.store); });

// A version-3 database's app requests come through the rebuild of their table whole, and the
// flag is still held to 0, 1 or 2.
TEST(GameServerSqliteStore, AVersionThreeDatabaseKeepsItsAppRequestsAndTheirFlagCheck) {
  test::TempDir dir;
  const auto path = (dir.path() / "old.db").string();
  {
    SqliteConnection db(path);
    WriteDatabaseAt([&](const std::string& sql) { db.Execute(sql); }, SqliteMigrations(), 2);
    for (const auto& migration : SqliteMigrations())
      if (migration.version == 3) db.Execute(std::string(migration.sql));
    db.Execute(R"sql(
INSERT INTO schema_migrations VALUES (3, 0);
INSERT INTO app_requests VALUES ('9001', '101', '102,103', '', '{"life":0}', 0, 1000, 1000),
                                ('9002', '102', '101', '101', '{"gems":10}', 1, 1100, 1200);
)sql");
  }
  SqliteStore store(path);
  const auto rows = store.AppRequests({"9001", "9002"});
  ASSERT_EQ(rows.size(), 2u);
  const auto& open = rows[0].reqId == "9001" ? rows[0] : rows[1];
  const auto& answered = rows[0].reqId == "9001" ? rows[1] : rows[0];
  EXPECT_EQ(open.asker, "101");
  EXPECT_EQ(open.recipients, "102,103");
  EXPECT_EQ(open.payload, R"({"life":0})");
  EXPECT_EQ(open.flag, 0);
  EXPECT_EQ(answered.answerer, "101");
  EXPECT_EQ(answered.payload, R"({"gems":10})");
  EXPECT_EQ(answered.flag, 1);
  EXPECT_EQ(answered.createdAt, 1100);
  EXPECT_EQ(answered.updatedAt, 1200);
  EXPECT_EQ(store.Player("101")->scores, R"({"1":120,"2":300})");

  for (const int flag : {2, 3, -1}) {
    AppRequestRow row = open;
    row.flag = flag;
    auto write = [&] { store.Write([&](WriteTransaction& tx) { tx.UpdateAppRequests({&row}); }); };
    if (flag == 2) {
      write();
      EXPECT_EQ(store.AppRequests({"9001"}).at(0).flag, 2);
    } else {
      EXPECT_THROW(write(), std::runtime_error) << "flag " << flag;
    }
  }
}

// A version-4 database's app requests come through the change to integer keys with every column,
// whatever the form of their ids: numbers written the canonical way become keys, every other id
// (leading zeros, signs, letters, beyond 2^63 - 1) stays a text of its own. Afterwards ids of both
// kinds take updates and new requests, "7" and "007" stay two requests, and a text id cannot be
// recorded twice.
TEST(GameServerSqliteStore, AVersionFourDatabaseKeepsItsAppRequestsUnderIntegerKeys) {
  test::TempDir dir;
  const auto path = (dir.path() / "old.db").string();
  const std::vector<std::string> ids = {"9001", "0",  "007", "abc", "9223372036854775807", "9223372036854775808",
                                        "-5",   "-0", "12x", "1_2"};
  {
    SqliteConnection db(path);
    WriteDatabaseAt([&](const std::string& sql) { db.Execute(sql); }, SqliteMigrations(), 2);
    for (const auto& migration : SqliteMigrations()) {
      if (migration.version != 3 && migration.version != 4) continue;
      db.Execute(std::string(migration.sql));
      db.Execute("INSERT INTO schema_migrations VALUES (" + std::to_string(migration.version) + ", 0)");
    }
    int n = 0;
    for (const auto& id : ids) {
      db.Prepare("INSERT INTO app_requests VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
          .Bind(1, id)
          .Bind(2, "a" + id)
          .Bind(3, "r" + id + ",s" + id)
          .Bind(4, n % 2 ? "r" + id : "")
          .Bind(5, R"({"life":)" + std::to_string(n) + "}")
          .Bind(6, std::int64_t{n % 3})
          .Bind(7, std::int64_t{1000 + n})
          .Bind(8, std::int64_t{2000 + n})
          .Run();
      ++n;
    }
  }
  SqliteStore store(path);
  auto expectStored = [&](const std::string& id, int n, const std::string& answerer, int flag, std::int64_t updatedAt) {
    const auto rows = store.AppRequests({id});
    ASSERT_EQ(rows.size(), 1u) << id;
    const auto& got = rows[0];
    EXPECT_EQ(std::tie(got.reqId, got.asker, got.recipients, got.answerer, got.payload, got.flag, got.createdAt,
                       got.updatedAt),
              std::make_tuple(id, "a" + id, "r" + id + ",s" + id, answerer, R"({"life":)" + std::to_string(n) + "}",
                              flag, std::int64_t{1000 + n}, updatedAt))
        << id;
  };
  for (int n = 0; n < static_cast<int>(ids.size()); ++n)
    expectStored(ids[n], n, n % 2 ? "r" + ids[n] : "", n % 3, 2000 + n);
  EXPECT_EQ(store.AppRequests(ids).size(), ids.size());
  EXPECT_TRUE(store.AppRequests({"7", "5", "9002", "ABC", "9223372036854775806"}).empty());

  // One write updates a keyed and a text request and records new ones of both kinds, beside the
  // migrated ones.
  auto changed = [&](const std::string& id, int n) {
    auto row = store.AppRequests({id}).at(0);
    row.answerer = "r" + id;
    row.flag = 2;
    row.updatedAt = 3000 + n;
    return row;
  };
  const auto keyed = changed("9001", 0);
  const auto text = changed("007", 2);
  const std::vector<AppRequestRow> created = {{"7", "a7", "r7,s7", "", R"({"life":20})", 0, 1020, 2020},
                                              {"xyz", "axyz", "rxyz,sxyz", "", R"({"life":21})", 0, 1021, 2021},
                                              {"00", "a00", "r00,s00", "", R"({"life":22})", 0, 1022, 2022}};
  store.Write([&](WriteTransaction& tx) {
    tx.UpdateAppRequests({&keyed, &text});
    tx.InsertAppRequests({&created[0], &created[1], &created[2]});
  });
  expectStored("9001", 0, "r9001", 2, 3000);
  expectStored("007", 2, "r007", 2, 3002);
  expectStored("0", 1, "r0", 1, 2001);
  expectStored("abc", 3, "rabc", 0, 2003);
  expectStored("7", 20, "", 0, 2020);
  expectStored("xyz", 21, "", 0, 2021);
  expectStored("00", 22, "", 0, 2022);

  const AppRequestRow again{"abc", "b", "c", "", R"({"life":0})", 0, 1, 1};
  EXPECT_THROW(store.Write([&](WriteTransaction& tx) { tx.InsertAppRequests({&again}); }), std::runtime_error);
  expectStored("abc", 3, "rabc", 0, 2003);
}

// The pages of a store's file, as SQLite counts them (the log's newer pages included).
std::int64_t PageCount(const std::string& path) {
  SqliteConnection db(path);
  auto statement = db.Prepare("PRAGMA page_count");
  EXPECT_TRUE(statement.Step());
  return statement.Int(0);
}

// A rows table reads the rows bound to its argument, in order, each column as the row gives it
// (an empty text stays a text); an argument that is not bound rows reads as no rows, and a
// statement that names the table without its argument is refused when it is prepared.
TEST(GameServerSqliteRowsTable, ReadsTheBoundRowsAndNothingElse) {
  struct Rows final : SqliteRows {
    struct Row {
      std::int64_t number;
      std::string text;
      std::int64_t zeros;
    };
    std::vector<Row> rows;
    std::size_t size() const override { return rows.size(); }
    void Column(std::size_t row, int column, SqliteColumnOut& out) const override {
      if (column == 0) return out.Int(rows[row].number);
      if (column == 1) return out.Text(rows[row].text);
      out.Zeros(rows[row].zeros);
    }
  };
  static constexpr std::string_view kSelect =
      "SELECT number, text, typeof(text), length(zeros), typeof(zeros) FROM test_rows(?1)";
  static constexpr std::string_view kWithoutArgument = "SELECT number FROM test_rows";
  test::TempDir dir;
  SqliteConnection db((dir.path() / "rows.db").string());
  db.RegisterRowsTable("test_rows", "number INTEGER, text TEXT, zeros BLOB");
  const auto read = [&](const std::function<void(SqliteStatement&)>& bind) {
    auto statement = db.Prepare(kSelect);
    bind(statement);
    std::vector<std::string> got;
    while (statement.Step())
      got.push_back(std::to_string(statement.Int(0)) + "|" + statement.Text(1) + "|" + statement.Text(2) + "|" +
                    std::to_string(statement.Int(3)) + "|" + statement.Text(4));
    return got;
  };
  Rows rows;
  rows.rows = {{7, "a,b", 0}, {-2, "", 3}, {1LL << 40, "\xC3\xA9", -1}};
  EXPECT_EQ(read([&](SqliteStatement& s) { s.BindRows(1, rows); }),
            (std::vector<std::string>{"7|a,b|text|0|blob", "-2||text|3|blob", "1099511627776|\xC3\xA9|text|0|blob"}));
  const Rows none;
  EXPECT_TRUE(read([&](SqliteStatement& s) { s.BindRows(1, none); }).empty());
  EXPECT_TRUE(read([&](SqliteStatement& s) { s.Bind(1, std::string_view("not rows")); }).empty());
  EXPECT_TRUE(read([](SqliteStatement&) {}).empty());
  EXPECT_THROW(db.Prepare(kWithoutArgument), std::runtime_error);
}

// Answered and then collected, requests recorded in order keep their rows' size: each is rewritten
// in place, so the full leaf pages such requests leave are not split and the file does not grow.
// This holds whether the answerer is the longest recipient or a shorter one, by key or by text id.
TEST(GameServerSqliteStore, AnsweringAndCollectingRequestsRecordedInOrderKeepsTheFileItsSize) {
  test::TempDir dir;
  const auto path = (dir.path() / "requests.db").string();
  SqliteStore store(path);
  constexpr int kRequests = 3000;
  std::vector<AppRequestRow> rows;
  for (int i = 0; i < kRequests; ++i) {
    const std::string id = i % 10 == 9 ? "t" + std::to_string(i) : std::to_string(5'000'000 + i);
    rows.push_back(
        {id, "910002", i % 3 ? "910001" : "910001,12", "", R"({"life":0})", 0, 1'700'000'000, 1'700'000'000});
  }
  auto write = [&](const std::function<void(AppRequestRow&)>& change) {
    for (auto& row : rows) change(row);
    for (int first = 0; first < kRequests; first += 300) {  // batches as the writer commits them
      store.Write([&](WriteTransaction& tx) {
        std::vector<const AppRequestRow*> batch;
        for (int i = first; i < first + 300; ++i) batch.push_back(&rows[i]);
        tx.UpdateAppRequests(batch);
      });
    }
  };
  store.Write([&](WriteTransaction& tx) {
    std::vector<const AppRequestRow*> all;
    for (const auto& row : rows) all.push_back(&row);
    tx.InsertAppRequests(all);
  });
  const auto pages = PageCount(path);
  write([](AppRequestRow& row) {
    row.answerer = row.recipients.size() > 6 && row.reqId.back() == '0' ? "12" : "910001";
    row.payload = R"({"life":1})";
    row.flag = 1;
    row.updatedAt = 1'700'000'100;
  });
  EXPECT_EQ(PageCount(path), pages);
  write([](AppRequestRow& row) {
    row.flag = 2;
    row.updatedAt = 1'700'000'200;
  });
  EXPECT_EQ(PageCount(path), pages);
  for (int i : {0, 10, 1, 9, kRequests - 1}) {
    const auto got = store.AppRequests({rows[i].reqId}).at(0);
    EXPECT_EQ(std::tie(got.answerer, got.payload, got.flag, got.updatedAt),
              std::tie(rows[i].answerer, rows[i].payload, rows[i].flag, rows[i].updatedAt))
        << rows[i].reqId;
  }
}

// A version-5 database's requests, recorded without room for their answers, read as they were and
// take answers and collections afterwards, keyed and by text id alike.
TEST(GameServerSqliteStore, AVersionFiveDatabaseKeepsItsAppRequestsAndAnswersThem) {
  test::TempDir dir;
  const auto path = (dir.path() / "old.db").string();
  {
    SqliteConnection db(path);
    WriteDatabaseAt([&](const std::string& sql) { db.Execute(sql); }, SqliteMigrations(), 2);
    for (const auto& migration : SqliteMigrations()) {
      if (migration.version < 3 || migration.version > 5) continue;
      db.Execute(std::string(migration.sql));
      db.Execute("INSERT INTO schema_migrations VALUES (" + std::to_string(migration.version) + ", 0)");
    }
    db.Execute(R"(INSERT INTO app_requests VALUES (9001, NULL, '1', '2,3', '', '{"life":0}', 0, 10, 10),
                  (9002, NULL, '1', '2', '2', '{"life":1}', 1, 10, 20),
                  (-1, 'abc', '1', '3', '', '{"gems":0}', 0, 10, 10))");
  }
  SqliteStore store(path);
  const auto before = store.AppRequests({"9001", "9002", "abc"});
  ASSERT_EQ(before.size(), 3u);
  std::map<std::string, AppRequestRow> rows;
  for (const auto& row : before) rows[row.reqId] = row;
  EXPECT_EQ(std::tie(rows["9002"].answerer, rows["9002"].flag, rows["9002"].updatedAt),
            std::make_tuple(std::string("2"), 1, std::int64_t{20}));
  rows["9001"].answerer = "3";
  rows["9001"].payload = R"({"life":1})";
  rows["9001"].flag = 1;
  rows["9002"].flag = 2;
  rows["abc"].answerer = "3";
  rows["abc"].payload = R"({"gems":10})";
  rows["abc"].flag = 1;
  store.Write([&](WriteTransaction& tx) { tx.UpdateAppRequests({&rows["9001"], &rows["9002"], &rows["abc"]}); });
  for (const auto& got : store.AppRequests({"9001", "9002", "abc"})) {
    const auto& want = rows[got.reqId];
    EXPECT_EQ(std::tie(got.asker, got.recipients, got.answerer, got.payload, got.flag),
              std::tie(want.asker, want.recipients, want.answerer, want.payload, want.flag))
        << got.reqId;
  }
}

// A batch's update of a request that is not in the table fails the whole write, alone or beside
// one that is, instead of answering as if it had been stored.
TEST_P(GameServerStore, AnUpdateOfAMissingRequestFailsTheWrite) {
  if (!OpenNew()) GTEST_SKIP() << "NECTAR_TEST_POSTGRES_URL is not set";
  auto& store = *store_;
  const AppRequestRow kept{"81", "1", "2", "", R"({"life":0})", 0, 100, 100};
  store.Write([&](WriteTransaction& tx) { tx.InsertAppRequests({&kept}); });
  AppRequestRow answer = kept;
  answer.answerer = "2";
  answer.payload = R"({"life":1})";
  answer.flag = 1;
  AppRequestRow missing = answer;
  for (const std::string id : {"82", "082", "x82"}) {
    missing.reqId = id;
    for (const auto& rows : {std::vector<const AppRequestRow*>{&answer, &missing}, {&missing}}) {
      EXPECT_THROW(store.Write([&](WriteTransaction& tx) { tx.UpdateAppRequests(rows); }), std::runtime_error) << id;
      EXPECT_EQ(store.AppRequests({"81"}).at(0).flag, 0);
      EXPECT_TRUE(store.AppRequests({id}).empty());
    }
  }
}

// --- PostgreSQL statements -----------------------------------------------------------------------

// Text arrays travel in PostgreSQL's binary form: every element comes back byte for byte, in
// order, whatever it holds, and an empty array is one with no elements.
TEST(GameServerPostgresConnection, TextArraysArriveByteForByte) {
  if (!test::PostgresTestDatabase::BaseUrl()) GTEST_SKIP() << "NECTAR_TEST_POSTGRES_URL is not set";
  test::PostgresTestDatabase database;
  PostgresConnection db(database.url());
  static constexpr std::string_view kEcho =
      "SELECT t, octet_length(t) FROM unnest($1::text[]) WITH ORDINALITY AS u(t, n) ORDER BY n";
  const std::vector<std::vector<std::string_view>> cases = {
      {},
      {""},
      {R"({"1":"120","2":"300"})", R"(a\"b\\c)", "{x,y}", "NULL", "  spaced  ", "é ✓ 😀"},
      {std::string_view("a,b}\"{")},
  };
  const std::string large(5000, 'q');
  auto withLarge = cases;
  withLarge.push_back({large, "", large});
  for (const auto& items : withLarge) {
    const auto result = db.Run(kEcho, {TextArray(items)});
    ASSERT_EQ(result.rows(), static_cast<int>(items.size()));
    for (int r = 0; r < result.rows(); ++r) {
      EXPECT_EQ(result.Text(r, 0), items[static_cast<std::size_t>(r)]);
      EXPECT_EQ(result.Int(r, 1), static_cast<long long>(items[static_cast<std::size_t>(r)].size()));
    }
  }
}

// Deferred statements go with the next one that returns rows: their effects are seen by it, the
// first failure among them is the error thrown (with its SQL state), nothing sent with it is kept,
// and the connection takes statements again afterwards.
TEST(GameServerPostgresConnection, DeferredStatementsRunInOrderAndReportTheFirstFailure) {
  if (!test::PostgresTestDatabase::BaseUrl()) GTEST_SKIP() << "NECTAR_TEST_POSTGRES_URL is not set";
  test::PostgresTestDatabase database;
  PostgresConnection db(database.url());
  db.Execute("CREATE TABLE t (k integer PRIMARY KEY)");
  static constexpr std::string_view kInsert = "INSERT INTO t VALUES ($1::integer)";
  static constexpr std::string_view kCount = "SELECT count(*) FROM t";
  db.Defer(kInsert, {"1"});
  db.Defer(kInsert, {"2"});
  EXPECT_EQ(db.Run(kCount).Int(0, 0), 2);

  db.Defer(kInsert, {"3"});
  db.Defer(kInsert, {"1"});  // a duplicate key
  db.Defer(kInsert, {"4"});
  try {
    db.Run(kCount);
    FAIL() << "the duplicate key was not reported";
  } catch (const PostgresError& error) {
    EXPECT_EQ(error.sqlState(), "23505");
  }
  // Statements sent together outside a transaction commit together: 3 went back out with the
  // failure, and 4 never ran.
  EXPECT_EQ(db.Run("SELECT count(*) FROM t WHERE k IN (3, 4)").Int(0, 0), 0);

  db.Defer(kInsert, {"5"});
  db.Defer(kInsert, {"not a number"});
  EXPECT_THROW(db.Flush(), PostgresError);
  db.Flush();  // nothing left to send
  EXPECT_EQ(db.Run(kCount).Int(0, 0), 2);
}

// A write whose deferred statement fails is rolled back whole: what the batch wrote before the
// failing statement is not kept, and the store takes the next write.
TEST(GameServerPostgresStore, AFailedDeferredWriteRollsBackItsWholeBatch) {
  if (!test::PostgresTestDatabase::BaseUrl()) GTEST_SKIP() << "NECTAR_TEST_POSTGRES_URL is not set";
  test::PostgresTestDatabase database;
  PostgresStore store(database.url(), 2, 1);
  PlayerRow ann{"101", "Ann", "", R"({"1":1})", "{}", "{}", 1, 1};
  store.Write([&](WriteTransaction& tx) { tx.InsertPlayers({&ann}); });

  PlayerRow raised = ann;
  raised.scores = R"({"1":2})";
  PlayerRow again = ann;  // the same key inserted twice
  EXPECT_THROW(store.Write([&](WriteTransaction& tx) {
    ASSERT_EQ(tx.LockPlayers({"101"}).size(), 1u);
    tx.UpdatePlayers({PlayerUpdate{&raised, kScoresChanged}});
    tx.InsertPlayers({&again});
  }),
               PostgresError);
  EXPECT_EQ(store.Player("101")->scores, R"({"1":1})");

  store.Write([&](WriteTransaction& tx) {
    ASSERT_EQ(tx.LockPlayers({"101"}).size(), 1u);
    tx.UpdatePlayers({PlayerUpdate{&raised, kScoresChanged}});
  });
  EXPECT_EQ(store.Player("101")->scores, R"({"1":2})");
}

// A version-3 database, its progress tables packed two large rows to a page, comes through the
// rebuild of migration 4 with every part, and each later update of a player's scores or stars
// keeps the new version on its row's own page.
TEST(GameServerPostgresStore, AVersionThreeDatabaseKeepsItsProgressAndUpdatesItInPlace) {
  if (!test::PostgresTestDatabase::BaseUrl()) GTEST_SKIP() << "NECTAR_TEST_POSTGRES_URL is not set";
  test::PostgresTestDatabase database;
  const std::string scores(3500, '1'), stars(3500, '3');
  {
    PostgresConnection db(database.url());
    WriteDatabaseAt([&](const std::string& sql) { db.Execute(sql); }, PostgresMigrations(), 2);
    for (const auto& migration : PostgresMigrations())
      if (migration.version == 3) db.Execute(std::string(migration.sql));
    db.Execute("INSERT INTO schema_migrations VALUES (3, 0)");
    for (const char* id : {"201", "202", "203", "204"}) {
      db.Run("INSERT INTO players VALUES ($1, 'P', '', '{}', 1, 1)", {id});
      db.Run("INSERT INTO player_scores VALUES ($1, $2)", {id, scores});
      db.Run("INSERT INTO player_stars VALUES ($1, $2)", {id, stars});
    }
  }
  PostgresStore store(database.url(), 2, 1);
  const auto ann = store.Player("101");
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->scores, R"({"1":120,"2":300})");
  EXPECT_EQ(ann->stars, R"({"1":3,"2":1})");
  EXPECT_EQ(ann->counters, R"({"Lifes":5,"Gems":10})");
  ASSERT_EQ(store.Player("203")->scores, scores);

  PostgresConnection db(database.url());
  static constexpr std::string_view kPages =
      "SELECT string_agg((s.ctid::text::point)[0]::text || '/' || (t.ctid::text::point)[0]::text, ' ' "
      "ORDER BY s.fb_id) FROM player_scores s JOIN player_stars t USING (fb_id)";
  const auto pagesBefore = db.Run(kPages).Text(0, 0);
  std::vector<PlayerRow> rows;
  for (const char* id : {"201", "202", "203", "204"}) {
    rows.push_back(*store.Player(id));
    rows.back().scores = std::string(3500, '2');
    rows.back().stars = std::string(3500, '4');
  }
  store.Write([&](WriteTransaction& tx) {
    ASSERT_EQ(tx.LockPlayers({"201", "202", "203", "204"}).size(), 4u);
    std::vector<PlayerUpdate> updates;
    for (const auto& row : rows) updates.push_back(PlayerUpdate{&row, kScoresChanged | kStarsChanged});
    tx.UpdatePlayers(updates);
  });
  EXPECT_EQ(db.Run(kPages).Text(0, 0), pagesBefore);
  EXPECT_EQ(store.Player("204")->scores, std::string(3500, '2'));
  EXPECT_EQ(store.Player("204")->stars, std::string(3500, '4'));
}

// Waits until no session of the cluster still runs a transaction, or holds a snapshot, from
// before the scores row's last write. Until then the version that write left behind counts as
// possibly visible and is not cleared from its page, so the next update would find no room there.
void WaitUntilTheLastWriteIsSeenByAll(PostgresConnection& db) {
  static constexpr std::string_view kOlder =
      "SELECT count(*) FROM pg_stat_activity, (SELECT age(xmin) AS written FROM player_scores "
      "WHERE fb_id = '301') AS row WHERE pid <> pg_backend_pid() "
      "AND (age(backend_xid) >= row.written OR age(backend_xmin) >= row.written)";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (db.Run(kOlder).Text(0, 0) != "0") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a transaction older than the last write ran for 30 s";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A version-4 database whose scores row is too large for two versions on a page (300 levels of
// seven-digit scores, 4.1 KB) keeps the row through migration 5; each later update of it is
// stored compressed and stays on the row's page instead of moving to a new one (once the version
// it replaces is cleared: the tests beside it share the cluster). Uncompressed, the row and the
// version replacing it would not fit on one page.
TEST(GameServerPostgresStore, AVersionFourDatabaseKeepsItsScoresAndUpdatesLargeOnesInPlace) {
  if (!test::PostgresTestDatabase::BaseUrl()) GTEST_SKIP() << "NECTAR_TEST_POSTGRES_URL is not set";
  test::PostgresTestDatabase database;
  const auto scoresOf = [](int round) {
    std::string text = "{";
    for (int level = 1; level <= 300; ++level)
      text += (level > 1 ? ",\"" : "\"") + std::to_string(level) + "\":" + std::to_string(2000000 + level * 7 + round);
    return text + "}";
  };
  const auto stored = scoresOf(0);
  ASSERT_GT(stored.size(), 4000u);
  {
    PostgresConnection db(database.url());
    WriteDatabaseAt([&](const std::string& sql) { db.Execute(sql); }, PostgresMigrations(), 2);
    for (const auto& migration : PostgresMigrations())
      if (migration.version == 3 || migration.version == 4) db.Execute(std::string(migration.sql));
    db.Execute("INSERT INTO schema_migrations VALUES (3, 0), (4, 0)");
    db.Run("INSERT INTO players VALUES ('301', 'P', '', '{}', 1, 1)");
    db.Run("INSERT INTO player_scores VALUES ('301', $1)", {stored});
    db.Run("INSERT INTO player_stars VALUES ('301', '{}')");
  }
  PostgresStore store(database.url(), 2, 1);
  auto row = store.Player("301");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->scores, stored);

  PostgresConnection db(database.url());
  static constexpr std::string_view kPlace =
      "SELECT (ctid::text::point)[0]::text || ' ' || coalesce(pg_column_compression(scores), 'none') "
      "FROM player_scores WHERE fb_id = '301'";
  const auto before = db.Run(kPlace).Text(0, 0);
  const auto page = before.substr(0, before.find(' '));
  for (int round = 1; round <= 3; ++round) {
    row->scores = scoresOf(round);
    WaitUntilTheLastWriteIsSeenByAll(db);
    // Clearing the replaced version is left to chance when a read meets the page (it is skipped
    // while another process has the page pinned); a freezing vacuum waits for the page and clears it.
    db.Execute("VACUUM (FREEZE) player_scores");
    store.Write([&](WriteTransaction& tx) {
      ASSERT_EQ(tx.LockPlayers({"301"}).size(), 1u);
      tx.UpdatePlayers({PlayerUpdate{&*row, kScoresChanged}});
    });
    EXPECT_EQ(db.Run(kPlace).Text(0, 0), page + " lz4") << "round " << round;
    EXPECT_EQ(store.Player("301")->scores, row->scores) << "round " << round;
  }
}

// Two instances over one version-6 database, once upgraded: each merges against the rows it last
// read or wrote, so a batch merged against a row the other instance changed since must run again
// against the row as stored, whether it writes that row or leaves it alone (its answers then come
// from the stored row).
TEST(GameServerPostgresStore, ABatchMergedAgainstARowChangedByAnotherInstanceRunsAgainstTheStoredRow) {
  if (!test::PostgresTestDatabase::BaseUrl()) GTEST_SKIP() << "NECTAR_TEST_POSTGRES_URL is not set";
  test::PostgresTestDatabase database;
  {
    PostgresConnection db(database.url());
    WriteDatabaseAt([&](const std::string& sql) { db.Execute(sql); }, PostgresMigrations(), 2);
    for (const auto& migration : PostgresMigrations()) {
      if (migration.version < 3 || migration.version > 6) continue;
      db.Execute(std::string(migration.sql));
      db.Execute("INSERT INTO schema_migrations VALUES (" + std::to_string(migration.version) + ", 0)");
    }
  }
  PostgresStore one(database.url(), 2, 1), other(database.url(), 2, 1);
  const auto rename = [](Store& store, const std::string& name, std::vector<std::string>* seen = nullptr) {
    store.Write([&](WriteTransaction& tx) {
      auto rows = tx.LockPlayers({"101"});
      ASSERT_EQ(rows.size(), 1u);
      if (seen) seen->push_back(rows[0].name);
      rows[0].name = name;
      rows[0].counters = R"({"Lifes":1})";
      tx.UpdatePlayers({PlayerUpdate{&rows[0], 0}});
    });
  };
  const auto look = [](Store& store, std::vector<std::string>& seen) {
    store.Write([&](WriteTransaction& tx) { seen.push_back(tx.LockPlayers({"101"}).at(0).name); });
  };

  for (const bool writes : {true, false}) {
    SCOPED_TRACE(writes ? "the batch writes the row" : "the batch leaves the row alone");
    rename(one, "Ann by one");  // `one` knows the row from here on
    rename(other, "Ann by other");
    std::vector<std::string> seen;
    if (writes)
      rename(one, "Ann by one again", &seen);
    else
      look(one, seen);
    ASSERT_FALSE(seen.empty());
    EXPECT_LE(seen.size(), 2u);
    EXPECT_EQ(seen.back(), "Ann by other");
    const auto stored = one.Player("101");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, writes ? "Ann by one again" : "Ann by other");
    EXPECT_EQ(stored->scores, R"({"1":120,"2":300})");
    EXPECT_EQ(stored->stars, R"({"1":3,"2":1})");
    EXPECT_EQ(stored->email, "ann@example.com");
  }
}

// --- friend cards ---------------------------------------------------------------------------------

std::string Shown(Store& store, std::string_view owner) {
  std::string text;
  store.VisitConfirmedFriends(owner, -1, 100, [&](const ConfirmedFriendView& f) {
    text += std::to_string(f.position) + " " + std::string(f.fbId) + " " + std::string(f.name) + " " +
            std::string(f.scores) + "\n";
    return true;
  });
  return text;
}

// The friends shown and the reader's own list, through kept replies as the friend reads use them:
// a kept one while unchanged, else read from the store and kept.
std::string ShownThrough(KeptReplies& kept, Store& store, const std::string& reader) {
  if (auto reply = kept.Find(KeptReplies::Kind::Leaderboard, reader)) return reply->Joined();
  const auto generation = kept.Generation();
  auto list = store.FriendIds(reader);
  std::string text = Shown(store, reader) + "list:";
  for (const auto& id : list) text += " " + id;
  kept.Keep(KeptReplies::Kind::Leaderboard, reader, std::move(list), std::make_shared<ReplyText>(text), generation);
  return text;
}

std::string ShownFromFile(Store& file, const std::string& reader) {
  std::string text = Shown(file, reader) + "list:";
  for (const auto& id : file.FriendIds(reader)) text += " " + id;
  return text;
}

PlayerRow Row(std::string id, std::string name, std::string scores) {
  return PlayerRow{std::move(id), std::move(name), "", std::move(scores), "{}", "{}", 1000, 1000};
}

// Every write that changes what a friend read shows, each after the cards and the kept replies
// were read: the store that keeps cards (with room for all, and with room for about one) answers
// as one that reads the file every time, the friends shown and the reader's own list alike, and
// so do the replies kept while the store's writer reports what it touched.
TEST(GameServerSqliteStore, FriendCardsNeverShowARecordOlderThanTheLastWrite) {
  using Lists = std::vector<std::pair<std::string, std::vector<std::string>>>;
  struct Step {
    const char* what;
    std::vector<PlayerRow> inserts;
    std::vector<PlayerRow> updates;
    Lists lists;
    bool fails = false;  // the transaction throws after its steps
  };
  const std::vector<Step> steps = {
      {"Bob raises a level", {}, {Row("202", "Bob", R"({"1":95})")}, {}},
      {"Cid changes his name", {}, {Row("303", "Cidney", R"({"1":50})")}, {}},
      {"Bob drops Ann from his list", {}, {}, {{"202", {"303"}}}},
      {"Bob lists Ann again", {}, {}, {{"202", {"101", "303"}}}},
      {"Dee joins, listing Ann, whose list already names her",
       {Row("404", "Dee", R"({"1":7})")},
       {},
       {{"404", {"101"}}}},
      {"Ann reorders her list", {}, {}, {{"101", {"404", "303", "202"}}}},
      {"a failed transaction raises Cid", {}, {Row("303", "Cidney", R"({"1":99})")}, {}, true},
      {"Cid raises a level and drops Ann together", {}, {Row("303", "Cidney", R"({"1":60})")}, {{"303", {}}}},
  };
  for (const std::size_t capacity : {std::size_t{256} << 20, std::size_t{600}}) {
    SCOPED_TRACE(capacity);
    test::TempDir dir;
    const auto path = (dir.path() / "cards.db").string();
    SqliteStore store(path, capacity);
    SqliteStore file(path, 0);
    KeptReplies kept(64 << 20);
    ASSERT_TRUE(store.WatchTouchedPlayers([&](const std::vector<std::string>& touched) { kept.Drop(touched); }));
    const auto ann = Row("101", "Ann", R"({"1":120})"), bob = Row("202", "Bob", R"({"1":90})"),
               cid = Row("303", "Cid", R"({"1":50})");
    const std::vector<std::string> annsList = {"202", "303", "404"}, bobsList = {"101"}, cidsList = {"101", "202"};
    store.Write([&](WriteTransaction& tx) {
      tx.InsertPlayers({&ann, &bob, &cid});
      tx.ReplaceFriends({{"101", &annsList}, {"202", &bobsList}, {"303", &cidsList}});
    });
    ASSERT_EQ(Shown(store, "101"), "0 202 Bob {\"1\":90}\n1 303 Cid {\"1\":50}\n");
    for (const auto& step : steps) {
      for (const char* reader : {"101", "202", "303", "404"}) {  // fills the cards and the kept replies
        Shown(store, reader);
        store.FriendIds(reader);
        ShownThrough(kept, store, reader);
      }
      try {
        store.Write([&](WriteTransaction& tx) {
          std::vector<const PlayerRow*> inserts, updates;
          for (const auto& row : step.inserts) inserts.push_back(&row);
          std::vector<PlayerUpdate> changes;
          for (const auto& row : step.updates) changes.push_back(PlayerUpdate{&row, kScoresChanged});
          std::vector<std::pair<std::string, const std::vector<std::string>*>> lists;
          for (const auto& [owner, ids] : step.lists) lists.emplace_back(owner, &ids);
          if (!inserts.empty()) tx.InsertPlayers(inserts);
          if (!changes.empty()) tx.UpdatePlayers(changes);
          if (!lists.empty()) tx.ReplaceFriends(lists);
          if (step.fails) throw std::runtime_error("the batch fails");
        });
        EXPECT_FALSE(step.fails) << step.what;
      } catch (const std::runtime_error&) {
        EXPECT_TRUE(step.fails) << step.what;
      }
      for (const char* reader : {"101", "202", "303", "404"}) {
        EXPECT_EQ(Shown(store, reader), Shown(file, reader)) << step.what << ", read by " << reader;
        EXPECT_EQ(store.FriendIds(reader), file.FriendIds(reader)) << step.what << ", the list of " << reader;
        EXPECT_EQ(ShownThrough(kept, store, reader), ShownFromFile(file, reader))
            << step.what << ", kept for " << reader;
      }
    }
    EXPECT_EQ(Shown(store, "101"), "0 404 Dee {\"1\":7}\n2 202 Bob {\"1\":95}\n") << "the steps took effect";
  }
}

std::shared_ptr<const FriendCard> Card(std::string name, std::string scores = "{}") {
  return std::make_shared<FriendCard>("999", std::move(name), scores, FriendList{});
}

// A card read before a transaction ended may be older than it: it is not kept. Cards of players a
// transaction touched are dropped.
TEST(GameServerFriendCards, ACardReadBeforeAWriteEndedIsNotKept) {
  FriendCards cards(1 << 20);
  const auto before = cards.Generation();
  cards.Drop({"202"});
  cards.Keep("202", Card("Bob"), before);
  EXPECT_EQ(cards.Find("202"), nullptr);

  cards.Keep("202", Card("Bob"), cards.Generation());
  cards.Keep("303", Card("Cid"), cards.Generation());
  ASSERT_NE(cards.Find("202"), nullptr);
  cards.Drop({"202", "909"});
  EXPECT_EQ(cards.Find("202"), nullptr);
  ASSERT_NE(cards.Find("303"), nullptr);
  EXPECT_EQ(cards.Find("303")->name(), "Cid");
}

// The memory of the cards stays within the bound; the least recently used go first, and a card
// larger than the whole bound is never kept.
TEST(GameServerFriendCards, MemoryStaysWithinTheBound) {
  const auto size = Card("x", std::string(1000, '1'))->Bytes() + 3;
  FriendCards cards(3 * size);
  for (const char* id : {"201", "202", "203"}) cards.Keep(id, Card("x", std::string(1000, '1')), cards.Generation());
  EXPECT_EQ(cards.bytes(), 3 * size);
  ASSERT_NE(cards.Find("201"), nullptr);  // now the most recently used
  cards.Keep("204", Card("x", std::string(1000, '1')), cards.Generation());
  EXPECT_LE(cards.bytes(), 3 * size);
  EXPECT_EQ(cards.Find("202"), nullptr) << "the least recently used went";
  for (const char* id : {"201", "203", "204"}) EXPECT_NE(cards.Find(id), nullptr) << id;

  cards.Keep("205", Card("x", std::string(4 * size, '1')), cards.Generation());
  EXPECT_EQ(cards.Find("205"), nullptr);
  EXPECT_NE(cards.Find("204"), nullptr) << "nothing was dropped for it";
}

// --- kept replies ---------------------------------------------------------------------------------

std::shared_ptr<const ReplyText> Reply(std::string text) { return std::make_shared<ReplyText>(std::move(text)); }

// A write that touches a player drops its own replies and those of every reader whose list names
// it, and no others; a reply read before a write ended is not kept.
TEST(GameServerKeptReplies, AWriteDropsTheRepliesThatCanShowItsPlayers) {
  using Kind = KeptReplies::Kind;
  KeptReplies kept(1 << 20);
  const auto before = kept.Generation();
  kept.Drop({"909"});
  kept.Keep(Kind::FullRecord, "101", {"202"}, Reply("late"), before);
  EXPECT_EQ(kept.Find(Kind::FullRecord, "101"), nullptr) << "read before the write ended";

  const auto now = kept.Generation();
  kept.Keep(Kind::FullRecord, "101", {"202", "303"}, Reply("ann's"), now);
  kept.Keep(Kind::Leaderboard, "101", {"202", "303"}, Reply("ann's board"), now);
  kept.Keep(Kind::FullRecord, "202", {"101"}, Reply("bob's"), now);
  kept.Keep(Kind::FullRecord, "404", {"505"}, Reply("dee's"), now);
  ASSERT_NE(kept.Find(Kind::FullRecord, "101"), nullptr);
  EXPECT_EQ(kept.Find(Kind::Leaderboard, "101")->Joined(), "ann's board") << "both kinds kept";

  kept.Drop({"303"});  // listed by Ann only
  EXPECT_EQ(kept.Find(Kind::FullRecord, "101"), nullptr);
  EXPECT_EQ(kept.Find(Kind::Leaderboard, "101"), nullptr);
  EXPECT_NE(kept.Find(Kind::FullRecord, "202"), nullptr);
  kept.Drop({"202"});  // Bob himself
  EXPECT_EQ(kept.Find(Kind::FullRecord, "202"), nullptr);
  EXPECT_EQ(kept.Find(Kind::FullRecord, "404")->Joined(), "dee's") << "no list of Dee's names them";
}

// The memory stays within the bound, each reply counted whole (its shared pieces too); the least
// recently used go first, and a reply larger than the bound is not kept.
TEST(GameServerKeptReplies, MemoryStaysWithinTheBound) {
  using Kind = KeptReplies::Kind;
  auto big = [] {
    auto card = std::make_shared<std::string>(10000, '1');
    ReplyText text("[");
    text.AppendShared(*card, card);
    return std::make_shared<const ReplyText>(std::move(text));
  };
  KeptReplies probe(1 << 20);
  probe.Keep(Kind::FullRecord, "201", {"999"}, big(), probe.Generation());
  const auto size = probe.bytes();
  EXPECT_GT(size, 10000u);

  KeptReplies kept(3 * size);
  for (const char* id : {"201", "202", "203"}) kept.Keep(Kind::FullRecord, id, {"999"}, big(), kept.Generation());
  EXPECT_EQ(kept.bytes(), 3 * size);
  ASSERT_NE(kept.Find(Kind::FullRecord, "201"), nullptr);  // now the most recently used
  kept.Keep(Kind::FullRecord, "204", {"999"}, big(), kept.Generation());
  EXPECT_LE(kept.bytes(), 3 * size);
  EXPECT_EQ(kept.Find(Kind::FullRecord, "202"), nullptr) << "the least recently used went";
  for (const char* id : {"201", "203", "204"}) EXPECT_NE(kept.Find(Kind::FullRecord, id), nullptr) << id;

  KeptReplies small(size / 2);
  small.Keep(Kind::FullRecord, "201", {"999"}, big(), small.Generation());
  EXPECT_EQ(small.Find(Kind::FullRecord, "201"), nullptr);
  EXPECT_EQ(small.bytes(), 0u);
}

// A real SQLite store whose log syncs can be held back or made to fail.
// --- merges made ahead of the writer ------------------------------------------------------------

// Applies `ops` in one transaction of `store`.
std::vector<WriteOutcome> Apply(Store& store, const std::vector<WriteOp>& ops) {
  std::vector<WriteOutcome> outcomes;
  store.Write([&](WriteTransaction& tx) {
    outcomes.clear();
    for (const auto& result : ApplyWrites(tx, ops, 3000)) outcomes.push_back(result.outcome);
  });
  return outcomes;
}

PlayerWrite ScoresWrite(std::string fbId, LevelValues scores) {
  PlayerWrite write;
  write.fbId = std::move(fbId);
  write.scores = std::move(scores);
  return write;
}

// The verdict of a merge made against the stored row, and the writer's outcome and row after it.
TEST(GameServerPreparedMerge, AgreesWithTheWriter) {
  struct Case {
    const char* what;
    std::function<void(PlayerWrite&)> edit;  // of a write of Ann's stored name and scores
    bool unchangedAhead;
    WriteOutcome outcome;
    const char* scores;
    const char* stars;
  };
  const std::vector<Case> cases = {
      {"the stored scores", [](PlayerWrite&) {}, true, WriteOutcome::Unchanged, R"({"1":120,"2":300})", R"({"1":3})"},
      {"lower scores",
       [](PlayerWrite& w) {
         w.scores = LevelValues{90, 10};
       },
       true, WriteOutcome::Unchanged, R"({"1":120,"2":300})", R"({"1":3})"},
      {"a level raised",
       [](PlayerWrite& w) {
         w.scores = LevelValues{150, 10};
       },
       false, WriteOutcome::Applied, R"({"1":150,"2":300})", R"({"1":3})"},
      {"a new level",
       [](PlayerWrite& w) {
         w.scores = LevelValues{120, 300, 7};
       },
       false, WriteOutcome::Applied, R"({"1":120,"2":300,"3":7})", R"({"1":3})"},
      {"a new name only", [](PlayerWrite& w) { w.name = "Anne"; }, false, WriteOutcome::Applied, R"({"1":120,"2":300})",
       R"({"1":3})"},
      {"stars raised",
       [](PlayerWrite& w) {
         w.stars = LevelValues{3, 2};
       },
       false, WriteOutcome::Applied, R"({"1":120,"2":300})", R"({"1":3,"2":2})"},
      {"the stored stars", [](PlayerWrite& w) { w.stars = LevelValues{1}; }, true, WriteOutcome::Unchanged,
       R"({"1":120,"2":300})", R"({"1":3})"},
      {"a counter changed", [](PlayerWrite& w) { w.counters = Counters{7}; }, false, WriteOutcome::Applied,
       R"({"1":120,"2":300})", R"({"1":3})"},
      // The stored list is not part of the row: only the writer can tell it is the same.
      {"the stored friends list", [](PlayerWrite& w) { w.friends = std::vector<std::string>{"102"}; }, false,
       WriteOutcome::Unchanged, R"({"1":120,"2":300})", R"({"1":3})"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    SqliteStore store((dir.path() / "merge.db").string());
    auto ann = Row("101", "Ann", R"({"1":120,"2":300})");
    ann.stars = R"({"1":3})";
    ann.counters = R"({"Lifes":5})";
    const std::vector<std::string> annsList = {"102"};
    store.Write([&](WriteTransaction& tx) {
      tx.InsertPlayers({&ann});
      tx.ReplaceFriends({{"101", &annsList}});
    });
    auto write = ScoresWrite("101", {120, 300});
    write.name = "Ann";
    c.edit(write);
    const auto snapshot = store.PlayerForMerge("101");
    ASSERT_TRUE(snapshot) << c.what;
    EXPECT_TRUE(snapshot->durable) << c.what;
    EXPECT_EQ(PrepareWrite(write, snapshot->row), c.unchangedAhead) << c.what;
    EXPECT_EQ(Apply(store, {write}), std::vector{c.outcome}) << c.what;
    const auto after = store.Player("101");
    EXPECT_EQ(after->scores, c.scores) << c.what;
    EXPECT_EQ(after->stars, c.stars) << c.what;
    EXPECT_EQ(after->updatedAt, c.outcome == WriteOutcome::Applied ? 3000 : 1000) << c.what;
  }
}

// A merge prepared against a row that changed before the writer took it is made again; so is a
// second merge prepared against the same row as an earlier write of the same batch.
TEST(GameServerPreparedMerge, IsMadeAgainWhenTheRowChangedSince) {
  test::TempDir dir;
  SqliteStore store((dir.path() / "merge.db").string());
  const auto ann = Row("101", "Ann", R"({"1":100})");
  store.Write([&](WriteTransaction& tx) { tx.InsertPlayers({&ann}); });

  auto late = ScoresWrite("101", {50, 5});
  EXPECT_FALSE(PrepareWrite(late, std::make_shared<const PlayerRow>(*store.Player("101"))));

  EXPECT_EQ(Apply(store, {ScoresWrite("101", {200})}), std::vector{WriteOutcome::Applied});
  EXPECT_EQ(Apply(store, {late}), std::vector{WriteOutcome::Applied});
  EXPECT_EQ(store.Player("101")->scores, R"({"1":200,"2":5})");

  auto first = ScoresWrite("101", {250});
  auto second = ScoresWrite("101", {0, 0, 9});
  for (auto* write : {&first, &second})
    EXPECT_FALSE(PrepareWrite(*write, std::make_shared<const PlayerRow>(*store.Player("101"))));
  EXPECT_EQ(Apply(store, {first, second}), (std::vector{WriteOutcome::Applied, WriteOutcome::Applied}));
  EXPECT_EQ(store.Player("101")->scores, R"({"1":250,"2":5,"3":9})");
}

// A kept row is durable only once the commit it comes from, and every one before, is synced: a
// commit on its way to the disk makes every row unsure until the sync; a transaction that
// changed nothing makes none unsure.
TEST(GameServerPreparedMerge, AKeptRowIsDurableOnlyAfterTheSyncOfItsCommit) {
  test::TempDir dir;
  SqliteStore store((dir.path() / "merge.db").string());
  EXPECT_FALSE(store.PlayerForMerge("101")) << "no record yet";
  const auto ann = Row("101", "Ann", R"({"1":100})"), bob = Row("102", "Bob", R"({"1":50})");
  store.Write([&](WriteTransaction& tx) { tx.InsertPlayers({&ann}); });
  EXPECT_TRUE(store.PlayerForMerge("101")->durable);
  EXPECT_TRUE(store.WriteDeferringSync([&](WriteTransaction& tx) { tx.InsertPlayers({&bob}); }));
  for (const char* player : {"101", "102"}) EXPECT_FALSE(store.PlayerForMerge(player)->durable) << player;
  EXPECT_EQ(store.PlayerForMerge("102")->row->scores, R"({"1":50})");
  store.SyncCommits();
  EXPECT_TRUE(store.PlayerForMerge("102")->durable);
  EXPECT_FALSE(store.WriteDeferringSync([&](WriteTransaction& tx) { tx.LockPlayers({"101"}); }));
  EXPECT_TRUE(store.PlayerForMerge("101")->durable);
}

// A level text's index, where one is kept, is the text's own.
void ExpectIndexOf(const std::shared_ptr<const LevelIndex>& index, const std::string& text, const std::string& what) {
  if (!index) return;
  const auto fresh = IndexLevels(text);
  ASSERT_TRUE(fresh) << what << ": an index kept for a text of another form";
  EXPECT_EQ(std::tie(index->values, index->ends), std::tie(fresh->values, fresh->ends)) << what;
}

// The rows the writer keeps are the file's after every step, a failed transaction's included, with
// room for every row and with room for about one (the others are read from the file again).
TEST(GameServerPreparedMerge, TheKeptRowsFollowTheFile) {
  struct Step {
    const char* what;
    std::vector<WriteOp> ops;
    bool fails = false;  // the transaction throws after its writes
  };
  auto named = [](std::string fbId, std::string name, LevelValues scores) {
    auto write = ScoresWrite(std::move(fbId), std::move(scores));
    write.name = std::move(name);
    return WriteOp{write};
  };
  std::vector<Step> steps;
  steps.push_back({"Ann and Bob join", {named("101", "Ann", {10}), named("102", "Bob", {20})}});
  steps.push_back({"Ann raises a level", {named("101", "Ann", {15})}});
  steps.push_back({"a failed transaction raises Bob and renames Ann",
                   {named("102", "Bob", {99}), named("101", "Annie", {15})},
                   true});
  steps.push_back({"Bob raises a level twice in one batch", {named("102", "Bob", {30}), named("102", "Bob", {30, 4})}});
  steps.push_back({"Cid joins and Ann renames herself", {named("103", "Cid", {1}), named("101", "Annie", {15})}});
  // Values that gain digits move the levels after them; a second write of one batch merged against
  // the same kept row as the first is merged again by the writer.
  steps.push_back({"Ann's first level gains digits", {named("101", "Annie", {100000, 7})}});
  steps.push_back({"Cid raises twice in one batch", {named("103", "Cid", {9, 1}), named("103", "Cid", {10, 1, 3})}});
  steps.push_back({"Ann raises her second level", {named("101", "Annie", {5, 123456789})}});
  for (const std::size_t capacity : {std::size_t{64} << 20, std::size_t{700}}) {
    SCOPED_TRACE(capacity);
    test::TempDir dir;
    SqliteStore store((dir.path() / "kept.db").string(), 0, capacity);
    for (auto& step : steps) {
      // Merged ahead against the kept rows, as the server does, so the indexes those merges make
      // reach the kept rows too.
      for (auto& op : step.ops)
        if (auto* write = std::get_if<PlayerWrite>(&op))
          if (const auto kept = store.PlayerForMerge(write->fbId)) PrepareWrite(*write, kept->row);
      try {
        store.Write([&](WriteTransaction& tx) {
          ApplyWrites(tx, step.ops, 3000);
          if (step.fails) throw std::runtime_error("the batch fails");
        });
        EXPECT_FALSE(step.fails) << step.what;
      } catch (const std::runtime_error&) {
        EXPECT_TRUE(step.fails) << step.what;
      }
      for (const char* player : {"101", "102", "103"}) {
        const auto file = store.Player(player);
        const auto kept = store.PlayerForMerge(player);
        if (!kept) continue;  // not kept: the writer reads the file
        ASSERT_TRUE(file) << step.what << ": " << player << " is kept but has no record";
        EXPECT_EQ(
            std::tie(kept->row->name, kept->row->scores, kept->row->stars, kept->row->counters, kept->row->updatedAt),
            std::tie(file->name, file->scores, file->stars, file->counters, file->updatedAt))
            << step.what << ": " << player;
        ExpectIndexOf(kept->row->scoresIndex, kept->row->scores, std::string(step.what) + ": " + player);
      }
    }
    EXPECT_EQ(store.Player("101")->name, "Annie");
    EXPECT_EQ(store.Player("101")->scores, R"({"1":100000,"2":123456789})");
    EXPECT_EQ(store.Player("102")->scores, R"({"1":30,"2":4})");
    EXPECT_EQ(store.Player("103")->scores, R"({"1":10,"2":1,"3":3})");
  }
}

class HeldSyncStore final : public Store {
 public:
  explicit HeldSyncStore(const std::string& path) : store_(path) {}

  void HoldSyncs(bool hold) {
    {
      std::lock_guard lock(mutex_);
      hold_ = hold;
    }
    released_.notify_all();
  }
  void FailSyncs(bool fail) { fail_ = fail; }
  int commits() const { return commits_; }

  void Write(const std::function<void(WriteTransaction&)>& work) override {
    WriteDeferringSync(work);
    SyncCommits();
  }
  bool WriteDeferringSync(const std::function<void(WriteTransaction&)>& work) override {
    const bool deferred = store_.WriteDeferringSync(work);
    ++commits_;
    return deferred;
  }
  void SyncCommits() override {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !hold_; });
    if (fail_) throw std::runtime_error("the disk refused the sync");
    store_.SyncCommits();
  }
  std::optional<PlayerRow> Player(std::string_view fbId) override { return store_.Player(fbId); }
  std::vector<FriendEntry> Friends(std::string_view fbId) override { return store_.Friends(fbId); }
  std::vector<std::string> FriendIds(std::string_view fbId) override { return store_.FriendIds(fbId); }
  std::vector<ConfirmedFriend> ConfirmedFriends(std::string_view owner, std::int64_t after,
                                                std::size_t limit) override {
    return store_.ConfirmedFriends(owner, after, limit);
  }
  std::vector<AppRequestRow> AppRequests(const std::vector<std::string>& reqIds) override {
    return store_.AppRequests(reqIds);
  }
  std::vector<LogRow> RecentLogs(std::size_t limit) override { return store_.RecentLogs(limit); }
  void Ping() override { store_.Ping(); }
  void ProbeWrite(std::int64_t now) override {
    store_.ProbeWrite(now);
    SyncCommits();
  }
  std::string_view kind() const override { return store_.kind(); }
  int maxWriters() const override { return store_.maxWriters(); }
  StorePoolStats PoolStats() override { return store_.PoolStats(); }

 private:
  SqliteStore store_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool hold_ = false;
  std::atomic<bool> fail_{false};
  std::atomic<int> commits_{0};
};

std::vector<WriteOp> Push(const std::string& fbId, std::int32_t score) {
  PlayerWrite write;
  write.fbId = fbId;
  write.scores = LevelValues{score};
  return {write};
}

// Submits `ops`; the future holds the outcome of each.
std::future<std::vector<WriteOutcome>> Send(WriteBatcher& batcher, std::vector<WriteOp> ops) {
  auto promise = std::make_shared<std::promise<std::vector<WriteOutcome>>>();
  auto future = promise->get_future();
  batcher.Submit(std::move(ops), [promise](std::vector<WriteResult> results) {
    std::vector<WriteOutcome> outcomes;
    for (const auto& result : results) outcomes.push_back(result.outcome);
    promise->set_value(outcomes);
  });
  return future;
}

bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

class GameServerGroupCommit : public testing::Test {
 protected:
  test::TempDir dir_;
  HeldSyncStore store_{(dir_.path() / "nectar.db").string()};
  WriteBatcher batcher_{store_, 1, 2048, [] { return std::int64_t{5000}; }};
};

TEST_F(GameServerGroupCommit, AWriteIsAnsweredAfterItsSyncAndTheNextBatchCommitsMeanwhile) {
  store_.HoldSyncs(true);
  auto first = Send(batcher_, Push("101", 7));
  ASSERT_TRUE(Eventually([&] { return store_.commits() == 1; }));
  auto second = Send(batcher_, Push("102", 9));
  ASSERT_TRUE(Eventually([&] { return store_.commits() == 2; })) << "the writer waited for the sync";
  // It changes nothing, but what it read is not on the disk yet.
  auto same = Send(batcher_, Push("101", 7));
  ASSERT_TRUE(Eventually([&] { return store_.commits() == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (auto* reply : {&first, &second, &same})
    EXPECT_EQ(reply->wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "answered before its sync";

  store_.HoldSyncs(false);
  EXPECT_EQ(first.get(), std::vector{WriteOutcome::Applied});
  EXPECT_EQ(second.get(), std::vector{WriteOutcome::Applied});
  EXPECT_EQ(same.get(), std::vector{WriteOutcome::Unchanged});
  EXPECT_EQ(store_.Player("102")->scores, R"({"1":9})");

  // Once everything it could read is synced, a write that changes nothing needs no sync.
  store_.HoldSyncs(true);
  auto unchanged = Send(batcher_, Push("102", 9));
  EXPECT_EQ(unchanged.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  store_.HoldSyncs(false);
  EXPECT_EQ(unchanged.get(), std::vector{WriteOutcome::Unchanged});
}

TEST_F(GameServerGroupCommit, AFailedSyncFailsItsWritesAndTheHealthCheckUntilSyncsWorkAgain) {
  store_.FailSyncs(true);
  EXPECT_EQ(Send(batcher_, Push("101", 7)).get(), std::vector{WriteOutcome::Failed});
  EXPECT_EQ(batcher_.WriteFailure(), "the disk refused the sync");

  store_.FailSyncs(false);
  EXPECT_EQ(batcher_.WriteFailure(), std::nullopt);
  EXPECT_EQ(Send(batcher_, Push("101", 8)).get(), std::vector{WriteOutcome::Applied});
}

TEST_F(GameServerGroupCommit, StopAnswersEveryQueuedWriteAfterItsSync) {
  store_.HoldSyncs(true);
  std::vector<std::future<std::vector<WriteOutcome>>> replies;
  for (int p = 0; p < 20; ++p) replies.push_back(Send(batcher_, Push(std::to_string(200 + p), p + 1)));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    store_.HoldSyncs(false);
  });
  batcher_.Stop();
  release.join();
  for (auto& reply : replies) {
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(reply.get(), std::vector{WriteOutcome::Applied});
  }
}

}  // namespace
}  // namespace nectar::gameserver
