#pragma once
// The players' rows as last committed, kept in memory by the SQLite store's single writer: it
// keeps every row it read or wrote in a transaction once that transaction committed, and it is
// the only one that changes the file, so a kept row is the file's row whenever no transaction is
// being committed. Other threads read them to merge a write ahead of the writer (a row they find
// may be older than a commit being made, which the writer's own check then catches). A row keeps
// the indexes of its level texts where a merge or the writer's read made them, counted in its
// memory. The rows' memory is bounded; the least recently used go first.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "gameserver/store/Records.h"
#include "gameserver/store/BoundedLru.h"

namespace nectar::gameserver {

class CommittedRows {
 public:
  explicit CommittedRows(std::size_t capacityBytes);

  std::shared_ptr<const PlayerRow> Find(std::string_view fbId);
  // The rows of a committed transaction (by the writer only).
  void Keep(std::vector<std::shared_ptr<const PlayerRow>> rows);
  // Forgets every row: what is kept may no longer be what the file holds.
  void Clear();

  std::size_t bytes() const;

 private:
  mutable std::mutex mutex_;
  BoundedLru<PlayerRow> rows_;
};

}  // namespace nectar::gameserver
