#pragma once
// The fast reading of a record-set reply with simdjson On-Demand. It reads only the shape the game
// server writes — an array of records whose keys and texts hold no escape, whose "score_data" is an
// object of whole numbers that fit 32 bits — and every other member with Boost.JSON's own parse of
// its text, so what it gives is exactly what the Boost.JSON reading gives. On anything else (a
// fault, an escape, a score of another kind, a number that is no whole number, a text after the
// array, ...) it gives up and the Boost.JSON reading decides, with its own failures and wording.
// Safe to call on any thread.
#include <cstddef>
#include <memory>
#include <optional>

#include "server/RecordSetReader.h"

namespace nectar {

// The bytes a reply's buffer must hold, readable, after the reply's end.
inline constexpr std::size_t kOnDemandPadding = 64;

// The largest reply read this way, with a parser kept between readings. The parser's index of a
// reply takes about 1.5 bytes a byte of reply, and written into fresh memory it costs more in page
// faults than the parse itself: a larger reply is left to the Boost.JSON reading, which needs none.
inline constexpr std::size_t kLargestUsualReply = 16u << 20;

// The records of `reply` (its `length` bytes, in a buffer of `capacity` >= length +
// kOnDemandPadding whose padding is zero), with their score tables' cells from `block` when it is
// set; nullopt when the reply is not plainly of the usual shape, or larger than kLargestUsualReply.
std::optional<RecordSet> ReadUsualRecordSet(const char* reply, std::size_t length, std::size_t capacity,
                                            const std::shared_ptr<ScoreBlock>& block);

}  // namespace nectar
