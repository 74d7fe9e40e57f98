#pragma once
// The bytes a JSON string holds as they are, on the way in and out: ASCII that is not a control
// character, a quote or a backslash (no escape to read or write, no multi-byte sequence to check).
#include <array>
#include <cstddef>

namespace nectar::gameserver {

inline constexpr std::array<bool, 256> kPlainJsonBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

}  // namespace nectar::gameserver
