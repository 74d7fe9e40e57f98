#include "gameserver/store/sqlite/CommittedRows.h"

namespace nectar::gameserver {
namespace {

// About the memory a kept row and its entry take.
std::size_t RowBytes(const PlayerRow& row) {
  return sizeof(PlayerRow) + 128 + row.fbId.size() + row.name.size() + row.email.size() + row.scores.size() +
         row.stars.size() + row.counters.size();
}

}  // namespace

CommittedRows::CommittedRows(std::size_t capacityBytes) : capacity_(capacityBytes) {}

std::shared_ptr<const PlayerRow> CommittedRows::Find(std::string_view fbId) {
  std::lock_guard lock(mutex_);
  const auto found = index_.find(fbId);
  if (found == index_.end()) return nullptr;
  lru_.splice(lru_.begin(), lru_, found->second);
  return found->second->row;
}

void CommittedRows::Keep(std::vector<std::shared_ptr<const PlayerRow>> rows) {
  std::lock_guard lock(mutex_);
  for (auto& row : rows) {
    const std::size_t size = RowBytes(*row);
    if (const auto found = index_.find(std::string_view(row->fbId)); found != index_.end()) Erase(found->second);
    if (size > capacity_) continue;
    while (bytes_ + size > capacity_) Erase(std::prev(lru_.end()));
    lru_.push_front(Node{std::move(row), size});
    index_.emplace(std::string_view(lru_.front().row->fbId), lru_.begin());
    bytes_ += size;
  }
}

void CommittedRows::Clear() {
  std::lock_guard lock(mutex_);
  index_.clear();
  lru_.clear();
  bytes_ = 0;
}

std::size_t CommittedRows::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

void CommittedRows::Erase(Lru::iterator node) {
  index_.erase(std::string_view(node->row->fbId));
  bytes_ -= node->bytes;
  lru_.erase(node);
}

}  // namespace nectar::gameserver
