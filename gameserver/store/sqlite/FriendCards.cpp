#include "gameserver/store/sqlite/FriendCards.h"

namespace nectar::gameserver {

std::size_t FriendCard::Bytes() const {
  // The card, its list node and index entry, the set's buckets and nodes (a string and a hash
  // each), and the heap blocks of the texts.
  std::size_t bytes = sizeof(FriendCard) + 128 + name.capacity() + scores.capacity();
  bytes += friends.bucket_count() * sizeof(void*) + friends.size() * (sizeof(std::string) + 2 * sizeof(void*));
  for (const auto& id : friends)
    if (id.capacity() > 15) bytes += id.capacity() + 1;
  return bytes;
}

FriendCards::FriendCards(std::size_t capacityBytes) : capacity_(capacityBytes) {}

std::uint64_t FriendCards::Generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

std::shared_ptr<const FriendCard> FriendCards::Find(std::string_view fbId) {
  std::lock_guard lock(mutex_);
  const auto found = index_.find(fbId);
  if (found == index_.end()) return nullptr;
  lru_.splice(lru_.begin(), lru_, found->second);
  return found->second->card;
}

void FriendCards::Keep(std::string_view fbId, std::shared_ptr<const FriendCard> card, std::uint64_t generation) {
  const auto size = card->Bytes() + fbId.size();
  std::lock_guard lock(mutex_);
  if (generation != generation_ || size > capacity_) return;
  if (const auto found = index_.find(fbId); found != index_.end()) Erase(found->second);
  while (bytes_ + size > capacity_) Erase(std::prev(lru_.end()));
  lru_.push_front(Node{std::string(fbId), std::move(card), size});
  index_.emplace(lru_.front().fbId, lru_.begin());
  bytes_ += size;
}

void FriendCards::Drop(const std::vector<std::string>& fbIds) {
  std::lock_guard lock(mutex_);
  ++generation_;
  for (const auto& id : fbIds)
    if (const auto found = index_.find(std::string_view(id)); found != index_.end()) Erase(found->second);
}

std::size_t FriendCards::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

void FriendCards::Erase(Lru::iterator node) {
  bytes_ -= node->bytes;
  index_.erase(std::string_view(node->fbId));
  lru_.erase(node);
}

}  // namespace nectar::gameserver
