#pragma once
// Applies a batch of write operations inside one store transaction: locks every row the batch
// touches (players first, then app requests, each in id order, so concurrent batches never
// deadlock), applies each operation on its own in order, and writes back only what changed.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gameserver/store/Records.h"
#include "gameserver/store/Store.h"

namespace nectar::gameserver {

// Merges `w`'s scores and stars into `stored`, the player's row as last read, ahead of the
// writer (w.preparedScores, w.preparedStars, which hold `stored` for the texts merged against):
// the writer then only checks that each stored text is still the one merged against, and merges
// again when it is not. True when `w` changes nothing in `stored`. Throws std::runtime_error when
// a stored text is damaged.
bool PrepareWrite(PlayerWrite& w, const std::shared_ptr<const PlayerRow>& stored);

// Sets the indexes of the row's scores and stars (where their texts are in canonical form), so
// the merges against the row read from the file need not read its texts again.
void IndexLevelTexts(PlayerRow& row);

std::vector<WriteResult> ApplyWrites(WriteTransaction& tx, std::span<const WriteOp> ops, std::int64_t now);

}  // namespace nectar::gameserver
