#include "gameserver/store/postgres/PostgresStore.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "gameserver/store/Migrations.h"
#include "gameserver/telemetry/ServerLog.h"

namespace nectar::gameserver {
namespace {

constexpr int kWriteAttempts = 5;

// A player's row is three: the profile in players, the scores and the stars in tables of their
// own (a push rewrites the scores row and the small profile row only).
constexpr std::string_view kSelectPlayer =
    "SELECT p.fb_id, p.name, p.email, s.scores, t.stars, p.counters, p.created_at, p.updated_at FROM players p "
    "JOIN player_scores s ON s.fb_id = p.fb_id JOIN player_stars t ON t.fb_id = p.fb_id WHERE p.fb_id = $1";
// Writers lock the profile rows only, then read the whole rows in a statement of its own, which
// sees what a writer waited for committed.
constexpr std::string_view kLockProfiles =
    "SELECT 1 FROM players WHERE fb_id = ANY($1::text[]) ORDER BY fb_id FOR UPDATE";
constexpr std::string_view kSelectPlayers =
    "SELECT p.fb_id, p.name, p.email, s.scores, t.stars, p.counters, p.created_at, p.updated_at, p.version "
    "FROM players p "
    "JOIN player_scores s ON s.fb_id = p.fb_id JOIN player_stars t ON t.fb_id = p.fb_id "
    "WHERE p.fb_id = ANY($1::text[]) ORDER BY p.fb_id";
constexpr std::string_view kSelectFriendLists =
    "SELECT owner, friend_id FROM friends WHERE owner = ANY($1::text[]) ORDER BY owner, position";
constexpr std::string_view kSelectFriends =
    "SELECT f.friend_id, p.name, s.scores FROM friends f LEFT JOIN players p ON p.fb_id = f.friend_id "
    "LEFT JOIN player_scores s ON s.fb_id = f.friend_id WHERE f.owner = $1 ORDER BY f.position";
constexpr std::string_view kSelectFriendIds = "SELECT friend_id FROM friends WHERE owner = $1 ORDER BY position";
// The friends of the owner whose own lists name the owner back (friends_owner_friend answers the
// EXISTS), one page after a list position.
constexpr std::string_view kSelectConfirmedFriends =
    "SELECT f.position, f.friend_id, p.name, s.scores FROM friends f JOIN players p ON p.fb_id = f.friend_id "
    "JOIN player_scores s ON s.fb_id = f.friend_id WHERE f.owner = $1 AND f.position > $2::integer AND f.friend_id <> "
    "f.owner "
    "AND EXISTS (SELECT 1 FROM friends b WHERE b.owner = f.friend_id AND b.friend_id = f.owner) "
    "ORDER BY f.position LIMIT $3::integer";
constexpr std::string_view kProbe =
    "INSERT INTO store_probe (id, at) VALUES (1, $1::bigint) ON CONFLICT (id) DO UPDATE SET at = EXCLUDED.at";
// Each writes a batch's three parts in one statement (one round trip): the profiles ($1-$6),
// then the scores ($7, $8) and the stars ($9, $10) of the players whose parts are given.
constexpr std::string_view kInsertPlayers =
    "WITH s AS (INSERT INTO player_scores (fb_id, scores) SELECT * FROM unnest($7::text[], $8::text[])), "
    "t AS (INSERT INTO player_stars (fb_id, stars) SELECT * FROM unnest($9::text[], $10::text[])) "
    "INSERT INTO players (fb_id, name, email, counters, created_at, updated_at) "
    "SELECT * FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::bigint[], $6::bigint[])";
// An update names the version each profile was merged against ($11; -1: whatever it is now) and
// raises it; a profile found at another version is left alone, and the short count fails the
// statement, the scores and stars written beside it included.
constexpr std::string_view kUpdatePlayers =
    "WITH s AS (UPDATE player_scores AS s SET scores = u.scores "
    "FROM unnest($7::text[], $8::text[]) AS u(fb_id, scores) WHERE s.fb_id = u.fb_id), "
    "t AS (UPDATE player_stars AS t SET stars = u.stars "
    "FROM unnest($9::text[], $10::text[]) AS u(fb_id, stars) WHERE t.fb_id = u.fb_id), "
    "p AS (UPDATE players AS p SET name = u.name, email = u.email, counters = u.counters, "
    "updated_at = u.updated_at, version = p.version + 1 "
    "FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::bigint[], $6::bigint[], $11::bigint[]) "
    "AS u(fb_id, name, email, counters, created_at, updated_at, version) "
    "WHERE p.fb_id = u.fb_id AND (u.version < 0 OR p.version = u.version) RETURNING 1) "
    "SELECT nectar_expect_current(count(*), cardinality($1::text[])) FROM p";
// The players a batch merged against without writing them must still be at those versions.
constexpr std::string_view kCheckVersions =
    "SELECT nectar_expect_current(count(*), cardinality($1::text[])) FROM players p "
    "JOIN unnest($1::text[], $2::bigint[]) AS u(fb_id, version) ON p.fb_id = u.fb_id AND p.version = u.version";
constexpr std::string_view kDeleteFriends = "DELETE FROM friends WHERE owner = ANY($1::text[])";
constexpr std::string_view kInsertFriends =
    "INSERT INTO friends (owner, position, friend_id) SELECT * FROM unnest($1::text[], $2::int[], $3::text[])";
constexpr std::string_view kSelectRequests =
    "SELECT req_id, asker, recipients, answerer, payload, flag, created_at, updated_at FROM app_requests "
    "WHERE req_id = ANY($1::text[])";
constexpr std::string_view kLockRequests =
    "SELECT req_id, asker, recipients, answerer, payload, flag, created_at, updated_at FROM app_requests "
    "WHERE req_id = ANY($1::text[]) ORDER BY req_id FOR UPDATE";
constexpr std::string_view kInsertRequests =
    "INSERT INTO app_requests (req_id, asker, recipients, answerer, payload, flag, created_at, updated_at) "
    "SELECT * FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::text[], $6::smallint[], "
    "$7::bigint[], $8::bigint[])";
// Every updated request was locked and read in the same transaction, so a row the UPDATE does not
// find means the change would not be stored: the statement fails, and with it the batch.
constexpr std::string_view kUpdateRequests =
    "WITH w AS (UPDATE app_requests AS r SET asker = u.asker, recipients = u.recipients, answerer = u.answerer, "
    "payload = u.payload, flag = u.flag, updated_at = u.updated_at "
    "FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::text[], $6::smallint[], $7::bigint[], "
    "$8::bigint[]) AS u(req_id, asker, recipients, answerer, payload, flag, created_at, updated_at) "
    "WHERE r.req_id = u.req_id RETURNING 1) "
    "SELECT nectar_expect_written(count(*), cardinality($1::text[]), 'app requests') FROM w";
constexpr std::string_view kInsertLogs =
    "INSERT INTO log_texts (fb_id, text, created_at) SELECT * FROM unnest($1::text[], $2::text[], $3::bigint[])";
constexpr std::string_view kSelectLogs = "SELECT fb_id, text, created_at FROM log_texts ORDER BY id DESC LIMIT $1";
// A write transaction's statements are planned once per connection rather than once per call: the
// arrays they take change with every batch, and planning each call for its arrays' values took a
// fifth of PostgreSQL's time per push, while every batch is best served by the same key look-ups.
// A plan made without the values guesses ten elements per array, and against a small table that
// guess prefers reading the whole table to look-ups by key, so table scans are left out of them
// (these statements only ever touch the rows of the batch's keys). Both settings end with the
// transaction.
constexpr std::string_view kBegin = "BEGIN";
constexpr std::string_view kWritePlans =
    "SELECT set_config('plan_cache_mode', 'force_generic_plan', true), set_config('enable_seqscan', 'off', true)";
constexpr std::string_view kCommit = "COMMIT";
constexpr std::string_view kRollback = "ROLLBACK";

std::vector<std::string_view> Views(const std::vector<std::string>& items) {
  return std::vector<std::string_view>(items.begin(), items.end());
}

std::vector<PlayerRow> Players(const PostgresResult& result) {
  std::vector<PlayerRow> rows;
  rows.reserve(static_cast<std::size_t>(result.rows()));
  for (int r = 0; r < result.rows(); ++r)
    rows.push_back(PlayerRow{result.Text(r, 0), result.Text(r, 1), result.Text(r, 2), result.Text(r, 3),
                             result.Text(r, 4), result.Text(r, 5), result.Int(r, 6), result.Int(r, 7)});
  return rows;
}

std::vector<AppRequestRow> Requests(const PostgresResult& result) {
  std::vector<AppRequestRow> rows;
  rows.reserve(static_cast<std::size_t>(result.rows()));
  for (int r = 0; r < result.rows(); ++r)
    rows.push_back(AppRequestRow{result.Text(r, 0), result.Text(r, 1), result.Text(r, 2), result.Text(r, 3),
                                 result.Text(r, 4), static_cast<int>(result.Int(r, 5)), result.Int(r, 6),
                                 result.Int(r, 7)});
  return rows;
}

// The parameters of kInsertPlayers and kUpdatePlayers: every row's profile, and the scores and
// the stars of the rows whose `changed` bits name them.
PostgresParams PlayerColumns(const std::vector<PlayerUpdate>& updates) {
  std::vector<std::string_view> fbId, name, email, counters, scoresId, scores, starsId, stars;
  std::vector<long long> created, updated;
  for (const auto& [row, changed, shared] : updates) {
    fbId.push_back(row->fbId);
    name.push_back(row->name);
    email.push_back(row->email);
    counters.push_back(row->counters);
    created.push_back(row->createdAt);
    updated.push_back(row->updatedAt);
    if (changed & kScoresChanged) {
      scoresId.push_back(row->fbId);
      scores.push_back(row->scores);
    }
    if (changed & kStarsChanged) {
      starsId.push_back(row->fbId);
      stars.push_back(row->stars);
    }
  }
  return {TextArray(fbId),   TextArray(name),     TextArray(email),  TextArray(counters), IntArray(created),
          IntArray(updated), TextArray(scoresId), TextArray(scores), TextArray(starsId),  TextArray(stars)};
}

PostgresParams RequestColumns(const std::vector<const AppRequestRow*>& rows) {
  std::vector<std::string_view> reqId, asker, recipients, answerer, payload;
  std::vector<long long> flag, created, updated;
  for (const auto* row : rows) {
    reqId.push_back(row->reqId);
    asker.push_back(row->asker);
    recipients.push_back(row->recipients);
    answerer.push_back(row->answerer);
    payload.push_back(row->payload);
    flag.push_back(row->flag);
    created.push_back(row->createdAt);
    updated.push_back(row->updatedAt);
  }
  return {TextArray(reqId),   TextArray(asker), TextArray(recipients), TextArray(answerer),
          TextArray(payload), IntArray(flag),   IntArray(created),     IntArray(updated)};
}

// Ends a failed transaction without hiding why it failed: a ROLLBACK that fails too is logged,
// not thrown, so the first error is the one that reaches the caller.
void RollBack(PostgresConnection& db) noexcept {
  if (db.broken()) return;
  try {
    db.Execute("ROLLBACK");
  } catch (const std::exception& error) {
    LogEvent(LogLevel::Error, "store.rollback_failed",
             std::string("PostgreSQL rollback after a failed write: ") + error.what(), {{"reason", error.what()}});
  }
}

// Statements whose results the rules do not need (every write) are deferred: they travel with the
// next read the rules make, or with the commit.
//
// When every player of a batch is among the rows this instance knows (`trustKnown`), the batch
// merges against those rows without locking or reading them: its update of each player is
// conditional on the version merged against, the players it leaves alone are checked to be still
// at theirs, and the whole batch (BEGIN, writes, checks, COMMIT) is one round trip. A row changed
// elsewhere fails the batch as a serialization failure, and the store runs it again reading the
// rows under lock.
class PostgresWriteTransaction final : public WriteTransaction {
 public:
  PostgresWriteTransaction(PostgresConnection& db, KnownRows& known, bool trustKnown)
      : db_(db), known_(known), trustKnown_(trustKnown) {}

