#pragma once
// One libpq connection with the server's statements prepared on it. Parameters always travel
// separately from the SQL text: scalars as text, text arrays in PostgreSQL's binary array form (no
// quoting to undo on the server's side), integer arrays as array literals. Statements whose results
// are not needed can be deferred and sent with the next one that is, in one round trip.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct pg_conn;
struct pg_result;

namespace nectar::gameserver {

// A failed statement; `sqlState` is PostgreSQL's five-character error code ("" when none).
class PostgresError : public std::runtime_error {
 public:
  PostgresError(const std::string& message, std::string sqlState)
      : std::runtime_error(message), sqlState_(std::move(sqlState)) {}
  const std::string& sqlState() const { return sqlState_; }
  // Serialization failure, deadlock or a concurrent insert of the same key: worth a retry.
  bool transient() const { return sqlState_ == "40001" || sqlState_ == "40P01" || sqlState_ == "23505"; }

 private:
  std::string sqlState_;
};

class PostgresResult {
 public:
  explicit PostgresResult(pg_result* result) : result_(result) {}
  ~PostgresResult();
  PostgresResult(PostgresResult&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  PostgresResult(const PostgresResult&) = delete;
  PostgresResult& operator=(const PostgresResult&) = delete;

  int rows() const;
  std::string Text(int row, int column) const;
  long long Int(int row, int column) const;
  bool IsNull(int row, int column) const;

 private:
  pg_result* result_;
};

// One parameter of a statement: text, or the binary form of its declared type.
struct PostgresParam {
  PostgresParam(std::string text) : value(std::move(text)) {}  // NOLINT: text is the usual case
  PostgresParam(const char* text) : value(text) {}             // NOLINT
  static PostgresParam Binary(std::string bytes) {
    PostgresParam param(std::move(bytes));
    param.binary = true;
    return param;
  }
  std::string value;
  bool binary = false;
};
using PostgresParams = std::vector<PostgresParam>;

class PostgresConnection {
 public:
  // Connects with a libpq URL; throws PostgresError when the server cannot be reached.
  explicit PostgresConnection(const std::string& url);
  ~PostgresConnection();
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  // Runs `sql`, preparing it once per connection under a name derived from its address (`sql`
  // must be a literal). The deferred statements go first, in the same round trip; the first error
  // among them all is thrown.
  PostgresResult Run(std::string_view sql, PostgresParams params = {});
  // Queues `sql` (a literal, as for Run) to go with the next Run or Flush.
  void Defer(std::string_view sql, PostgresParams params = {});
  // Sends the deferred statements and waits for them; throws the first error.
  void Flush();
  // Runs one or more statements without parameters; deferred statements not yet sent are dropped.
  void Execute(const std::string& sql);
  bool broken() const;

 private:
  struct Statement {
    std::string_view sql;
    PostgresParams params;
  };
  void Prepare(std::string_view sql, std::size_t paramCount);
  void Send(const Statement& statement);
  // Sends `statements` in one pipeline and reads their results; returns the last one.
  pg_result* RunPipeline(const std::vector<Statement>& statements);

  pg_conn* conn_ = nullptr;
  std::unordered_set<const char*> prepared_;
  std::vector<Statement> deferred_;
};

// A one-dimensional text[] in PostgreSQL's binary form.
PostgresParam TextArray(const std::vector<std::string_view>& items);
// An integer array literal: {1,2,3} (cast to the integer type the statement names).
std::string IntArray(const std::vector<long long>& items);

}  // namespace nectar::gameserver
