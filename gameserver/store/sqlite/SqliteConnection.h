#pragma once
// One SQLite connection with its prepared statements kept for reuse. Used by one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace nectar::gameserver {

class SqliteConnection;
class SqliteRows;

// A prepared statement, reset when this handle goes out of scope. Binding indexes count from 1.
class SqliteStatement {
 public:
  SqliteStatement(SqliteConnection& connection, sqlite3_stmt* statement);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatement& Bind(int index, std::string_view text);
  SqliteStatement& Bind(int index, std::int64_t value);
  // A blob of `bytes` zero bytes (none when `bytes` is not above 0).
  SqliteStatement& BindZeros(int index, std::int64_t bytes);
  // The rows a rows table of the statement reads (SqliteRowsTable.h); they must outlive its steps.
  SqliteStatement& BindRows(int index, const SqliteRows& rows);
  // True while a row is available; throws on errors.
  bool Step();
  // Runs a statement that returns no rows.
  void Run();
  std::string Text(int column) const;
  // The column's text in SQLite's own memory, valid until the next Step or the reset.
  std::string_view View(int column) const;
  std::int64_t Int(int column) const;
  bool IsNull(int column) const;

 private:
  SqliteConnection& connection_;
  sqlite3_stmt* statement_;
};

class SqliteConnection {
 public:
  // Opens (creating when missing) the database file; throws std::runtime_error on failure.
  explicit SqliteConnection(const std::string& path);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // `sql` must outlive the connection (a literal): it keys the statement cache.
  SqliteStatement Prepare(std::string_view sql);
  // Runs one or more statements without results.
  void Execute(const std::string& sql);
  // True between BEGIN and the end of the transaction (SQLite ends some failed ones itself).
  bool InTransaction() const;
  // Rows inserted, updated or deleted by this connection since it opened.
  std::int64_t TotalChanges() const;
  // The rowid of the last row inserted by this connection (SQLite's last_insert_rowid), which
  // an UPDATE or an upsert that updates leaves as it was; Set... replaces it.
  std::int64_t LastInsertRowid() const;
  void SetLastInsertRowid(std::int64_t rowid);
  // Registers a rows table (RegisterRowsTable) on this connection.
  void RegisterRowsTable(const char* name, const char* columns);
  [[noreturn]] void Fail(std::string_view what) const;
  // The file of the main database's write-ahead log.
  std::string LogPath() const;

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

}  // namespace nectar::gameserver
