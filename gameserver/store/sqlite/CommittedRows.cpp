/*
 * Holds shared, read-only player rows in a byte-bounded LRU behind one mutex. Keep charges each
 * row an estimated size, and Find hands out shared ownership, so a row already found outlives its
 * eviction or a Clear.
 */
#include "gameserver/store/sqlite/CommittedRows.h"

namespace nectar::gameserver {
namespace {

std::size_t IndexBytes(const std::shared_ptr<const LevelIndex>& index) {
  if (!index) return 0;
  // Vectors count by capacity, the memory they hold, rather than by the elements in use.
  return sizeof(LevelIndex) + 32 + index->values.capacity() * sizeof(std::int32_t) +
         index->ends.capacity() * sizeof(std::uint32_t);
}

// About the memory a kept row and its entry take.
std::size_t RowBytes(const PlayerRow& row) {
  return sizeof(PlayerRow) + 128 + row.fbId.size() + row.name.size() + row.email.size() + row.scores.size() +
         row.stars.size() + row.counters.size() + IndexBytes(row.scoresIndex) + IndexBytes(row.starsIndex);
}

}  // namespace

CommittedRows::CommittedRows(std::size_t capacityBytes) : rows_(capacityBytes) {}

std::shared_ptr<const PlayerRow> CommittedRows::Find(std::string_view fbId) {
  std::lock_guard lock(mutex_);
  return rows_.Find(fbId);
}

void CommittedRows::Keep(std::vector<std::shared_ptr<const PlayerRow>> rows) {
  std::lock_guard lock(mutex_);
  for (auto& row : rows) {
    const std::size_t size = RowBytes(*row);
    // The view stays good after the move: only the pointer changes hands, while the row holding
    // the text stays where it is.
    const std::string_view fbId = row->fbId;  // taken before the row is moved into the call
    rows_.Put(fbId, std::move(row), size);
  }
}

void CommittedRows::Clear() {
  std::lock_guard lock(mutex_);
  rows_.Clear();
}

std::size_t CommittedRows::bytes() const {
  std::lock_guard lock(mutex_);
  return rows_.bytes();
}

}  // namespace nectar::gameserver
