#pragma once
// Large text buffers kept for reuse, process-wide. A 5 MB reply's reading writes its buffer and log
// lines into memory that, freshly taken from the allocator, is not yet resident: on a phone or a VM
// each first-touched page costs a page fault, about 2.5 µs, so a 5.5 MB line costs 3 – 5 ms before a
// byte of it is useful. The log hands its large lines here once every sink has seen them, and the
// readings take their buffers from here, so those pages are written again rather than faulted in.
// Safe from any thread.
#include <cstddef>
#include <string>

namespace nectar::engine {

// Buffers smaller than this are the allocator's business; larger than kLargestSpare are not kept.
inline constexpr std::size_t kSmallestSpare = 1u << 20;
inline constexpr std::size_t kLargestSpare = 16u << 20;  // beyond a heavy player's replies (5.5 MB)
// At most this many are kept: what a leaderboard's reading takes (its buffer, its score tables'
// block, its two log lines) and two more.
inline constexpr std::size_t kMostSpares = 6;

// An empty text with room for `capacity` bytes: a kept buffer when one is large enough (the
// smallest such), else a new reservation.
std::string TakeSpareText(std::size_t capacity);
// Keeps `text`'s memory when it is within the spare sizes; when kMostSpares are kept already, the
// smallest of them all goes. `text` is left empty.
void GiveSpareText(std::string& text);
// How many buffers are kept now.
std::size_t SpareTextCount();

}  // namespace nectar::engine
