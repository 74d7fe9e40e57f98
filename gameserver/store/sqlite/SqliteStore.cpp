#include "gameserver/store/sqlite/SqliteStore.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <optional>
#include <stdexcept>

#include "gameserver/rules/WriteRules.h"
#include "gameserver/store/Migrations.h"
#include "gameserver/store/sqlite/SqliteRowsTable.h"
#include "gameserver/telemetry/ServerLog.h"

namespace nectar::gameserver {
namespace {

// A player's row is three: the profile in players, the scores and the stars in tables of their
// own (a push rewrites the scores row and the small profile row only).
constexpr std::string_view kSelectPlayer =
    "SELECT p.fb_id, p.name, p.email, s.scores, t.stars, p.counters, p.created_at, p.updated_at FROM players p "
    "JOIN player_scores s ON s.fb_id = p.fb_id JOIN player_stars t ON t.fb_id = p.fb_id WHERE p.fb_id = ?1";
constexpr std::string_view kSelectFriendIds = "SELECT friend_id FROM friends WHERE owner = ?1 ORDER BY position";
constexpr std::string_view kSelectFriends =
    "SELECT f.friend_id, p.name, s.scores FROM friends f LEFT JOIN players p ON p.fb_id = f.friend_id "
    "LEFT JOIN player_scores s ON s.fb_id = f.friend_id WHERE f.owner = ?1 ORDER BY f.position";
// The friends of the owner whose own lists name the owner back (friends_owner_friend answers the
// EXISTS), one page after a list position.
constexpr std::string_view kSelectConfirmedFriends =
    "SELECT f.position, f.friend_id, p.name, s.scores FROM friends f JOIN players p ON p.fb_id = f.friend_id "
    "JOIN player_scores s ON s.fb_id = f.friend_id "
    "WHERE f.owner = ?1 AND f.position > ?2 AND f.friend_id <> f.owner "
    "AND EXISTS (SELECT 1 FROM friends b WHERE b.owner = f.friend_id AND b.friend_id = f.owner) "
    "ORDER BY f.position LIMIT ?3";
// For the friend cards: one card's parts.
constexpr std::string_view kSelectCard =
    "SELECT p.name, s.scores FROM players p JOIN player_scores s ON s.fb_id = p.fb_id WHERE p.fb_id = ?1";
constexpr std::string_view kSelectCardList =
    "SELECT position, friend_id FROM friends WHERE owner = ?1 ORDER BY position";
constexpr std::string_view kProbe =
    "INSERT INTO store_probe (id, at) VALUES (1, ?1) ON CONFLICT (id) DO UPDATE SET at = excluded.at";
constexpr std::string_view kInsertProfile =
    "INSERT INTO players (fb_id, name, email, counters, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kUpdateProfile =
    "UPDATE players SET name = ?2, email = ?3, counters = ?4, updated_at = ?6 WHERE fb_id = ?1";
constexpr std::string_view kInsertScores = "INSERT INTO player_scores (fb_id, scores) VALUES (?1, ?2)";
constexpr std::string_view kUpdateScores = "UPDATE player_scores SET scores = ?2 WHERE fb_id = ?1";
constexpr std::string_view kInsertStars = "INSERT INTO player_stars (fb_id, stars) VALUES (?1, ?2)";
constexpr std::string_view kUpdateStars = "UPDATE player_stars SET stars = ?2 WHERE fb_id = ?1";
constexpr std::string_view kDeleteFriends = "DELETE FROM friends WHERE owner = ?1";
constexpr std::string_view kInsertFriend = "INSERT INTO friends (owner, position, friend_id) VALUES (?1, ?2, ?3)";
// App requests are keyed by their id's number where it is one (RequestKey), else found by their
// text id; an id of text gets the key below the lowest one in the table (the first -1).
// A batch's keyed requests are read and written by one statement each, their keys and rows
// given as rows tables (SqliteRowsTable.h), registered on every connection of the store.
constexpr const char* kRequestKeysTable = "request_keys";
constexpr const char* kRequestKeysColumns = "key INTEGER";
constexpr const char* kRequestRowsTable = "request_rows";
constexpr const char* kRequestRowsColumns =
    "key INTEGER, asker TEXT, recipients TEXT, answerer TEXT, payload TEXT, flag INTEGER, created_at INTEGER, "
    "updated_at INTEGER, answer_room BLOB";
constexpr std::string_view kSelectRequestsByKeys =
    "SELECT r.asker, r.recipients, r.answerer, r.payload, r.flag, r.created_at, r.updated_at, r.req_key "
    "FROM request_keys(?1) AS j JOIN app_requests AS r ON r.req_key = j.key";
constexpr std::string_view kSelectRequestByText =
    "SELECT asker, recipients, answerer, payload, flag, created_at, updated_at FROM app_requests WHERE req_text = ?1";
// Every write of a request sizes its row's room for the answer (answer_room, migration 6; ?9, see
// AnswerRoom), so that answering and collecting keep the row at one size.
constexpr std::string_view kInsertRequestsByKey =
    "INSERT INTO app_requests (req_key, req_text, asker, recipients, answerer, payload, flag, created_at, updated_at, "
    "answer_room) SELECT key, NULL, asker, recipients, answerer, payload, flag, created_at, updated_at, answer_room "
    "FROM request_rows(?1)";
constexpr std::string_view kInsertRequestByText =
    "INSERT INTO app_requests (req_key, req_text, asker, recipients, answerer, payload, flag, created_at, updated_at, "
    "answer_room) VALUES (min(0, coalesce((SELECT req_key FROM app_requests ORDER BY req_key LIMIT 1), 0)) - 1, "
    "?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
// The keyed requests' update, one pass over the rows: each row's insert meets the stored row of
// its key and takes the upsert's update there, where an UPDATE joined to the rows would gather
// them in a table first and seek each stored row again. An update changes only the answer, the
// flag and the time of change (Store.h), so only those are read from the rows; the insert's other
// values are placeholders. A row whose key is not stored would be inserted instead:
// UpdateKeyedRequests tells by the last inserted rowid and fails.
constexpr std::string_view kUpdateRequestsByKey =
    "INSERT INTO app_requests (req_key, req_text, asker, recipients, answerer, payload, flag, created_at, updated_at, "
    "answer_room) SELECT key, NULL, '', '', answerer, payload, flag, 0, updated_at, answer_room "
    "FROM request_rows(?1) WHERE true ON CONFLICT (req_key) DO UPDATE SET answerer = excluded.answerer, "
    "payload = excluded.payload, flag = excluded.flag, updated_at = excluded.updated_at, "
    "answer_room = excluded.answer_room";
constexpr std::string_view kUpdateRequestByText =
    "UPDATE app_requests SET asker = ?2, recipients = ?3, answerer = ?4, payload = ?5, flag = ?6, updated_at = ?8, "
    "answer_room = ?9 WHERE req_text = ?1";
constexpr std::string_view kInsertLog = "INSERT INTO log_texts (fb_id, text, created_at) VALUES (?1, ?2, ?3)";
constexpr std::string_view kSelectLogs = "SELECT fb_id, text, created_at FROM log_texts ORDER BY id DESC LIMIT ?1";

std::optional<PlayerRow> ReadPlayer(SqliteConnection& db, std::string_view fbId) {
  auto statement = db.Prepare(kSelectPlayer);
  statement.Bind(1, fbId);
  if (!statement.Step()) return std::nullopt;
  return PlayerRow{statement.Text(0), statement.Text(1), statement.Text(2), statement.Text(3),
                   statement.Text(4), statement.Text(5), statement.Int(6),  statement.Int(7)};
}

// The table key of a request id that is a number written the canonical way (digits, no leading
// zero, at most 2^63 - 1), as migration 5 tells them apart; nullopt for an id kept as text.
std::optional<std::int64_t> RequestKey(std::string_view id) {
  if (id.empty() || id[0] < '0' || id[0] > '9' || (id[0] == '0' && id.size() > 1)) return std::nullopt;
  std::int64_t key = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), key);
  if (error != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return key;
}

AppRequestRow RequestOf(const SqliteStatement& statement, std::string reqId) {
  return AppRequestRow{std::move(reqId),  statement.Text(0), statement.Text(1),
                       statement.Text(2), statement.Text(3), static_cast<int>(statement.Int(4)),
                       statement.Int(5),  statement.Int(6)};
}

// The keys of a batch's keyed requests, as the rows of request_keys.
class RequestKeys final : public SqliteRows {
 public:
  std::vector<std::int64_t> keys;
  std::size_t size() const override { return keys.size(); }
  void Column(std::size_t row, int, SqliteColumnOut& out) const override { out.Int(keys[row]); }
};

// The keyed ids are looked up together by their keys (their texts are canonical numbers, so a
// key written back in decimal is its id); the others one by one.
std::vector<AppRequestRow> ReadRequests(SqliteConnection& db, const std::vector<std::string>& reqIds) {
  std::vector<AppRequestRow> rows;
  rows.reserve(reqIds.size());
  RequestKeys keys;
  keys.keys.reserve(reqIds.size());
  for (const auto& id : reqIds) {
    if (const auto key = RequestKey(id)) {
      keys.keys.push_back(*key);
      continue;
    }
    auto statement = db.Prepare(kSelectRequestByText);
    statement.Bind(1, id);
    if (statement.Step()) rows.push_back(RequestOf(statement, id));
  }
  if (keys.keys.empty()) return rows;
  auto statement = db.Prepare(kSelectRequestsByKeys);
  statement.BindRows(1, keys);
  while (statement.Step()) rows.push_back(RequestOf(statement, std::to_string(statement.Int(7))));
  return rows;
}

// A connection to the store's file with the app requests' rows tables.
std::unique_ptr<SqliteConnection> OpenConnection(const std::string& path) {
  auto db = std::make_unique<SqliteConnection>(path);
  db->RegisterRowsTable(kRequestKeysTable, kRequestKeysColumns);
  db->RegisterRowsTable(kRequestRowsTable, kRequestRowsColumns);
  return db;
}

void BindProfile(SqliteStatement& statement, const PlayerRow& row) {
  statement.Bind(1, row.fbId).Bind(2, row.name).Bind(3, row.email).Bind(4, row.counters);
  statement.Bind(5, row.createdAt).Bind(6, row.updatedAt);
}

void WritePart(SqliteConnection& db, std::string_view sql, const std::string& fbId, const std::string& text) {
  db.Prepare(sql).Bind(1, fbId).Bind(2, text).Run();
}

// The zero bytes a request's row keeps for its answer: as many as the longest recipient id and the
// collected flag take (a record stores the integers 0 and 1 in no bytes, 2 in one), less what the
// row's answerer and flag take already. The answerer is one of the recipients, so every write of
// the request leaves its row at one size, and SQLite rewrites it where it stands.
std::int64_t AnswerRoom(const AppRequestRow& row) {
  std::size_t longest = 0, start = 0;
  while (start <= row.recipients.size()) {
    const auto comma = std::min(row.recipients.find(',', start), row.recipients.size());
    longest = std::max(longest, comma - start);
    start = comma + 1;
  }
  const auto answer = row.answerer.size() + (row.flag == 2 ? 1 : 0);
  return static_cast<std::int64_t>(longest + 1) - static_cast<std::int64_t>(answer);
}

// Requests to write with their keys and rooms, as the rows of request_rows.
class RequestRows final : public SqliteRows {
 public:
  struct Row {
    std::int64_t key;
    const AppRequestRow* request;
    std::int64_t room;  // AnswerRoom
  };
  std::vector<Row> rows;
  std::size_t size() const override { return rows.size(); }
  void Column(std::size_t row, int column, SqliteColumnOut& out) const override {
    const auto& [key, request, room] = rows[row];
    switch (column) {
      case 0:
        return out.Int(key);
      case 1:
        return out.Text(request->asker);
      case 2:
        return out.Text(request->recipients);
      case 3:
        return out.Text(request->answerer);
      case 4:
        return out.Text(request->payload);
      case 5:
        return out.Int(request->flag);
      case 6:
        return out.Int(request->createdAt);
      case 7:
        return out.Int(request->updatedAt);
      default:
        return out.Zeros(room);
    }
  }
};

// The requests of `rows` keyed by their id's number, with their rooms; the others are appended
// to `byText`.
RequestRows KeyedRows(const std::vector<const AppRequestRow*>& rows, std::vector<const AppRequestRow*>& byText) {
  RequestRows keyed;
  keyed.rows.reserve(rows.size());
  for (const AppRequestRow* row : rows) {
    if (const auto key = RequestKey(row->reqId))
      keyed.rows.push_back({*key, row, AnswerRoom(*row)});
    else
      byText.push_back(row);
  }
  return keyed;
}

// Runs the insert or update of a request kept by its text id (bound to ?1) with every other
// column of `row` bound, and its room as ?9.
void WriteRequestByText(SqliteConnection& db, const AppRequestRow& row, std::string_view sql) {
  auto statement = db.Prepare(sql);
  statement.Bind(1, row.reqId);
  statement.Bind(2, row.asker).Bind(3, row.recipients).Bind(4, row.answerer);
  statement.Bind(5, row.payload).Bind(6, std::int64_t{row.flag}).Bind(7, row.createdAt).Bind(8, row.updatedAt);
  statement.BindZeros(9, AnswerRoom(row));
  statement.Run();
}

// The keyed requests' update (kUpdateRequestsByKey). Every row was read in this transaction, so
// each must be found: a row the update would have inserted fails the transaction instead of
// answering as if its change had been stored. A keyed row's rowid is never below 0, so no
// insert leaves the last inserted rowid at -1.
void UpdateKeyedRequests(SqliteConnection& db, const RequestRows& rows) {
  if (rows.rows.empty()) return;
  constexpr std::int64_t kNoneInserted = -1;
  db.SetLastInsertRowid(kNoneInserted);
  db.Prepare(kUpdateRequestsByKey).BindRows(1, rows).Run();
  if (db.LastInsertRowid() != kNoneInserted) throw std::runtime_error("SQLite: an app request to update is missing");
}

// Ends a failed transaction without hiding why it failed. SQLite rolls some failures back itself
// (a full disk, an I/O error), and a ROLLBACK then fails with "no transaction is active"; so only
// an open transaction is rolled back, and a ROLLBACK that fails is logged instead of thrown.
void RollBack(SqliteConnection& db) noexcept {
  if (!db.InTransaction()) return;
  try {
    db.Execute("ROLLBACK");
  } catch (const std::exception& error) {
    LogEvent(LogLevel::Error, "store.rollback_failed",
             std::string("SQLite rollback after a failed write: ") + error.what(), {{"reason", error.what()}});
  }
}

// The writer holds SQLite's write lock from BEGIN IMMEDIATE to the commit, so look-ups need no
// further locking. Every step that changes a player's profile, scores or friends list names the
// player in touched(), whose friend cards are dropped when the transaction ends.
// Players' rows are read from the rows the writer keeps where they are there; every row read from
// the file or written is kept once the transaction committed (kept()).
class SqliteWriteTransaction final : public WriteTransaction {
 public:
  SqliteWriteTransaction(SqliteConnection& db, CommittedRows& committed) : db_(db), committed_(committed) {}

