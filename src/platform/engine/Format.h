#pragma once
// Text formatting as the platform did it: bools print "True"/"False", numbers in plain decimal.
#include <concepts>
#include <string>
#include <string_view>

namespace nectar::engine {

inline std::string ToText(bool value) { return value ? "True" : "False"; }
inline std::string ToText(std::string_view value) { return std::string(value); }
inline std::string ToText(const char* value) { return value ? std::string(value) : std::string(); }
inline std::string ToText(const std::string& value) { return value; }
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) std::string ToText(T value) { return std::to_string(value); }
inline std::string ToText(char value) { return std::string(1, value); }

// Concatenates the text forms of every argument: Str("Level ", 3, " : ", true) == "Level 3 : True".
template <typename... Parts>
std::string Str(const Parts&... parts) {
  std::string out;
  (out.append(ToText(parts)), ...);
  return out;
}

}  // namespace nectar::engine
