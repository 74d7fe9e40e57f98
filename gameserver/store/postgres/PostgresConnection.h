#pragma once
// One libpq connection with the server's statements prepared on it. Parameters always travel
// separately from the SQL text; arrays are sent as PostgreSQL array literals.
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

class PostgresConnection {
 public:
  // Connects with a libpq URL; throws PostgresError when the server cannot be reached.
  explicit PostgresConnection(const std::string& url);
  ~PostgresConnection();
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  // Runs `sql` with text parameters, preparing it once per connection under a name derived from
  // its address (`sql` must be a literal).
  PostgresResult Run(std::string_view sql, const std::vector<std::string>& params = {});
  // Runs one or more statements without parameters.
  void Execute(const std::string& sql);
  bool broken() const;

 private:
  pg_conn* conn_ = nullptr;
  std::unordered_set<const char*> prepared_;
};

// A PostgreSQL array literal of texts: {"a","b\"c"}.
std::string TextArray(const std::vector<std::string_view>& items);
std::string IntArray(const std::vector<long long>& items);

}  // namespace nectar::gameserver