  const std::vector<std::string>& touched() const { return touched_; }
  // The rows to keep, in order: a later one of a player replaces an earlier one.
  std::vector<std::shared_ptr<const PlayerRow>>& kept() { return kept_; }

  std::vector<PlayerRow> LockPlayers(const std::vector<std::string>& fbIds) override {
    std::vector<PlayerRow> rows;
    for (const auto& row : LockSharedPlayers(fbIds)) rows.push_back(*row);
    return rows;
  }

  // A kept row as it is kept; a row read from the file is kept as it is handed out.
  std::vector<std::shared_ptr<const PlayerRow>> LockSharedPlayers(const std::vector<std::string>& fbIds) override {
    std::vector<std::shared_ptr<const PlayerRow>> rows;
    rows.reserve(fbIds.size());
    for (const auto& id : fbIds) {
      if (auto row = committed_.Find(id)) {
        rows.push_back(std::move(row));
      } else if (auto read = ReadPlayer(db_, id)) {
        IndexLevelTexts(*read);  // once, for every merge against the kept row
        auto shared = std::make_shared<const PlayerRow>(std::move(*read));
        kept_.push_back(shared);
        rows.push_back(std::move(shared));
      }
    }
    return rows;
  }

  std::vector<std::pair<std::string, std::vector<std::string>>> LoadFriends(
      const std::vector<std::string>& owners) override {
    std::vector<std::pair<std::string, std::vector<std::string>>> lists;
    for (const auto& owner : owners) {
      auto statement = db_.Prepare(kSelectFriendIds);
      statement.Bind(1, owner);
      std::vector<std::string> ids;
      while (statement.Step()) ids.push_back(statement.Text(0));
      if (!ids.empty()) lists.emplace_back(owner, std::move(ids));
    }
    return lists;
  }

