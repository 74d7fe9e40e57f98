#include "gameserver/store/sqlite/SqliteConnection.h"

#include <algorithm>

#include <sqlite3.h>

#include "gameserver/store/sqlite/SqliteRowsTable.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace nectar::gameserver {

SqliteStatement::SqliteStatement(SqliteConnection& connection, sqlite3_stmt* statement)
    : connection_(connection), statement_(statement) {}

SqliteStatement::~SqliteStatement() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
  if (sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
    connection_.Fail("bind");
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) connection_.Fail("bind");
  return *this;
}

SqliteStatement& SqliteStatement::BindZeros(int index, std::int64_t bytes) {
  if (sqlite3_bind_zeroblob64(statement_, index, static_cast<sqlite3_uint64>(std::max<std::int64_t>(0, bytes))) !=
      SQLITE_OK)
    connection_.Fail("bind");
  return *this;
}

SqliteStatement& SqliteStatement::BindRows(int index, const SqliteRows& rows) {
  if (sqlite3_bind_pointer(statement_, index, const_cast<SqliteRows*>(&rows), kSqliteRowsPointer, nullptr) != SQLITE_OK)
    connection_.Fail("bind");
  return *this;
}

bool SqliteStatement::Step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  connection_.Fail("step");
}

void SqliteStatement::Run() {
  while (Step()) {
  }
}

std::string SqliteStatement::Text(int column) const { return std::string(View(column)); }

std::string_view SqliteStatement::View(int column) const {
  const auto* text = sqlite3_column_text(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return text ? std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
              : std::string_view();
}

std::int64_t SqliteStatement::Int(int column) const { return sqlite3_column_int64(statement_, column); }

bool SqliteStatement::IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

namespace {

// SQLite counts the memory it holds under a process-wide lock taken by every allocation (several
// for each statement a writer runs); nothing here reads the count, so it is turned off, once,
// before SQLite starts. A process that started SQLite before keeps its setting.
void TurnOffMemoryCounting() {
  static const bool done = [] {
    static_cast<void>(sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0));
    return true;
  }();
  static_cast<void>(done);
}

}  // namespace

SqliteConnection::SqliteConnection(const std::string& path) {
  TurnOffMemoryCounting();
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // SQLite's own text ("unable to open database file") does not say why; the system's does.
    if (const int error = db_ ? sqlite3_system_errno(db_) : 0; error != 0)
      message += " (" + std::string(std::strerror(error)) + ")";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open the SQLite database " + path + ": " + message);
  }
  sqlite3_busy_timeout(db_, 10000);
  // WAL lets readers run beside the writer; FULL syncs the log at every commit, so a commit that
  // returned survives a crash or power loss (the store's writer syncs its log itself instead).
  char* error = nullptr;
  if (sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-65536;", nullptr, nullptr,
                   &error) != SQLITE_OK) {
    // Such as a file that is not a database: the first statement is where SQLite finds out.
    std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    sqlite3_close(db_);
    throw std::runtime_error("cannot use the SQLite database " + path + ": " + message);
  }
}

SqliteConnection::~SqliteConnection() {
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  sqlite3_close(db_);
}

SqliteStatement SqliteConnection::Prepare(std::string_view sql) {
  auto [it, inserted] = statements_.try_emplace(sql.data(), nullptr);
  if (inserted && sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                     &it->second, nullptr) != SQLITE_OK) {
    statements_.erase(it);
    Fail("prepare");
  }
  return SqliteStatement(*this, it->second);
}

void SqliteConnection::Execute(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("SQLite: " + message);
  }
}

bool SqliteConnection::InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::int64_t SqliteConnection::TotalChanges() const { return sqlite3_total_changes64(db_); }

std::int64_t SqliteConnection::LastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }

void SqliteConnection::SetLastInsertRowid(std::int64_t rowid) { sqlite3_set_last_insert_rowid(db_, rowid); }

void SqliteConnection::RegisterRowsTable(const char* name, const char* columns) {
  nectar::gameserver::RegisterRowsTable(db_, name, columns);
}

std::string SqliteConnection::LogPath() const { return sqlite3_filename_wal(sqlite3_db_filename(db_, "main")); }

void SqliteConnection::Fail(std::string_view what) const {
  throw std::runtime_error("SQLite " + std::string(what) + ": " + sqlite3_errmsg(db_));
}

}  // namespace nectar::gameserver
