/*
 * Gives a test its own schema: the constructor creates it and builds a URL that selects it, and
 * the destructor drops it.
 */
#include "support/PostgresTestDatabase.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

#include "gameserver/store/postgres/PostgresConnection.h"

namespace nectar::test {

std::optional<std::string> PostgresTestDatabase::BaseUrl() {
  const char* url = std::getenv("NECTAR_TEST_POSTGRES_URL");
  if (!url || !*url) return std::nullopt;
  return std::string(url);
}

PostgresTestDatabase::PostgresTestDatabase() {
  auto base = BaseUrl();
  if (!base) throw std::runtime_error("NECTAR_TEST_POSTGRES_URL is not set");
  base_ = *base;
  std::random_device random;
  // Two random numbers make a clash between runs sharing a database unlikely.
  schema_ = "nectar_test_" + std::to_string(random()) + std::to_string(random());
  gameserver::PostgresConnection(base_).Execute("CREATE SCHEMA " + schema_);
  // %3D is an encoded "=", needed inside a query value.
  url_ = base_ + (base_.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema_;
}

PostgresTestDatabase::~PostgresTestDatabase() {
  // An exception leaving a destructor would end the process.
  try {
    gameserver::PostgresConnection(base_).Execute("DROP SCHEMA " + schema_ + " CASCADE");
  } catch (const std::exception&) {
    // The cluster is thrown away at the end of the run anyway.
  }
}

}  // namespace nectar::test
