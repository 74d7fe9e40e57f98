#include "gameserver/store/postgres/PostgresConnection.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>

namespace nectar::gameserver {
namespace {

std::string Message(pg_conn* conn) {
  std::string message = conn ? PQerrorMessage(conn) : "out of memory";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message;
}

PostgresError ResultError(pg_result* result, pg_conn* conn) {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  std::string message = result ? PQresultErrorMessage(result) : Message(conn);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return PostgresError("PostgreSQL: " + message, state ? state : "");
}

void Check(pg_result* result, pg_conn* conn) {
  const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
  auto error = ResultError(result, conn);
  PQclear(result);
  throw error;
}

}  // namespace

PostgresResult::~PostgresResult() { PQclear(result_); }
int PostgresResult::rows() const { return PQntuples(result_); }
std::string PostgresResult::Text(int row, int column) const {
  return std::string(PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column)));
}
long long PostgresResult::Int(int row, int column) const { return std::atoll(PQgetvalue(result_, row, column)); }
bool PostgresResult::IsNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

PostgresConnection::PostgresConnection(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    // The message names the host and the user, never the password.
    std::string message = Message(conn_);
    PQfinish(conn_);
    throw PostgresError("cannot connect to PostgreSQL: " + message, "");
  }
  // Notices ("relation already exists, skipping") are not errors; keep them out of the log.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
}

PostgresConnection::~PostgresConnection() { PQfinish(conn_); }

bool PostgresConnection::broken() const { return PQstatus(conn_) != CONNECTION_OK; }

PostgresResult PostgresConnection::Run(std::string_view sql, const std::vector<std::string>& params) {
  char name[32];
  std::snprintf(name, sizeof name, "s%p", static_cast<const void*>(sql.data()));
  if (!prepared_.contains(sql.data())) {
    pg_result* prepared = PQprepare(conn_, name, std::string(sql).c_str(), static_cast<int>(params.size()), nullptr);
    Check(prepared, conn_);
    PQclear(prepared);
    prepared_.insert(sql.data());
  }
  std::vector<const char*> values;
  std::vector<int> lengths;
  values.reserve(params.size());
  lengths.reserve(params.size());
  for (const auto& p : params) {
    values.push_back(p.c_str());
    lengths.push_back(static_cast<int>(p.size()));
  }
  pg_result* result =
      PQexecPrepared(conn_, name, static_cast<int>(params.size()), values.data(), lengths.data(), nullptr, 0);
  Check(result, conn_);
  return PostgresResult(result);
}

void PostgresConnection::Execute(const std::string& sql) {
  pg_result* result = PQexec(conn_, sql.c_str());
  Check(result, conn_);
  PQclear(result);
}

std::string TextArray(const std::vector<std::string_view>& items) {
  std::size_t size = 2;
  for (auto item : items) size += item.size() + 3;
  std::string out;
  out.reserve(size);
  out += '{';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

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
