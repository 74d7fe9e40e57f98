#pragma once
// Versioned schema changes, applied in order at start; each store lists its own.
#include <span>
#include <string_view>

namespace nectar::gameserver {

struct Migration {
  int version;
  std::string_view sql;
};

std::span<const Migration> SqliteMigrations();
std::span<const Migration> PostgresMigrations();

}  // namespace nectar::gameserver
