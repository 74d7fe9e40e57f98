#include "gameserver/store/sqlite/SqliteRowsTable.h"

#include <sqlite3.h>

#include <new>
#include <stdexcept>
#include <string>

namespace nectar::gameserver {
namespace {

// A table of the declared columns and one hidden column, `source`, the function's argument.
struct RowsTable {
  sqlite3_vtab base{};  // first, as SQLite casts between the two
  int sourceColumn = 0;
};

struct RowsCursor {
  sqlite3_vtab_cursor base{};  // first, as SQLite casts between the two
  const SqliteRows* rows = nullptr;
  std::size_t row = 0;
};

int CountColumns(const char* columns) {
  int count = 1;
  for (const char* c = columns; *c; ++c) count += *c == ',';
  return count;
}

int Connect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** table, char** error) {
  const char* columns = static_cast<const char*>(aux);
  const std::string schema = std::string("CREATE TABLE x(") + columns + ", source HIDDEN)";
  if (const int rc = sqlite3_declare_vtab(db, schema.c_str()); rc != SQLITE_OK) return rc;
  auto* made = new (std::nothrow) RowsTable;
  if (!made) return SQLITE_NOMEM;
  made->sourceColumn = CountColumns(columns);
  *table = &made->base;
  static_cast<void>(error);
  return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* table) {
  delete reinterpret_cast<RowsTable*>(table);
  return SQLITE_OK;
}

// The only plan: the rows given as the function's argument, read in their order. A statement
// that does not give them (a plain `FROM name`) cannot be planned.
int BestIndex(sqlite3_vtab* table, sqlite3_index_info* info) {
  const int source = reinterpret_cast<RowsTable*>(table)->sourceColumn;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& constraint = info->aConstraint[i];
    if (constraint.iColumn != source || constraint.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
    if (!constraint.usable) return SQLITE_CONSTRAINT;
    info->aConstraintUsage[i].argvIndex = 1;
    info->aConstraintUsage[i].omit = 1;
    info->estimatedCost = 10;
    info->estimatedRows = 100;
    return SQLITE_OK;
  }
  return SQLITE_CONSTRAINT;
}

int Open(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
  auto* made = new (std::nothrow) RowsCursor;
  if (!made) return SQLITE_NOMEM;
  *cursor = &made->base;
  return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* cursor) {
  delete reinterpret_cast<RowsCursor*>(cursor);
  return SQLITE_OK;
}

// An argument that is not rows bound under their type (any SQL value) reads as no rows.
int Filter(sqlite3_vtab_cursor* cursor, int, const char*, int argc, sqlite3_value** argv) {
  auto* rows = reinterpret_cast<RowsCursor*>(cursor);
  rows->rows = argc == 1 ? static_cast<const SqliteRows*>(sqlite3_value_pointer(argv[0], kSqliteRowsPointer)) : nullptr;
  rows->row = 0;
  return SQLITE_OK;
}

int Next(sqlite3_vtab_cursor* cursor) {
  ++reinterpret_cast<RowsCursor*>(cursor)->row;
  return SQLITE_OK;
}

int Eof(sqlite3_vtab_cursor* cursor) {
  const auto* rows = reinterpret_cast<RowsCursor*>(cursor);
  return !rows->rows || rows->row >= rows->rows->size();
}

int Column(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column) {
  const auto* rows = reinterpret_cast<RowsCursor*>(cursor);
  const int source = reinterpret_cast<const RowsTable*>(cursor->pVtab)->sourceColumn;
  SqliteColumnOut out(context);
  if (column >= source)
    out.Null();
  else
    rows->rows->Column(rows->row, column, out);
  return SQLITE_OK;
}

int Rowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
  *rowid = static_cast<sqlite3_int64>(reinterpret_cast<RowsCursor*>(cursor)->row);
  return SQLITE_OK;
}

// Eponymous only (no CREATE VIRTUAL TABLE), read only.
constexpr sqlite3_module kModule = {
    /* iVersion */ 0,
    /* xCreate */ nullptr,
    /* xConnect */ Connect,
    /* xBestIndex */ BestIndex,
    /* xDisconnect */ Disconnect,
    /* xDestroy */ nullptr,
    /* xOpen */ Open,
    /* xClose */ Close,
    /* xFilter */ Filter,
    /* xNext */ Next,
    /* xEof */ Eof,
    /* xColumn */ Column,
    /* xRowid */ Rowid,
    /* xUpdate */ nullptr,
    /* xBegin */ nullptr,
    /* xSync */ nullptr,
    /* xCommit */ nullptr,
    /* xRollback */ nullptr,
    /* xFindFunction */ nullptr,
    /* xRename */ nullptr,
    /* xSavepoint */ nullptr,
    /* xRelease */ nullptr,
    /* xRollbackTo */ nullptr,
    /* xShadowName */ nullptr,
};

}  // namespace

void SqliteColumnOut::Int(std::int64_t value) { sqlite3_result_int64(context_, value); }

void SqliteColumnOut::Text(std::string_view text) {
  // A null pointer would read as SQL's NULL, not as the empty text.
  sqlite3_result_text64(context_, text.empty() ? "" : text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void SqliteColumnOut::Zeros(std::int64_t bytes) {
  sqlite3_result_zeroblob64(context_, static_cast<sqlite3_uint64>(bytes > 0 ? bytes : 0));
}

void SqliteColumnOut::Null() { sqlite3_result_null(context_); }

void RegisterRowsTable(sqlite3* db, const char* name, const char* columns) {
  if (sqlite3_create_module_v2(db, name, &kModule, const_cast<char*>(columns), nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("SQLite: cannot register the rows table ") + name + ": " + sqlite3_errmsg(db));
}

}  // namespace nectar::gameserver
