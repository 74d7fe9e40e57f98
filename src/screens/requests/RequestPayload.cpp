/*
 * Reads a count out of a request's payload, whatever JSON form the number has, and writes a raised
 * count back as payload text, keeping to the signed 32-bit range both ways.
 */
#include "screens/requests/RequestPayload.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace nectar {

namespace {
constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
constexpr auto kMax = std::numeric_limits<std::int32_t>::max();

std::optional<std::int32_t> FromText(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, value);
  // Parsing stops at the first character that is no digit, so "12a" is refused because the end was
  // not reached; " 12" and "+12" fail at once.
  if (ec != std::errc() || stop != end) return std::nullopt;
  return value;
}
}  // namespace

std::optional<std::int32_t> WholeNumber(const boost::json::object& payload, std::string_view key) {
  const boost::json::value* value = payload.if_contains(key);
  if (!value) return std::nullopt;
  if (const auto* n = value->if_int64()) {
    if (*n < kMin || *n > kMax) return std::nullopt;
    return static_cast<std::int32_t>(*n);
  }
  if (const auto* n = value->if_uint64()) {
    if (*n > static_cast<std::uint64_t>(kMax)) return std::nullopt;
    return static_cast<std::int32_t>(*n);
  }
  if (const auto* d = value->if_double()) {
    // The range is checked before the cast, which is undefined for a double that does not fit. 3.0
    // passes as 3, while 3.5 is refused.
    if (!std::isfinite(*d) || std::trunc(*d) != *d || *d < kMin || *d > kMax) return std::nullopt;
    return static_cast<std::int32_t>(*d);
  }
  if (const auto* s = value->if_string()) return FromText(std::string_view(s->data(), s->size()));
  return std::nullopt;
}

std::int32_t Raised(std::int32_t count, std::int32_t by) {
  // The sum is made in 64 bits, where it cannot overflow, and then clamped: 2147483640 raised by
  // 10 gives 2147483647.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{count} + by, kMin, kMax));
}

std::string MemberName(std::string_view itemName) {
  std::string name(itemName);
  // Only A to Z are changed, so the result does not depend on the locale: "Life" becomes "life".
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return name;
}

std::string CountPayload(std::string_view itemName, std::int32_t count) {
  return "{\"" + MemberName(itemName) + "\":" + std::to_string(count) + "}";
}

}  // namespace nectar
