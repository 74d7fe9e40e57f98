/*
 * Builds friend cards whose reply element is rendered once, and caches them in a byte-bounded LRU.
 * A reader takes Generation, reads the file, then offers its card to Keep with that number. Drop
 * raises the number, which turns away cards read before it.
 */
#include "gameserver/store/sqlite/FriendCards.h"

#include "gameserver/endpoints/Replies.h"

namespace nectar::gameserver {

FriendCard::FriendCard(FriendList list) : list_(std::move(list)) {
  listed_.reserve(list_.size());
  // The views point into list_, so it must not change afterwards; duplicate ids collapse into one
  // entry.
  for (const auto& [position, id] : list_) listed_.insert(id);
}

FriendCard::FriendCard(std::string_view fbId, std::string name, std::string_view scores, FriendList list)
    : FriendCard(std::move(list)) {
  hasRecord_ = true;
  name_ = std::move(name);
  element_.push_back(',');
  AppendScoreElement(element_, fbId, name_, scores);
  // The scores close the element, before its closing brace.
  scoresSize_ = scores.size();
  // With a 50-byte element and 10 bytes of scores, they start at 50 - 1 - 10 = 39 and the brace is
  // at 49.
  scoresAt_ = element_.size() - 1 - scoresSize_;
}

std::size_t FriendCard::Bytes() const {
  // The card, its list node and index entry, the texts' heap blocks, the list's entries and the
  // set's buckets and nodes (a view and a hash each).
  std::size_t bytes = sizeof(FriendCard) + 128 + name_.capacity() + element_.capacity();
  bytes += list_.capacity() * sizeof(FriendList::value_type);
  // Shorter ids sit inside the string object, counted above; a capacity of 20 adds 21 bytes with
  // its terminator.
  for (const auto& [position, id] : list_)
    if (id.capacity() > 15) bytes += id.capacity() + 1;
  bytes += listed_.bucket_count() * sizeof(void*) + listed_.size() * (sizeof(std::string_view) + 2 * sizeof(void*));
  return bytes;
}

FriendCards::FriendCards(std::size_t capacityBytes) : cards_(capacityBytes) {}

std::uint64_t FriendCards::Generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

std::shared_ptr<const FriendCard> FriendCards::Find(std::string_view fbId) {
  std::lock_guard lock(mutex_);
  return cards_.Find(fbId);
}

void FriendCards::Find(std::span<const std::string_view> fbIds, std::span<std::shared_ptr<const FriendCard>> found) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < fbIds.size(); ++i) found[i] = cards_.Find(fbIds[i]);
}

void FriendCards::Keep(std::string_view fbId, std::shared_ptr<const FriendCard> card, std::uint64_t generation) {
  const auto size = card->Bytes() + fbId.size();
  std::lock_guard lock(mutex_);
  if (generation != generation_) return;
  cards_.Put(fbId, std::move(card), size);
}

void FriendCards::Drop(const std::vector<std::string>& fbIds) {
  std::lock_guard lock(mutex_);
  // Raised under the lock that covers the erasing, so a racing Keep either lands first and is
  // erased, or comes later and is refused.
  ++generation_;
  for (const auto& id : fbIds) cards_.Erase(id);
}

std::size_t FriendCards::bytes() const {
  std::lock_guard lock(mutex_);
  return cards_.bytes();
}

}  // namespace nectar::gameserver
