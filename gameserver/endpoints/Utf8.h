#pragma once
// UTF-8 validation of request bodies (RFC 3629: no overlong forms, no surrogates, at most U+10FFFF).
#include <cstddef>
#include <string_view>

namespace nectar::gameserver {

bool IsValidUtf8(std::string_view text);
// The length of the valid UTF-8 sequence at the start of `text` (1 for ASCII); 0 when the first
// bytes are no valid sequence (or `text` is empty).
std::size_t Utf8SequenceLength(std::string_view text);

}  // namespace nectar::gameserver
