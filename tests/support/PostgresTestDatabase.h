#pragma once
// A throwaway schema in the PostgreSQL that CI starts for the tests (its URL in the environment
// variable NECTAR_TEST_POSTGRES_URL), dropped again at the end. Tests skip the PostgreSQL variant
// when the variable is unset.
#include <optional>
#include <string>

namespace nectar::test {

class PostgresTestDatabase {
 public:
  // nullopt when NECTAR_TEST_POSTGRES_URL is unset.
  static std::optional<std::string> BaseUrl();

  // Creates a fresh schema; throws when the database cannot be reached.
  PostgresTestDatabase();
  ~PostgresTestDatabase();
  PostgresTestDatabase(const PostgresTestDatabase&) = delete;
  PostgresTestDatabase& operator=(const PostgresTestDatabase&) = delete;

  // The base URL with the schema as its search path: tables made through it land there.
  const std::string& url() const { return url_; }

 private:
  std::string base_;
  std::string schema_;
  std::string url_;
};

}  // namespace nectar::test
