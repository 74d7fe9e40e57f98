/*
 * Runs prepared statements over one libpq connection, either alone or as a pipeline together with
 * statements deferred earlier. Run and Flush take over the deferred list, prepare whatever this
 * connection has not seen yet, send, and turn the first error into a PostgresError. Raw results
 * are freed here on each failure path and otherwise pass to a PostgresResult. The prepared set and
 * the deferred list are unguarded, so one thread at a time may use a connection. The array helpers
 * at the end build parameter values and need no connection.
 */
#include "gameserver/store/postgres/PostgresConnection.h"

#include <libpq-fe.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace nectar::gameserver {
namespace {

std::string Message(pg_conn* conn) {
  std::string message = conn ? PQerrorMessage(conn) : "out of memory";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message;
}

PostgresError ResultError(pg_result* result, pg_conn* conn) {
  // Without a result there is no SQLSTATE, so the error carries an empty one and does not count as
  // transient.
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  std::string message = result ? PQresultErrorMessage(result) : Message(conn);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return PostgresError("PostgreSQL: " + message, state ? state : "");
}

// On success the caller still owns the result; on failure it is freed here. The error is built
// before PQclear because the state and message point into the result.
void Check(pg_result* result, pg_conn* conn) {
  const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
  auto error = ResultError(result, conn);
  PQclear(result);
  throw error;
}

// A prepared statement's name: the address of its SQL literal.
std::array<char, 32> StatementName(std::string_view sql) {
  std::array<char, 32> name{};
  // The address identifies the statement only because a literal lives as long as the program. A
  // buffer reused for other SQL would get the same name and run the earlier statement.
  std::snprintf(name.data(), name.size(), "s%p", static_cast<const void*>(sql.data()));
  return name;
}

// A statement's parameters as libpq takes them.
struct ParamArrays {
  // Holds pointers into the caller's strings, so the parameters must outlive it unchanged. The
  // pointers are never null, hence no parameter can be sent as SQL NULL.
  explicit ParamArrays(const PostgresParams& params) {
    values.reserve(params.size());
    lengths.reserve(params.size());
    formats.reserve(params.size());
    for (const auto& p : params) {
      values.push_back(p.value.c_str());
      lengths.push_back(static_cast<int>(p.value.size()));
      formats.push_back(p.binary ? 1 : 0);
    }
  }
  int size() const { return static_cast<int>(values.size()); }
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
};

}  // namespace

PostgresResult::~PostgresResult() { PQclear(result_); }
int PostgresResult::rows() const { return PQntuples(result_); }
// libpq returns an empty string for SQL NULL, so Text gives "" and Int gives 0; only IsNull tells
// them from real values.
std::string PostgresResult::Text(int row, int column) const {
  return std::string(PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column)));
}
long long PostgresResult::Int(int row, int column) const { return std::atoll(PQgetvalue(result_, row, column)); }
bool PostgresResult::IsNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

PostgresConnection::PostgresConnection(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    // The message names the host and the user, never the password.
    std::string message = Message(conn_);
    // libpq hands back a connection object even when connecting failed. It must be freed here,
    // after its message was copied, because the destructor does not run when the constructor
    // throws.
    PQfinish(conn_);
    throw PostgresError("cannot connect to PostgreSQL: " + message, "");
  }
  // Notices ("relation already exists, skipping") are not errors; keep them out of the log.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
}

PostgresConnection::~PostgresConnection() { PQfinish(conn_); }

bool PostgresConnection::broken() const { return PQstatus(conn_) != CONNECTION_OK; }

void PostgresConnection::Prepare(std::string_view sql, std::size_t paramCount) {
  if (prepared_.contains(sql.data())) return;
  const auto name = StatementName(sql);
  pg_result* prepared = PQprepare(conn_, name.data(), std::string(sql).c_str(), static_cast<int>(paramCount), nullptr);
  Check(prepared, conn_);
  PQclear(prepared);
  // Recorded only after the check, so a statement that failed to prepare is tried again next time.
  prepared_.insert(sql.data());
}

void PostgresConnection::Send(const Statement& statement) {
  const ParamArrays params(statement.params);
  // The final 0 asks for results as text, which Text and Int rely on.
  if (!PQsendQueryPrepared(conn_, StatementName(statement.sql).data(), params.size(), params.values.data(),
                           params.lengths.data(), params.formats.data(), 0))
    throw PostgresError("PostgreSQL: " + Message(conn_), "");
}

