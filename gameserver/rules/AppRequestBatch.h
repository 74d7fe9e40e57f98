#pragma once
// The app requests of one write batch: every request the batch names is looked up (and locked)
// at once, each operation is ruled on against the request as the batch left it, and the requests
// that changed are written once at the end. The requests are kept in a vector sorted by id, and
// each operation knows its request's place from the look-up on: the operations are applied in
// the order Lock saw them, so none is searched for again (a node map cost more than the rules).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "gameserver/store/Records.h"
#include "gameserver/store/Store.h"

namespace nectar::gameserver {

class AppRequestBatch {
 public:
  // `ops` must outlive the batch: the ids are kept as views into them.
  AppRequestBatch(WriteTransaction& tx, std::int64_t now) : tx_(tx), now_(now) {}

  // Looks up every request the app-request operations of `ops` name, in id order.
  void Lock(std::span<const WriteOp> ops);
  // The app-request operations of the ops given to Lock, each once, in their order there.
  WriteResult Create(const AppRequestCreate& op);
  WriteResult Update(const AppRequestUpdate& op);
  // Inserts the new requests and updates the changed ones.
  void Flush();

 private:
  struct Slot {
    AppRequestRow row;
    bool exists = false;  // found by the look-up
    bool dirty = false;   // changed (or created) by this batch
  };
  // The slot of an id that Lock saw: `hint` when it holds the id, else searched for.
  std::size_t SlotOf(std::string_view reqId, std::size_t hint) const;
  // The slot of the next operation applied.
  Slot& NextSlot(std::string_view reqId);

  WriteTransaction& tx_;
  std::int64_t now_;
  std::vector<std::string_view> ids_;   // sorted, each once
  std::vector<Slot> slots_;             // one per id, in the same order
  std::vector<std::uint32_t> opSlots_;  // the slot of each app-request operation, in their order
  std::size_t applied_ = 0;             // the app-request operations applied so far
};

}  // namespace nectar::gameserver
