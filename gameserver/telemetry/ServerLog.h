#pragma once
// The server's own lines (start, stop, failures): one JSON object per line on standard error,
//   {"time":"2026-05-01T12:00:00.123Z","level":"error","event":"store.write_failed",
//    "message":"a write failed: disk I/O error","reason":"disk I/O error"}
// "message" is the line for a human; the other members after "event" are its fields, for
// machines. The access log is separate (AccessLog.h).
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace nectar::gameserver {

enum class LogLevel { Info, Warning, Error };

struct LogField {
  std::string_view key;
  std::variant<std::string_view, std::int64_t> value;
  LogField(std::string_view k, std::string_view v) : key(k), value(v) {}
  LogField(std::string_view k, const std::string& v) : key(k), value(std::string_view(v)) {}
  LogField(std::string_view k, const char* v) : key(k), value(std::string_view(v)) {}
  template <typename Integer>
  requires std::is_integral_v<Integer> LogField(std::string_view k, Integer v)
      : key(k), value(static_cast<std::int64_t>(v)) {}
};

// "2026-05-01T12:00:00.123Z"
std::string UtcTimestamp(std::chrono::system_clock::time_point at);
// The same text, appended to `out`.
void AppendUtcTimestamp(std::string& out, std::chrono::system_clock::time_point at);

std::string ServerLogLine(LogLevel level, std::string_view event, std::string_view message,
                          std::initializer_list<LogField> fields, std::chrono::system_clock::time_point at);

// Writes one line to standard error in a single write, so lines of several threads never mix.
// A line that cannot be built (no memory) or written is dropped.
void LogEvent(LogLevel level, std::string_view event, std::string_view message,
              std::initializer_list<LogField> fields = {}) noexcept;

}  // namespace nectar::gameserver