  std::vector<PlayerRow> LockPlayers(const std::vector<std::string>& fbIds) override {
    if (trustKnown_) {
      if (auto rows = KnownPlayers(fbIds)) return std::move(*rows);
    }
    // The lock and the read go in one round trip; the read starts once the lock is held, so it
    // sees what the writer it waited for committed.
    auto ids = TextArray(Views(fbIds));
    db_.Defer(kLockProfiles, {ids});
    const auto result = db_.Run(kSelectPlayers, {std::move(ids)});
    auto rows = Players(result);
    for (int r = 0; r < result.rows(); ++r) {
      const auto version = result.Int(r, 8);
      versions_[rows[static_cast<std::size_t>(r)].fbId] = version;
      read_.push_back(std::make_shared<const VersionedRow>(VersionedRow{rows[static_cast<std::size_t>(r)], version}));
    }
    return rows;
  }

  std::vector<std::pair<std::string, std::vector<std::string>>> LoadFriends(
      const std::vector<std::string>& owners) override {
    auto result = db_.Run(kSelectFriendLists, {TextArray(Views(owners))});
    std::vector<std::pair<std::string, std::vector<std::string>>> lists;
    for (int r = 0; r < result.rows(); ++r) {
      auto owner = result.Text(r, 0);
      if (lists.empty() || lists.back().first != owner)
        lists.emplace_back(std::move(owner), std::vector<std::string>{});
      lists.back().second.push_back(result.Text(r, 1));
    }
    return lists;
  }