  std::vector<AppRequestRow> LockAppRequests(const std::vector<std::string>& reqIds) override {
    return ReadRequests(db_, reqIds);
  }

  void InsertPlayers(const std::vector<const PlayerRow*>& rows) override {
    for (const PlayerRow* row : rows) {
      touched_.push_back(row->fbId);
      auto kept = std::make_shared<PlayerRow>(*row);
      IndexLevelTexts(*kept);  // once, for every merge against the kept row
      kept_.push_back(std::move(kept));
      auto profile = db_.Prepare(kInsertProfile);
      BindProfile(profile, *row);
      profile.Run();
      WritePart(db_, kInsertScores, row->fbId, row->scores);
      WritePart(db_, kInsertStars, row->fbId, row->stars);
    }
  }

  void UpdatePlayers(const std::vector<PlayerUpdate>& updates) override {
    for (const auto& [row, changed, shared] : updates) {
      touched_.push_back(row->fbId);
      kept_.push_back(shared ? shared : std::make_shared<const PlayerRow>(*row));
      auto profile = db_.Prepare(kUpdateProfile);
      BindProfile(profile, *row);
      profile.Run();
      if (changed & kScoresChanged) WritePart(db_, kUpdateScores, row->fbId, row->scores);
      if (changed & kStarsChanged) WritePart(db_, kUpdateStars, row->fbId, row->stars);
    }
  }

