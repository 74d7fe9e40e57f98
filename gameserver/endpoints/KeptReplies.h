#pragma once
// The assembled replies of the friend reads, kept while none of their parts changed. A reply of
// reader R shows R's own record and list and, of each friend F that R's list names, F's record
// and whether F's list names R back; so only a write that touches R, or a player R's list names,
// can change it. A store whose single writer sees every write reports the players each
// transaction touched (Drop): their own replies go, and those of every reader whose list names
// one of them. A reply assembled is kept only if no transaction ended since before its read
// began, so a kept reply is never older than the last finished write. The memory is bounded
// (each reply counted whole, its shared texts too); the least recently used go first.
#include <array>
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

#include "gameserver/endpoints/ReplyText.h"

namespace nectar::gameserver {

class KeptReplies {
 public:
  enum class Kind { FullRecord, Leaderboard };

  explicit KeptReplies(std::size_t capacityBytes);

  // Taken before the read of a reply begins; Keep refuses the reply if a transaction ended since.
  std::uint64_t Generation() const;
  std::shared_ptr<const ReplyText> Find(Kind kind, std::string_view reader);
  // Keeps `reply`, which shows `reader` and the players of `readersList` (the reader's own list).
  void Keep(Kind kind, std::string_view reader, std::vector<std::string> readersList,
            std::shared_ptr<const ReplyText> reply, std::uint64_t generation);
  // Drops the replies a transaction that touched `fbIds` may have changed.
  void Drop(const std::vector<std::string>& fbIds);

  std::size_t bytes() const;

 private:
  struct Entry {
    std::string reader;
    std::vector<std::string> list;
    std::array<std::shared_ptr<const ReplyText>, 2> replies;  // by Kind
    std::size_t bytes = 0;
  };
  using Lru = std::list<Entry>;  // the most recently used first

  static std::size_t BytesOf(const Entry& entry);
  void Erase(Lru::iterator entry);
  void EraseReader(std::string_view reader);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::size_t bytes_ = 0;
  Lru lru_;
  // Keys are the entries' own readers.
  std::unordered_map<std::string_view, Lru::iterator> index_;
  // For each player, the readers whose kept lists name it.
  std::unordered_map<std::string, std::unordered_set<std::string_view>> listedBy_;
};

}  // namespace nectar::gameserver