  std::vector<AppRequestRow> LockAppRequests(const std::vector<std::string>& reqIds) override {
    return Requests(db_.Run(kLockRequests, {TextArray(Views(reqIds))}));
  }

  void InsertPlayers(const std::vector<const PlayerRow*>& rows) override {
    std::vector<PlayerUpdate> whole;
    whole.reserve(rows.size());
    for (const auto* row : rows) {
      whole.push_back(PlayerUpdate{row, kScoresChanged | kStarsChanged});
      written_.push_back(std::make_shared<const VersionedRow>(VersionedRow{*row, 0}));
    }
    Write(kInsertPlayers, PlayerColumns(whole));
  }
  void UpdatePlayers(const std::vector<PlayerUpdate>& updates) override {
    auto params = PlayerColumns(updates);
    std::vector<long long> versions;
    versions.reserve(updates.size());
    for (const auto& update : updates) {
      const auto found = versions_.find(update.row->fbId);
      const bool known = found != versions_.end();
      versions.push_back(known ? found->second : -1);
      if (known) {
        written_.push_back(std::make_shared<const VersionedRow>(VersionedRow{*update.row, found->second + 1}));
        unchecked_.erase(update.row->fbId);
      } else {
        known_.Forget(update.row->fbId);  // its new version is not known here
      }
    }
    params.emplace_back(IntArray(versions));
    Write(kUpdatePlayers, std::move(params));
  }