  void ReplaceFriends(const std::vector<std::pair<std::string, const std::vector<std::string>*>>& lists) override {
    for (const auto& [owner, ids] : lists) {
      touched_.push_back(owner);
      db_.Prepare(kDeleteFriends).Bind(1, owner).Run();
      std::int64_t position = 0;
      for (const auto& id : *ids) db_.Prepare(kInsertFriend).Bind(1, owner).Bind(2, position++).Bind(3, id).Run();
    }
  }

  void InsertAppRequests(const std::vector<const AppRequestRow*>& rows) override {
    std::vector<const AppRequestRow*> byText;
    const auto keyed = KeyedRows(rows, byText);
    if (!keyed.rows.empty()) db_.Prepare(kInsertRequestsByKey).BindRows(1, keyed).Run();
    for (const AppRequestRow* row : byText) WriteRequestByText(db_, *row, kInsertRequestByText);
  }
  // Every row was read in this transaction, so each must be found: a row the update missed fails
  // the transaction instead of answering as if its change had been stored.
  void UpdateAppRequests(const std::vector<const AppRequestRow*>& rows) override {
    std::vector<const AppRequestRow*> byText;
    UpdateKeyedRequests(db_, KeyedRows(rows, byText));
    for (const AppRequestRow* row : byText) {
      const auto before = db_.TotalChanges();
      WriteRequestByText(db_, *row, kUpdateRequestByText);
      if (db_.TotalChanges() - before != 1) throw std::runtime_error("SQLite: an app request to update is missing");
    }
  }

