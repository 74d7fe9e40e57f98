#pragma once
// Decimal integers read and written in place. Up to eight digits are read at once: the level texts
// hold hundreds of values of several digits each, and a push reads every one of them twice (the
// body's and the stored text's).
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace nectar::gameserver {

struct ShortDigits {
  int count = 0;            // the digits '0'-'9' the text starts with, at most 8
  std::uint32_t value = 0;  // their value
};

// The digits at `at`, from which at least 8 bytes can be read.
inline ShortDigits LeadingDigits(const char* at) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t chunk;
    std::memcpy(&chunk, at, 8);
    // A byte is a digit when its high half is 3 and stays 3 with 6 added (0x30-0x39). A carry out
    // of a byte only comes from a byte of 0xFA or more, itself no digit, and only reaches the
    // bytes after it; so does a borrow of the subtraction below.
    const std::uint64_t notDigit = ((chunk & 0xF0F0F0F0F0F0F0F0) ^ 0x3030303030303030) |
                                   (((chunk + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) ^ 0x3030303030303030);
    const int count = notDigit ? std::countr_zero(notDigit) / 8 : 8;
    if (count == 0) return {};
    // The digits moved up into the top bytes, zeros below them: eight digits, the first in the
    // lowest byte, combined in pairs, fours and eights.
    std::uint64_t t = (chunk - 0x3030303030303030) << (8 * (8 - count));
    t = t * 10 + (t >> 8);
    t = (((t & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
         (((t >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
        32;
    return {count, static_cast<std::uint32_t>(t)};
  } else {
    ShortDigits digits;
    for (; digits.count < 8 && static_cast<unsigned char>(at[digits.count] - '0') <= 9; ++digits.count)
      digits.value = digits.value * 10 + static_cast<std::uint32_t>(at[digits.count] - '0');
    return digits;
  }
}

// The digits of `value` in decimal.
inline std::size_t DecimalLength(std::uint32_t value) {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// `value` in decimal, appended to `out` without a temporary string.
template <class Integer>
void AppendDecimal(std::string& out, Integer value) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace nectar::gameserver
