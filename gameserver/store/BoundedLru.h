#pragma once
// Shared values kept by player id within a memory bound: the least recently used go first. Not
// locked itself: its owner holds a lock of its own around every call.
#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nectar::gameserver {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <class Value>
class BoundedLru {
 public:
  explicit BoundedLru(std::size_t capacityBytes) : capacity_(capacityBytes) {}

  // The value kept for `key`, now the most recently used; null when none is kept.
  std::shared_ptr<const Value> Find(std::string_view key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    lru_.splice(lru_.begin(), lru_, found->second);
    return found->second->value;
  }

  // Keeps `value`, taking about `bytes`, for `key` in place of the one kept before, which goes
  // even when `value` alone outgrows the bound and is not kept.
  void Put(std::string_view key, std::shared_ptr<const Value> value, std::size_t bytes) {
    Erase(key);
    if (bytes > capacity_) return;
    while (bytes_ + bytes > capacity_) Erase(std::prev(lru_.end()));
    lru_.push_front(Node{std::string(key), std::move(value), bytes});
    index_.emplace(lru_.front().key, lru_.begin());
    bytes_ += bytes;
  }

  void Erase(std::string_view key) {
    if (const auto found = index_.find(key); found != index_.end()) Erase(found->second);
  }

  void Clear() {
    index_.clear();
    lru_.clear();
    bytes_ = 0;
  }

  std::size_t bytes() const { return bytes_; }

 private:
  struct Node {
    std::string key;
    std::shared_ptr<const Value> value;
    std::size_t bytes;
  };
  using Lru = std::list<Node>;  // the most recently used first

  void Erase(typename Lru::iterator node) {
    bytes_ -= node->bytes;
    index_.erase(std::string_view(node->key));
    lru_.erase(node);
  }

  const std::size_t capacity_;
  std::size_t bytes_ = 0;
  Lru lru_;
  std::unordered_map<std::string_view, typename Lru::iterator, StringHash, std::equal_to<>> index_;  // keys: the nodes'
};

}  // namespace nectar::gameserver