  void ReplaceFriends(const std::vector<std::pair<std::string, const std::vector<std::string>*>>& lists) override {
    std::vector<std::string_view> owners, ownerOfEach, ids;
    std::vector<long long> positions;
    for (const auto& [owner, list] : lists) {
      owners.push_back(owner);
      for (std::size_t i = 0; i < list->size(); ++i) {
        ownerOfEach.push_back(owner);
        positions.push_back(static_cast<long long>(i));
        ids.push_back((*list)[i]);
      }
    }
    Write(kDeleteFriends, {TextArray(owners)});
    if (!ids.empty()) Write(kInsertFriends, {TextArray(ownerOfEach), IntArray(positions), TextArray(ids)});
  }

  void InsertAppRequests(const std::vector<const AppRequestRow*>& rows) override {
    Write(kInsertRequests, RequestColumns(rows));
  }
  void UpdateAppRequests(const std::vector<const AppRequestRow*>& rows) override {
    Write(kUpdateRequests, RequestColumns(rows));
  }

  void InsertLogs(const std::vector<LogRow>& rows) override {
    std::vector<std::string_view> fbId, text;
    std::vector<long long> at;
    for (const auto& row : rows) {
      fbId.push_back(row.fbId);
      text.push_back(row.text);
      at.push_back(row.at);
    }
    Write(kInsertLogs, {TextArray(fbId), TextArray(text), IntArray(at)});
  }

  // Sends, ahead of the commit, the check that the known rows merged against and not written are
  // still at their versions.
  void CheckUnwritten() {
    if (unchecked_.empty()) return;
    std::vector<std::string_view> ids;
    std::vector<long long> versions;
    for (const auto& id : unchecked_) {
      ids.push_back(id);
      versions.push_back(versions_.at(id));
    }
    db_.Defer(kCheckVersions, {TextArray(ids), IntArray(versions)});
  }
  // Once the transaction ended well: the rows it read or committed are the ones known from now on.
  void KeepRows(bool committed) {
    for (auto& row : read_) known_.Keep(std::move(row));
    if (committed)
      for (auto& row : written_) known_.Keep(std::move(row));
  }

