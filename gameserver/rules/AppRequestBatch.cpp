/*
 * Applies a batch's app-request operations to rows held in memory. Lock must run once, first: it
 * loads the rows and notes each operation's slot. Create and Update then take those slots in turn
 * through NextSlot and let the rules decide, and Flush writes the dirty rows.
 */
#include "gameserver/rules/AppRequestBatch.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "gameserver/rules/AppRequestRules.h"

namespace nectar::gameserver {

void AppRequestBatch::Lock(std::span<const WriteOp> ops) {
  // Each operation's id with its place among the app-request operations, sorted by id.
  std::vector<std::pair<std::string_view, std::uint32_t>> named;
  for (const auto& op : ops) {
    const auto place = static_cast<std::uint32_t>(named.size());
    if (const auto* create = std::get_if<AppRequestCreate>(&op))
      named.emplace_back(create->reqId, place);
    else if (const auto* update = std::get_if<AppRequestUpdate>(&op))
      named.emplace_back(update->reqId, place);
  }
  if (named.empty()) return;
  // Equal ids become neighbours, so ids_ gets each once. Operations on b, a, b sort to (a,1),
  // (b,0), (b,2), giving ids_ a, b and opSlots_ 1, 0, 1.
  std::sort(named.begin(), named.end());
  opSlots_.resize(named.size());
  for (const auto& [id, place] : named) {
    if (ids_.empty() || ids_.back() != id) ids_.push_back(id);
    opSlots_[place] = static_cast<std::uint32_t>(ids_.size() - 1);
  }
  slots_.resize(ids_.size());
  // The store answers in the order asked as a rule; the next slot is tried first.
  std::size_t next = 0;
  for (auto& row : tx_.LockAppRequests(std::vector<std::string>(ids_.begin(), ids_.end()))) {
    const auto found = SlotOf(row.reqId, next);
    slots_[found].row = std::move(row);
    slots_[found].exists = true;
    next = found + 1;
  }
}

std::size_t AppRequestBatch::SlotOf(std::string_view reqId, std::size_t hint) const {
  // The hint is only a guess: a wrong or out-of-range one falls back to the binary search.
  if (hint < ids_.size() && ids_[hint] == reqId) return hint;
  const auto found = std::lower_bound(ids_.begin(), ids_.end(), reqId);
  // A store that answered with an id it was not asked for is broken; the batch fails.
  if (found == ids_.end() || *found != reqId) throw std::logic_error("an app request the batch did not look up");
  return static_cast<std::size_t>(found - ids_.begin());
}

AppRequestBatch::Slot& AppRequestBatch::NextSlot(std::string_view reqId) {
  const std::size_t hint = applied_ < opSlots_.size() ? opSlots_[applied_] : ids_.size();
  ++applied_;
  return slots_[SlotOf(reqId, hint)];
}

WriteResult AppRequestBatch::Create(const AppRequestCreate& op) {
  auto& slot = NextSlot(op.reqId);
  // Dirty without exists is a request created earlier in this batch, which later operations must
  // see as recorded.
  const bool known = slot.exists || slot.dirty;
  AppRequestRow row;
  auto result = DecideCreate(known ? &slot.row : nullptr, op, row);
  if (result.outcome == WriteOutcome::Applied) {
    row.createdAt = row.updatedAt = now_;
    // `exists` stays false, so Flush inserts the row even if later operations update it.
    slot.row = std::move(row);
    slot.dirty = true;
  }
  return result;
}

WriteResult AppRequestBatch::Update(const AppRequestUpdate& op) {
  auto& slot = NextSlot(op.reqId);
  const bool known = slot.exists || slot.dirty;
  // An applied update has already changed slot.row in place, leaving only the time and the dirty
  // mark to set.
  auto result = DecideUpdate(known ? &slot.row : nullptr, op);
  if (result.outcome == WriteOutcome::Applied) {
    slot.row.updatedAt = now_;
    slot.dirty = true;
  }
  return result;
}

void AppRequestBatch::Flush() {
  std::vector<const AppRequestRow*> inserts, updates;
  // A request changed several times is written once, in its final state; untouched or refused ones
  // are not written.
  for (const auto& slot : slots_)
    if (slot.dirty) (slot.exists ? updates : inserts).push_back(&slot.row);
  if (!inserts.empty()) tx_.InsertAppRequests(inserts);
  if (!updates.empty()) tx_.UpdateAppRequests(updates);
}

}  // namespace nectar::gameserver