pg_result* PostgresConnection::RunPipeline(const std::vector<Statement>& statements) {
  // PQprepare is synchronous and not allowed in pipeline mode, so all preparing comes first. It
  // costs a round trip of its own for each statement new to this connection.
  for (const auto& statement : statements) Prepare(statement.sql, statement.params.size());
  if (!PQenterPipelineMode(conn_)) throw PostgresError("PostgreSQL: " + Message(conn_), "");
  for (const auto& statement : statements) Send(statement);
  if (!PQpipelineSync(conn_)) throw PostgresError("PostgreSQL: " + Message(conn_), "");
  // Every statement's results end with a null; after a failure the rest come back aborted. All
  // are read up to the sync, so the connection is idle again whatever happened.
  pg_result* last = nullptr;
  std::optional<PostgresError> failure;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    pg_result* result = PQgetResult(conn_);
    if (!result) {
      failure.emplace(ResultError(nullptr, conn_));
      break;
    }
    const auto status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      // Only the newest successful result is kept. The first pass clears a null pointer, which
      // PQclear accepts.
      PQclear(last);
      last = result;
    } else {
      // Statements after the failed one come back as aborted, so keeping the first error preserves
      // the cause.
      if (!failure) failure.emplace(ResultError(result, conn_));
      PQclear(result);
    }
    while (pg_result* extra = PQgetResult(conn_)) PQclear(extra);
  }
  if (!broken()) {
    // This reads the result of the sync itself; libpq refuses to leave pipeline mode while results
    // are unread.
    if (pg_result* sync = PQgetResult(conn_)) PQclear(sync);
    if (!PQexitPipelineMode(conn_) && !failure) failure.emplace("PostgreSQL: " + Message(conn_), "");
  }
  if (failure) {
    PQclear(last);
    throw *failure;
  }
  return last;
}

PostgresResult PostgresConnection::Run(std::string_view sql, PostgresParams params) {
  deferred_.push_back(Statement{sql, std::move(params)});
  auto statements = std::move(deferred_);
  // Emptied before anything can throw, so a failed batch is not sent again with the next call.
  deferred_.clear();
  // The caller's statement was appended last, so the pipeline's last result is its own: after two
  // calls of Defer, Run sends three statements and returns the third's result.
  if (statements.size() > 1) return PostgresResult(RunPipeline(statements));
  // One statement alone takes the plain path: no pipeline to enter and leave.
  const auto& statement = statements.front();
  Prepare(statement.sql, statement.params.size());
  const ParamArrays arrays(statement.params);
  pg_result* result = PQexecPrepared(conn_, StatementName(statement.sql).data(), arrays.size(), arrays.values.data(),
                                     arrays.lengths.data(), arrays.formats.data(), 0);
  Check(result, conn_);
  return PostgresResult(result);
}

void PostgresConnection::Defer(std::string_view sql, PostgresParams params) {
  deferred_.push_back(Statement{sql, std::move(params)});
}

void PostgresConnection::Flush() {
  if (deferred_.empty()) return;
  auto statements = std::move(deferred_);
  deferred_.clear();
  PQclear(RunPipeline(statements));
}

void PostgresConnection::Execute(const std::string& sql) {
  deferred_.clear();
  // PQexec stops at the first failing statement and returns that error, or else the last
  // statement's result, so one check covers the whole text.
  pg_result* result = PQexec(conn_, sql.c_str());
  Check(result, conn_);
  PQclear(result);
}

namespace {
void PutInt32(std::string& out, std::uint32_t value) {
  // Most significant byte first, as PostgreSQL's binary formats require: 25 becomes the bytes 0,
  // 0, 0, 25.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

}  // namespace

PostgresParam TextArray(const std::vector<std::string_view>& items) {
  constexpr std::uint32_t kTextOid = 25;
  // Five header words of 4 bytes, then a 4-byte length before each item: "ab" and "c" take 20 + 6
  // + 5 = 31 bytes. An empty array writes only the first three words.
  std::size_t size = 20;
  for (auto item : items) size += item.size() + 4;
  std::string out;
  out.reserve(size);
  // Dimensions (none for an empty array), no nulls, the element type; then the length and lower
  // bound of the one dimension, and each element as its length and bytes.
  PutInt32(out, items.empty() ? 0 : 1);
  PutInt32(out, 0);
  PutInt32(out, kTextOid);
  if (!items.empty()) {
    PutInt32(out, static_cast<std::uint32_t>(items.size()));
    PutInt32(out, 1);
  }
  for (auto item : items) {
    PutInt32(out, static_cast<std::uint32_t>(item.size()));
    out.append(item);
  }
  return PostgresParam::Binary(std::move(out));
}

// Digits and signs need no quoting, and an empty list gives {}, a valid empty array.
std::string IntArray(const std::vector<long long>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(items[i]);
  }
  out += '}';
  return out;
}

}  // namespace nectar::gameserver
