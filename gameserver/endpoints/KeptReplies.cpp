/*
 * Keeps one Entry per reader in lru_, holding up to one reply of each kind. index_ finds an entry
 * by reader, and listedBy_ leads from a player to the readers whose lists name it, which is how
 * Drop finds the replies to discard. Both hold views of the entry's own reader string, so an entry
 * is unhooked from them before its node goes. A caller takes Generation, reads the store, then
 * passes that number to Keep. The public methods lock mutex_; the private helpers count on the
 * lock being held.
 */
#include "gameserver/endpoints/KeptReplies.h"

#include <iterator>

namespace nectar::gameserver {

KeptReplies::KeptReplies(std::size_t capacityBytes) : capacity_(capacityBytes) {}

std::uint64_t KeptReplies::Generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

std::shared_ptr<const ReplyText> KeptReplies::Find(Kind kind, std::string_view reader) {
  std::lock_guard lock(mutex_);
  const auto found = index_.find(reader);
  if (found == index_.end()) return nullptr;
  // Splicing relinks the node in place, so the iterators and views that point at it stay valid.
  lru_.splice(lru_.begin(), lru_, found->second);
  // Null when only the other kind is kept for this reader.
  return found->second->replies[static_cast<std::size_t>(kind)];
}

void KeptReplies::Keep(Kind kind, std::string_view reader, std::vector<std::string> readersList,
                       std::shared_ptr<const ReplyText> reply, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return;
  Entry entry{std::string(reader), std::move(readersList), {}, 0};
  // A reply of the other kind read in the same generation stays with it (the same list).
  if (const auto found = index_.find(reader); found != index_.end()) {
    if (found->second->list == entry.list) entry.replies = found->second->replies;
    Erase(found->second);
  }
  entry.replies[static_cast<std::size_t>(kind)] = std::move(reply);
  entry.bytes = BytesOf(entry);
  // Past this check the loop below must end: with every entry erased bytes_ is 0, and the new one
  // fits alone.
  if (entry.bytes > capacity_) return;
  while (bytes_ + entry.bytes > capacity_) Erase(std::prev(lru_.end()));
  // Moved in before any view is taken, since a short string's characters move with the string
  // object.
  lru_.push_front(std::move(entry));
  const auto& kept = lru_.front();
  index_.emplace(kept.reader, lru_.begin());
  for (const auto& id : kept.list) listedBy_[id].insert(kept.reader);
  bytes_ += kept.bytes;
}

void KeptReplies::Drop(const std::vector<std::string>& fbIds) {
  std::lock_guard lock(mutex_);
  ++generation_;
  for (const auto& id : fbIds) {
    EraseReader(id);
    const auto listing = listedBy_.find(id);
    if (listing == listedBy_.end()) continue;
    // Erasing a reader takes it out of this set, so the set is copied first.
    const std::vector<std::string_view> readers(listing->second.begin(), listing->second.end());
    for (const auto reader : readers) EraseReader(reader);
  }
}

std::size_t KeptReplies::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t KeptReplies::BytesOf(const Entry& entry) {
  // The entry, its list node and index entry, the list's ids and their places in listedBy_, and
  // each reply whole.
  std::size_t bytes = sizeof(Entry) + 128 + entry.reader.capacity();
  for (const auto& id : entry.list) bytes += sizeof(std::string) + id.capacity() + 96;
  for (const auto& reply : entry.replies)
    if (reply) bytes += sizeof(ReplyText) + reply->size() + 64 * reply->Pieces().size();
  return bytes;
}

void KeptReplies::EraseReader(std::string_view reader) {
  if (const auto found = index_.find(reader); found != index_.end()) Erase(found->second);
}

// The views in listedBy_ and index_ go first and the node that owns their characters last. A list
// naming a player twice may find its set already gone the second time.
void KeptReplies::Erase(Lru::iterator entry) {
  for (const auto& id : entry->list) {
    const auto listing = listedBy_.find(id);
    if (listing == listedBy_.end()) continue;
    listing->second.erase(entry->reader);
    if (listing->second.empty()) listedBy_.erase(listing);
  }
  bytes_ -= entry->bytes;
  index_.erase(std::string_view(entry->reader));
  lru_.erase(entry);
}

}  // namespace nectar::gameserver