  void InsertLogs(const std::vector<LogRow>& rows) override {
    for (const auto& row : rows) db_.Prepare(kInsertLog).Bind(1, row.fbId).Bind(2, row.text).Bind(3, row.at).Run();
  }

 private:
  SqliteConnection& db_;
  CommittedRows& committed_;
  std::vector<std::string> touched_;
  std::vector<std::shared_ptr<const PlayerRow>> kept_;
};

}  // namespace

// A reader connection borrowed from the pool and returned when done.
class SqliteStore::Reader {
 public:
  Reader(SqliteStore& store, std::unique_ptr<SqliteConnection> db) : store_(store), db_(std::move(db)) {}
  Reader(Reader&& other) noexcept : store_(other.store_), db_(std::move(other.db_)) {}
  ~Reader() {
    if (!db_) return;
    std::lock_guard lock(store_.readersMutex_);
    store_.idleReaders_.push_back(std::move(db_));
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  SqliteConnection& operator*() { return *db_; }

 private:
  SqliteStore& store_;
  std::unique_ptr<SqliteConnection> db_;
};

SqliteStore::SqliteStore(std::string path, std::size_t friendCardBytes, std::size_t committedRowBytes)
    : path_(std::move(path)),
      writer_(OpenConnection(path_)),
      cards_(friendCardBytes ? std::make_unique<FriendCards>(friendCardBytes) : nullptr),
      rows_(committedRowBytes) {
  // The writer copies the log back into the file every 10,000 pages (40 MB) instead of SQLite's
  // 1,000: the same few hot pages are copied once per checkpoint however often they changed, so
  // a push costs a tenth less disk writing, and the syncs of the checkpoints come ten times rarer.
  writer_->Execute("PRAGMA wal_autocheckpoint=10000");
  // The writer's commits do not wait for the disk: the log is synced through a descriptor of its
  // own (SyncCommits), on the batcher's thread that replies, while the writer goes on with the
  // next transaction. Checkpoints still sync the log before copying it into the file.
  writer_->Execute("PRAGMA synchronous=NORMAL");
  // A statement that writes many rows (a batch's app requests) keeps the pages it changes in a
  // statement journal, to undo itself if it fails; past 64 KB SQLite spills that journal into a
  // temporary file it creates and deletes for each statement. In memory it stays in memory.
  writer_->Execute("PRAGMA temp_store=MEMORY");
  Migrate();
  log_ = std::make_unique<SqliteLogFile>(writer_->LogPath());
  log_->Sync();
}

SqliteStore::~SqliteStore() = default;

void SqliteStore::Migrate() {
  auto& db = *writer_;
  db.Execute("BEGIN IMMEDIATE");
  try {
    db.Execute("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER)");
    // The statement is reset at the end of its scope: a migration may drop a table, which SQLite
    // refuses while any statement is still running.
    const auto version = [&] {
      auto current = db.Prepare("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
      current.Step();
      return current.Int(0);
    }();
    const auto migrations = SqliteMigrations();
    if (version > migrations.back().version)
      throw std::runtime_error("the database schema (version " + std::to_string(version) +
                               ") is newer than this server's");
    for (const auto& migration : migrations) {
      if (migration.version <= version) continue;
      db.Execute(std::string(migration.sql));
      db.Prepare("INSERT INTO schema_migrations (version, applied_at) VALUES (?1, strftime('%s', 'now'))")
          .Bind(1, std::int64_t{migration.version})
          .Run();
    }
    db.Execute("COMMIT");
  } catch (...) {
    RollBack(db);
    throw;
  }
}

SqliteStore::Reader SqliteStore::Borrow() {
  {
    std::lock_guard lock(readersMutex_);
    if (!idleReaders_.empty()) {
      auto db = std::move(idleReaders_.back());
      idleReaders_.pop_back();
      return Reader(*this, std::move(db));
    }
  }
  auto db = OpenConnection(path_);
  std::lock_guard lock(readersMutex_);
  ++openReaders_;
  return Reader(*this, std::move(db));
}

StorePoolStats SqliteStore::PoolStats() {
  std::lock_guard lock(readersMutex_);
  return StorePoolStats{openReaders_ - idleReaders_.size(), openReaders_, 0, 0};
}

void SqliteStore::Write(const std::function<void(WriteTransaction&)>& work) {
  WriteDeferringSync(work);
  SyncCommits();
}

bool SqliteStore::WriteDeferringSync(const std::function<void(WriteTransaction&)>& work) {
  std::lock_guard lock(writeMutex_);
  auto& db = *writer_;
  const auto changesBefore = db.TotalChanges();
  db.Prepare("BEGIN IMMEDIATE").Run();
  SqliteWriteTransaction tx(db, rows_);
  // Committed or not, the cards of the players it touched may no longer match the file.
  const auto dropCards = [&] {
    if (tx.touched().empty()) return;
    if (cards_) cards_->Drop(tx.touched());
    if (touchedListener_) touchedListener_(tx.touched());
  };
  bool changed = false;
  try {
    work(tx);
    // Counted as started before the commit, so a reader that sees it sees it counted too.
    changed = db.TotalChanges() != changesBefore;
    if (changed) ++commitsStarted_;
    db.Prepare("COMMIT").Run();
  } catch (...) {
    if (changed) --commitsStarted_;
    RollBack(db);
    dropCards();
    throw;
  }
  dropCards();
  KeepRows(tx.kept());
  if (changed) ++commits_;
  // A transaction that wrote nothing is as durable as the commits it read: it needs a sync only
  // while one of those may still be on its way to the disk.
  return commits_ != synced_;
}

bool SqliteStore::WatchTouchedPlayers(std::function<void(const std::vector<std::string>&)> listener) {
  std::lock_guard lock(writeMutex_);
  touchedListener_ = std::move(listener);
  return true;
}

void SqliteStore::SyncCommits() {
  const std::uint64_t through = commits_;
  log_->Sync();
  auto synced = synced_.load();
  while (synced < through && !synced_.compare_exchange_weak(synced, through)) {
  }
}

void SqliteStore::ProbeWrite(std::int64_t now) {
  {
    std::lock_guard lock(writeMutex_);
    auto& db = *writer_;
    db.Prepare("BEGIN IMMEDIATE").Run();
    try {
      db.Prepare(kProbe).Bind(1, now).Run();
      db.Prepare("COMMIT").Run();
    } catch (...) {
      RollBack(db);
      throw;
    }
  }
  SyncCommits();
}

std::optional<PlayerRow> SqliteStore::Player(std::string_view fbId) {
  auto reader = Borrow();
  return ReadPlayer(*reader, fbId);
}

// A kept row comes from a commit counted as started before it was made.
std::optional<PlayerSnapshot> SqliteStore::PlayerForMerge(std::string_view fbId) {
  auto row = rows_.Find(fbId);
  if (!row) return std::nullopt;
  return PlayerSnapshot{std::move(row), synced_.load() >= commitsStarted_.load()};
}

// A row not kept after its commit could leave an older one kept: every row is forgotten then.
void SqliteStore::KeepRows(std::vector<std::shared_ptr<const PlayerRow>>& rows) noexcept {
  try {
    rows_.Keep(std::move(rows));
  } catch (...) {
    rows_.Clear();
  }
}

std::vector<FriendEntry> SqliteStore::Friends(std::string_view fbId) {
  auto reader = Borrow();
  auto statement = (*reader).Prepare(kSelectFriends);
  statement.Bind(1, fbId);
  std::vector<FriendEntry> entries;
  while (statement.Step()) {
    const bool hasRecord = !statement.IsNull(1);
    entries.push_back(FriendEntry{statement.Text(0), hasRecord, statement.Text(1), statement.Text(2)});
  }
  return entries;
}

std::vector<std::string> SqliteStore::FriendIds(std::string_view fbId) {
  std::vector<std::string> ids;
  if (cards_) {
    std::optional<Reader> reader;
    const auto card = CardOf(fbId, cards_->Generation(), reader);
    ids.reserve(card->list().size());
    for (const auto& [position, id] : card->list()) ids.push_back(id);
    return ids;
  }
  auto reader = Borrow();
  auto statement = (*reader).Prepare(kSelectFriendIds);
  statement.Bind(1, fbId);
  while (statement.Step()) ids.push_back(statement.Text(0));
  return ids;
}

std::vector<ConfirmedFriend> SqliteStore::ConfirmedFriends(std::string_view owner, std::int64_t after,
                                                           std::size_t limit) {
  std::vector<ConfirmedFriend> page;
  VisitConfirmedFriends(owner, after, limit, [&](const ConfirmedFriendView& f) {
    page.push_back(ConfirmedFriend{f.position, std::string(f.fbId), std::string(f.name), std::string(f.scores)});
    return true;
  });
  return page;
}

std::size_t SqliteStore::VisitConfirmedFriends(std::string_view owner, std::int64_t after, std::size_t limit,
                                               const std::function<bool(const ConfirmedFriendView&)>& visit) {
  if (cards_) return VisitWithCards(owner, after, limit, visit);
  auto reader = Borrow();
  auto statement = (*reader).Prepare(kSelectConfirmedFriends);
  statement.Bind(1, owner).Bind(2, after).Bind(3, static_cast<std::int64_t>(limit));
  std::size_t visited = 0;
  while (statement.Step()) {
    ++visited;
    if (!visit(ConfirmedFriendView{
            statement.Int(0), statement.View(1), statement.View(2), statement.View(3), {}, nullptr}))
      break;
  }
  return visited;
}

// The owner's list and each friend from their cards (read from the file when missing). The
// generation is taken before any of them is read, so a card read here is kept only if no
// transaction ended since.
std::size_t SqliteStore::VisitWithCards(std::string_view owner, std::int64_t after, std::size_t limit,
                                        const std::function<bool(const ConfirmedFriendView&)>& visit) {
  const auto generation = cards_->Generation();
  std::optional<Reader> reader;
  const auto ownerCard = CardOf(owner, generation, reader);
  const auto& list = ownerCard->list();
  auto entry = std::upper_bound(list.begin(), list.end(), after,
                                [](std::int64_t position, const auto& e) { return position < e.first; });
  // The friends' cards are looked up a chunk of the list at a time, under one lock each.
  constexpr std::size_t kChunk = 16;
  std::array<std::string_view, kChunk> ids;
  std::array<std::int64_t, kChunk> positions{};
  std::array<std::shared_ptr<const FriendCard>, kChunk> cards;
  std::size_t visited = 0;
  while (visited < limit && entry != list.end()) {
    std::size_t count = 0;
    for (; count < kChunk && entry != list.end(); ++entry) {
      if (entry->second == owner) continue;
      positions[count] = entry->first;
      ids[count++] = entry->second;
    }
    cards_->Find(std::span(ids.data(), count), std::span(cards.data(), count));
    for (std::size_t i = 0; i < count && visited < limit; ++i) {
      auto& card = cards[i];
      if (!card) card = ReadAndKeep(ids[i], generation, reader);
      if (!card->hasRecord() || !card->Lists(owner)) continue;
      ++visited;
      if (!visit(ConfirmedFriendView{positions[i], ids[i], card->name(), card->scores(), card->element(), card}))
        return visited;
    }
  }
  return visited;
}

std::shared_ptr<const FriendCard> SqliteStore::CardOf(std::string_view fbId, std::uint64_t generation,
                                                      std::optional<Reader>& reader) {
  if (auto card = cards_->Find(fbId)) return card;
  return ReadAndKeep(fbId, generation, reader);
}

std::shared_ptr<const FriendCard> SqliteStore::ReadAndKeep(std::string_view fbId, std::uint64_t generation,
                                                           std::optional<Reader>& reader) {
  if (!reader) reader.emplace(Borrow());
  auto card = ReadCard(**reader, fbId);
  cards_->Keep(fbId, card, generation);
  return card;
}

// The record and the list in one read transaction, so the card is of one moment.
std::shared_ptr<const FriendCard> SqliteStore::ReadCard(SqliteConnection& db, std::string_view fbId) {
  db.Prepare("BEGIN").Run();
  try {
    FriendList list;
    {
      auto friends = db.Prepare(kSelectCardList);
      friends.Bind(1, fbId);
      while (friends.Step()) list.emplace_back(friends.Int(0), friends.Text(1));
    }
    std::shared_ptr<const FriendCard> card;
    {
      auto record = db.Prepare(kSelectCard);
      record.Bind(1, fbId);
      card = record.Step() ? std::make_shared<FriendCard>(fbId, record.Text(0), record.View(1), std::move(list))
                           : std::make_shared<FriendCard>(std::move(list));
    }
    db.Prepare("COMMIT").Run();
    return card;
  } catch (...) {
    RollBack(db);
    throw;
  }
}

std::vector<AppRequestRow> SqliteStore::AppRequests(const std::vector<std::string>& reqIds) {
  auto reader = Borrow();
  return ReadRequests(*reader, reqIds);
}

std::vector<LogRow> SqliteStore::RecentLogs(std::size_t limit) {
  auto reader = Borrow();
  auto statement = (*reader).Prepare(kSelectLogs);
  statement.Bind(1, static_cast<std::int64_t>(limit));
  std::vector<LogRow> rows;
  while (statement.Step()) rows.push_back(LogRow{statement.Text(0), statement.Text(1), statement.Int(2)});
  return rows;
}

void SqliteStore::Ping() {
  auto reader = Borrow();
  (*reader).Prepare("SELECT 1").Run();
}

}  // namespace nectar::gameserver