  // Whether the transaction wrote anything (its row locks aside).
  bool wrote() const { return wrote_; }

 private:
  // The known rows of `fbIds`, when every one of them is known.
  std::optional<std::vector<PlayerRow>> KnownPlayers(const std::vector<std::string>& fbIds) {
    std::vector<std::shared_ptr<const VersionedRow>> found;
    found.reserve(fbIds.size());
    for (const auto& id : fbIds) {
      auto row = known_.Find(id);
      if (!row) return std::nullopt;
      found.push_back(std::move(row));
    }
    std::vector<PlayerRow> rows;
    rows.reserve(found.size());
    for (const auto& row : found) {
      versions_[row->row.fbId] = row->version;
      unchecked_.insert(row->row.fbId);
      rows.push_back(row->row);
    }
    return rows;
  }

  void Write(std::string_view sql, PostgresParams params) {
    wrote_ = true;
    db_.Defer(sql, std::move(params));
  }

  PostgresConnection& db_;
  KnownRows& known_;
  bool trustKnown_;
  bool wrote_ = false;
  std::map<std::string, std::int64_t, std::less<>> versions_;  // of the players merged against
  std::set<std::string, std::less<>> unchecked_;               // known rows merged against and not yet written
  std::vector<std::shared_ptr<const VersionedRow>> read_, written_;
};

}  // namespace

// A pooled connection, returned when done (dropped when it broke).
class PostgresStore::Lease {
 public:
  Lease(PostgresStore& store, std::unique_ptr<PostgresConnection> db) : store_(store), db_(std::move(db)) {}
  ~Lease() {
    std::lock_guard lock(store_.mutex_);
    if (db_->broken())
      --store_.open_;
    else
      store_.idle_.push_back(std::move(db_));
    store_.returned_.notify_one();
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  PostgresConnection& operator*() { return *db_; }

 private:
  PostgresStore& store_;
  std::unique_ptr<PostgresConnection> db_;
};

PostgresStore::PostgresStore(std::string url, int maxConnections, int writers, std::size_t knownRowBytes)
    : url_(std::move(url)),
      maxConnections_(std::max(1, maxConnections)),
      writers_(std::max(1, writers)),
      known_(knownRowBytes) {
  Migrate();
}

PostgresStore::~PostgresStore() = default;

std::unique_ptr<PostgresConnection> PostgresStore::Connect() {
  auto db = std::make_unique<PostgresConnection>(url_);
  // Durable commits whatever the server's default: a reply goes out only after the commit is
  // flushed.
  db->Execute("SET synchronous_commit TO on");
  return db;
}

PostgresStore::Lease PostgresStore::Borrow() {
  std::unique_lock lock(mutex_);
  const auto available = [&] { return !idle_.empty() || open_ < maxConnections_; };
  if (!available()) ++waits_;
  returned_.wait(lock, available);
  if (!idle_.empty()) {
    auto db = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(db));
  }
  ++open_;
  lock.unlock();
  try {
    return Lease(*this, Connect());
  } catch (...) {
    lock.lock();
    --open_;
    returned_.notify_one();
    throw;
  }
}

StorePoolStats PostgresStore::PoolStats() {
  std::lock_guard lock(mutex_);
  const auto open = static_cast<std::size_t>(open_);
  return StorePoolStats{open - idle_.size(), open, static_cast<std::size_t>(maxConnections_), waits_};
}

void PostgresStore::Migrate() {
  auto lease = Borrow();
  auto& db = *lease;
  db.Execute("BEGIN");
  try {
    db.Execute("SELECT pg_advisory_xact_lock(7270011)");
    db.Execute("CREATE TABLE IF NOT EXISTS schema_migrations (version integer PRIMARY KEY, applied_at bigint)");
    const auto version = db.Run("SELECT COALESCE(MAX(version), 0) FROM schema_migrations").Int(0, 0);
    const auto migrations = PostgresMigrations();
    if (version > migrations.back().version)
      throw std::runtime_error("the database schema (version " + std::to_string(version) +
                               ") is newer than this server's");
    for (const auto& migration : migrations) {
      if (migration.version <= version) continue;
      db.Execute(std::string(migration.sql));
      db.Run(
          "INSERT INTO schema_migrations (version, applied_at) VALUES ($1::integer, "
          "extract(epoch from now())::bigint)",
          {std::to_string(migration.version)});
    }
    db.Execute("COMMIT");
  } catch (...) {
    RollBack(db);
    throw;
  }
}

void PostgresStore::Write(const std::function<void(WriteTransaction&)>& work) {
  auto lease = Borrow();
  auto& db = *lease;
  bool trustKnown = true;
  for (int attempt = 1;; ++attempt) {
    try {
      db.Defer(kBegin);
      db.Defer(kWritePlans);
      PostgresWriteTransaction tx(db, known_, trustKnown);
      trustKnown = false;  // a failed attempt reads its rows under lock the next time
      work(tx);
      tx.CheckUnwritten();
      // A batch that wrote nothing (pushes that change nothing) ends with a rollback: its row locks
      // are released all the same, and no commit waits for the log's flush to the disk.
      db.Run(tx.wrote() ? kCommit : kRollback);
      tx.KeepRows(tx.wrote());
      return;
    } catch (const PostgresError& error) {
      RollBack(db);
      if (!error.transient() || attempt == kWriteAttempts) throw;
    } catch (...) {
      RollBack(db);
      throw;
    }
  }
}

void PostgresStore::ProbeWrite(std::int64_t now) {
  auto lease = Borrow();
  (*lease).Run(kProbe, {std::to_string(now)});
}

std::optional<PlayerRow> PostgresStore::Player(std::string_view fbId) {
  auto lease = Borrow();
  auto rows = Players((*lease).Run(kSelectPlayer, {std::string(fbId)}));
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

std::vector<FriendEntry> PostgresStore::Friends(std::string_view fbId) {
  auto lease = Borrow();
  auto result = (*lease).Run(kSelectFriends, {std::string(fbId)});
  std::vector<FriendEntry> entries;
  entries.reserve(static_cast<std::size_t>(result.rows()));
  for (int r = 0; r < result.rows(); ++r)
    entries.push_back(FriendEntry{result.Text(r, 0), !result.IsNull(r, 1), result.Text(r, 1), result.Text(r, 2)});
  return entries;
}

std::vector<std::string> PostgresStore::FriendIds(std::string_view fbId) {
  auto lease = Borrow();
  auto result = (*lease).Run(kSelectFriendIds, {std::string(fbId)});
  std::vector<std::string> ids;
  ids.reserve(static_cast<std::size_t>(result.rows()));
  for (int r = 0; r < result.rows(); ++r) ids.push_back(result.Text(r, 0));
  return ids;
}

std::vector<ConfirmedFriend> PostgresStore::ConfirmedFriends(std::string_view owner, std::int64_t after,
                                                             std::size_t limit) {
  auto lease = Borrow();
  auto result =
      (*lease).Run(kSelectConfirmedFriends, {std::string(owner), std::to_string(after), std::to_string(limit)});
  std::vector<ConfirmedFriend> page;
  page.reserve(static_cast<std::size_t>(result.rows()));
  for (int r = 0; r < result.rows(); ++r)
    page.push_back(ConfirmedFriend{result.Int(r, 0), result.Text(r, 1), result.Text(r, 2), result.Text(r, 3)});
  return page;
}

std::vector<AppRequestRow> PostgresStore::AppRequests(const std::vector<std::string>& reqIds) {
  auto lease = Borrow();
  return Requests((*lease).Run(kSelectRequests, {TextArray(Views(reqIds))}));
}

std::vector<LogRow> PostgresStore::RecentLogs(std::size_t limit) {
  auto lease = Borrow();
  auto result = (*lease).Run(kSelectLogs, {std::to_string(limit)});
  std::vector<LogRow> rows;
  for (int r = 0; r < result.rows(); ++r)
    rows.push_back(LogRow{result.Text(r, 0), result.Text(r, 1), result.Int(r, 2)});
  return rows;
}

void PostgresStore::Ping() {
  auto lease = Borrow();
  (*lease).Execute("SELECT 1");
}

}  // namespace nectar::gameserver
