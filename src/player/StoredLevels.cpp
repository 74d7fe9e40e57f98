/*
 * Fills a zeroed list, one slot per level, from the run of sorted preference keys that share a
 * prefix.
 */
#include "player/StoredLevels.h"

#include <algorithm>
#include <charconv>

namespace nectar {

std::vector<std::int32_t> StoredLevelValues(const engine::Preferences& prefs, std::string_view prefix,
                                            std::int32_t count) {
  std::vector<std::int32_t> values(static_cast<std::size_t>(std::max(count, 0)), 0);
  if (values.empty()) return values;
  const auto& stored = prefs.values();
  for (auto it = stored.lower_bound(prefix); it != stored.end(); ++it) {
    std::string_view key = it->first;
    if (!key.starts_with(prefix)) break;
    key.remove_prefix(prefix.size());
    // Only the plain decimal form names a level: "Score12", not "Score012" or "Score+12".
    if (key.empty() || key.front() < '1' || key.front() > '9') continue;
    std::int32_t level = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), level);
    // Text order puts "Score10" before "Score2", so a level above the count skips its key rather
    // than ending the pass. Keys with trailing characters or numbers too large for 32 bits are
    // skipped too.
    if (ec != std::errc() || end != key.data() + key.size() || level > count) continue;
    if (const auto* value = std::get_if<std::int32_t>(&it->second))
      values[static_cast<std::size_t>(level - 1)] = *value;
  }
  return values;
}

}  // namespace nectar
