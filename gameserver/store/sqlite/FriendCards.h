#pragma once
// What the friend reads show of each friend, kept in memory by the SQLite store: whether the
// player has a record, its name and scores, and its own stored friends list (which decides
// whether it is a confirmed friend). The store's single writer sees every write to the file: when
// a transaction ends it drops the cards of every player it touched, and a card read from the
// file is kept only if no transaction ended since before that read began. So a card is never
// older than the last finished write. The cards' memory is bounded; the least recently used go
// first.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace nectar::gameserver {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

struct FriendCard {
  bool hasRecord = false;
  std::string name;
  std::string scores;
  StringSet friends;  // the player's own list

  bool Lists(std::string_view fbId) const { return friends.find(fbId) != friends.end(); }
  // About the memory the card and its entry take.
  std::size_t Bytes() const;
};

class FriendCards {
 public:
  explicit FriendCards(std::size_t capacityBytes);

  // Taken before the read of a card from the file begins; Keep refuses the card if a
  // transaction ended since.
  std::uint64_t Generation() const;
  std::shared_ptr<const FriendCard> Find(std::string_view fbId);
  void Keep(std::string_view fbId, std::shared_ptr<const FriendCard> card, std::uint64_t generation);
  // Drops the cards of players whose records a transaction may have changed.
  void Drop(const std::vector<std::string>& fbIds);

  std::size_t bytes() const;

 private:
  struct Node {
    std::string fbId;
    std::shared_ptr<const FriendCard> card;
    std::size_t bytes;
  };
  using Lru = std::list<Node>;  // the most recently used first

  void Erase(Lru::iterator node);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::size_t bytes_ = 0;
  Lru lru_;
  std::unordered_map<std::string_view, Lru::iterator, StringHash, std::equal_to<>> index_;  // keys are the nodes' ids
};

}  // namespace nectar::gameserver
