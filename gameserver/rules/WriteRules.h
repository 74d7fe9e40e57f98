#pragma once
// Applies a batch of write operations inside one store transaction: locks every row the batch
// touches (players first, then app requests, each in id order, so concurrent batches never
// deadlock), applies each operation on its own in order, and writes back only what changed.
#include <cstdint>
#include <span>
#include <vector>

#include "gameserver/store/Records.h"
#include "gameserver/store/Store.h"

namespace nectar::gameserver {

std::vector<WriteResult> ApplyWrites(WriteTransaction& tx, std::span<const WriteOp> ops, std::int64_t now);

}  // namespace nectar::gameserver
