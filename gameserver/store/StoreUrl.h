#pragma once
// Opening a store from its database URL: "sqlite:PATH" or "postgres://…" (also "postgresql://…").
#include <memory>
#include <string>
#include <string_view>

#include "gameserver/store/Store.h"
#include "gameserver/store/sqlite/SqliteStore.h"

namespace nectar::gameserver {

struct StoreOptions {
  int maxConnections = 16;                                             // PostgreSQL: readers and writers together
  int writers = 2;                                                     // PostgreSQL: write batches committed at once
  std::size_t friendCardBytes = SqliteStore::kDefaultFriendCardBytes;  // SQLite: memory of the friend cards
};

// Throws std::invalid_argument for an unknown scheme, std::runtime_error when the database
// cannot be opened.
std::unique_ptr<Store> OpenStore(const std::string& url, const StoreOptions& options = {});

// The URL with any password replaced by "***", fit for a log line.
std::string RedactUrl(std::string_view url);

}  // namespace nectar::gameserver
