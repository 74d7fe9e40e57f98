/*
 * Picks the storage backend by the prefix of a database URL, and separately blanks the passwords
 * in such a URL for logging. Redaction edits a copy, so the URL used to connect keeps its
 * password.
 */
#include "gameserver/store/StoreUrl.h"

#include <stdexcept>

#include "gameserver/store/postgres/PostgresStore.h"
#include "gameserver/store/sqlite/SqliteStore.h"

namespace nectar::gameserver {

std::unique_ptr<Store> OpenStore(const std::string& url, const StoreOptions& options) {
  if (url.starts_with("sqlite:")) {
    const std::string path = url.substr(7);
    if (path.empty()) throw std::invalid_argument("sqlite: needs a file path");
    return std::make_unique<SqliteStore>(path, options.friendCardBytes);
  }
  if (url.starts_with("postgres://") || url.starts_with("postgresql://"))
    return std::make_unique<PostgresStore>(url, options.maxConnections, options.writers);
  throw std::invalid_argument("the database URL must start with sqlite: or postgres://");
}

std::string RedactUrl(std::string_view url) {
  std::string out(url);
  const auto scheme = out.find("://");
  if (scheme != std::string::npos) {
    const auto hostStart = scheme + 3;
    const auto at = out.find('@', hostStart);
    const auto slash = out.find('/', hostStart);
    // An @ past the first slash belongs to the path or query, so after the scheme h/a@b stays
    // whole, while u:pw@h/db becomes u:***@h/db.
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      const auto colon = out.find(':', hostStart);
      if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // A password given as a query parameter.
  for (std::size_t pos = out.find("password="); pos != std::string::npos; pos = out.find("password=", pos)) {
    // Skips the key's 9 characters, so the next search starts at the replacement and cannot match
    // the same key again.
    pos += 9;
    const auto end = std::min(out.find('&', pos), out.size());
    out.replace(pos, end - pos, "***");
  }
  return out;
}

}  // namespace nectar::gameserver
