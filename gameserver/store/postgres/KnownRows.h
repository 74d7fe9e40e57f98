#pragma once
// The players' rows as this instance last read or committed them, each with its version (a
// counter every write of the row raises). Other instances may have written a row since, so a kept
// row is only a guess: a writer that merges against it makes its update conditional on the
// version, and reads the row again when the version no longer matches. The rows' memory is
// bounded; the least recently used go first.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "gameserver/store/BoundedLru.h"
#include "gameserver/store/Records.h"

namespace nectar::gameserver {

struct VersionedRow {
  PlayerRow row;
  std::int64_t version = 0;
};

class KnownRows {
 public:
  explicit KnownRows(std::size_t capacityBytes) : rows_(capacityBytes) {}

  std::shared_ptr<const VersionedRow> Find(std::string_view fbId) {
    std::lock_guard lock(mutex_);
    return rows_.Find(fbId);
  }
  // Keeps `row` unless a later version of it is kept already (writers finish in any order).
  void Keep(std::shared_ptr<const VersionedRow> row) {
    const auto bytes = row->row.fbId.size() + row->row.name.size() + row->row.email.size() + row->row.scores.size() +
                       row->row.stars.size() + row->row.counters.size() + 128;
    std::lock_guard lock(mutex_);
    if (const auto kept = rows_.Find(row->row.fbId); kept && kept->version >= row->version) return;
    const std::string_view key = row->row.fbId;
    rows_.Put(key, std::move(row), bytes);
  }
  void Forget(std::string_view fbId) {
    std::lock_guard lock(mutex_);
    rows_.Erase(fbId);
  }

 private:
  std::mutex mutex_;
  BoundedLru<VersionedRow> rows_;
};

}  // namespace nectar::gameserver
