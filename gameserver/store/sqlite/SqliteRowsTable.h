#pragma once
// Rows held by the caller, read by SQL as a table-valued function: a statement names the table
// with one argument, `FROM request_keys(?1)`, and ?1 is bound to the rows (SqliteStatement::
// BindRows). One statement then reads or writes a whole batch's rows, where a statement per row
// pays SQLite's start, binding, halt and reset for each; and no row is rendered as text and
// parsed again on the way (as a JSON array of them is).
#include <cstddef>
#include <cstdint>
#include <string_view>

struct sqlite3;
struct sqlite3_context;

namespace nectar::gameserver {

// One column's value as a row gives it to SQLite.
class SqliteColumnOut {
 public:
  explicit SqliteColumnOut(sqlite3_context* context) : context_(context) {}
  void Int(std::int64_t value);
  // Not copied: the text must stay as it is until the statement's step returns.
  void Text(std::string_view text);
  // A blob of `bytes` zero bytes (none when `bytes` is not above 0).
  void Zeros(std::int64_t bytes);
  void Null();

 private:
  sqlite3_context* context_;
};

// The rows a statement reads through a rows table; they must outlive the statement's steps.
class SqliteRows {
 public:
  virtual ~SqliteRows() = default;
  virtual std::size_t size() const = 0;
  // Gives column `column` (counted from 0, as declared) of row `row`.
  virtual void Column(std::size_t row, int column, SqliteColumnOut& out) const = 0;
};

// The type under which rows are bound to a statement's argument; SQLite hands a bound pointer
// only to code that names its type, so no SQL text can pass another pointer for it.
inline constexpr const char* kSqliteRowsPointer = "nectar_rows";

// Registers the table-valued function `name` on `db`, with `columns` declared as a table's
// columns are ("key INTEGER, asker TEXT"); both must be literals (they outlive the connection).
// Throws std::runtime_error when SQLite refuses.
void RegisterRowsTable(sqlite3* db, const char* name, const char* columns);

}  // namespace nectar::gameserver
