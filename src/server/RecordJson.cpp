/*
 * Reads JSON values loosely, as text, object or integer, and writes strings with a shortcut for
 * plain ones. The helpers share no state and report unusable input through their results.
 */
#include "server/RecordJson.h"

#include <charconv>

namespace nectar {

namespace json = boost::json;

std::string TextOf(const json::value& value) {
  if (value.is_string()) return std::string(value.get_string());
  return json::serialize(value);
}

bool MakeObject(json::value& value) {
  if (value.is_object()) return true;
  if (!value.is_string()) return false;
  boost::system::error_code ec;
  // Parsed into the value's own storage, so the assignment below can take the tree over instead of
  // copying it.
  json::value parsed = json::parse(value.get_string(), ec, value.storage());
  if (ec || !parsed.is_object()) return false;
  value = std::move(parsed);
  return true;
}

std::optional<std::int32_t> DecimalOf(const json::value& value) {
  if (value.is_int64()) {
    auto v = value.get_int64();
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(v);
  }
  if (value.is_uint64()) {
    auto v = value.get_uint64();
    if (v > static_cast<std::uint64_t>(INT32_MAX)) return std::nullopt;
    return static_cast<std::int32_t>(v);
  }
  // Doubles end here too, even 3.0.
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_string();
  std::int32_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be used: "12a" and " 5" fail, while "007" gives 7.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return out;
}

// Copied when it needs no escape, else through the serializer.
void AppendJsonString(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
      // Nothing has been appended yet, so the serializer writes the whole text, quotes included.
      out += json::serialize(json::string_view(text.data(), text.size()));
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

const json::value* Member(const json::object& object, std::string_view name) { return object.if_contains(name); }

}  // namespace nectar
