#include "gameserver/endpoints/JsonValues.h"

#include <limits>

#include <boost/json/parse.hpp>

namespace nectar::gameserver {

std::optional<std::int32_t> WholeNumber(const boost::json::value& value) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (value.is_int64()) {
    const auto v = value.get_int64();
    if (v < 0 || v > kMax) return std::nullopt;
    return static_cast<std::int32_t>(v);
  }
  if (!value.is_string()) return std::nullopt;  // doubles, bools, and uint64 (above the range)
  const auto& s = value.get_string();
  if (s.empty()) return std::nullopt;
  // Judged by its value, not its length: leading zeros are taken, as the per-level texts take them.
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > kMax) return std::nullopt;
  }
  return static_cast<std::int32_t>(v);
}

std::optional<boost::json::object> ParseObject(std::string_view text, boost::json::storage_ptr storage) {
  boost::system::error_code ec;
  auto value = boost::json::parse(text, ec, std::move(storage));
  if (ec || !value.is_object()) return std::nullopt;
  return std::move(value.get_object());
}

}  // namespace nectar::gameserver
