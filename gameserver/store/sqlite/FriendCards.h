#pragma once
// What the friend reads show of each friend, kept in memory by the SQLite store: whether the
// player has a record, its element as the reads send it (name and scores), and its own stored
// friends list in order (which decides whether it is a confirmed friend, and gives a reader's
// own list). The store's single writer sees every write to the file: when
// a transaction ends it drops the cards of every player it touched, and a card read from the
// file is kept only if no transaction ended since before that read began. So a card is never
// older than the last finished write. The cards' memory is bounded; the least recently used go
// first.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gameserver/store/BoundedLru.h"

namespace nectar::gameserver {

// A player's stored friends list: each entry's list position and id, in list order.
using FriendList = std::vector<std::pair<std::int64_t, std::string>>;

class FriendCard {
 public:
  // A player without a record, with its stored list.
  explicit FriendCard(FriendList list = {});
  // A player with a record.
  FriendCard(std::string_view fbId, std::string name, std::string_view scores, FriendList list);
  FriendCard(const FriendCard&) = delete;
  FriendCard& operator=(const FriendCard&) = delete;

  bool hasRecord() const { return hasRecord_; }
  const std::string& name() const { return name_; }
  std::string_view scores() const { return std::string_view(element_).substr(scoresAt_, scoresSize_); }
  // The player's element in a friend read, after the element before it: a comma and
  // {"fb_id":...,"name":...,"score_data":...}.
  std::string_view element() const { return element_; }
  const FriendList& list() const { return list_; }
  bool Lists(std::string_view fbId) const { return listed_.find(fbId) != listed_.end(); }
  // About the memory the card and its entry take.
  std::size_t Bytes() const;

 private:
  bool hasRecord_ = false;
  std::string name_;
  std::string element_;
  std::size_t scoresAt_ = 0;
  std::size_t scoresSize_ = 0;
  FriendList list_;
  std::unordered_set<std::string_view, StringHash> listed_;  // views of list_'s ids
};

class FriendCards {
 public:
  explicit FriendCards(std::size_t capacityBytes);

  // Taken before the read of a card from the file begins; Keep refuses the card if a
  // transaction ended since.
  std::uint64_t Generation() const;
  std::shared_ptr<const FriendCard> Find(std::string_view fbId);
  // The cards of `fbIds` under one lock: `found[i]` is the card of `fbIds[i]`, null when none is kept.
  void Find(std::span<const std::string_view> fbIds, std::span<std::shared_ptr<const FriendCard>> found);
  void Keep(std::string_view fbId, std::shared_ptr<const FriendCard> card, std::uint64_t generation);
  // Drops the cards of players whose records a transaction may have changed.
  void Drop(const std::vector<std::string>& fbIds);

  std::size_t bytes() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t generation_ = 0;
  BoundedLru<FriendCard> cards_;
};

}  // namespace nectar::gameserver
