/*
 * Formats log events as JSON lines and writes them to standard error. LogEvent stamps the current
 * time, has ServerLogLine build the complete line in memory, and then hands it to the system
 * without a stdio buffer. Timestamps reuse a per-thread text of the last second, so no lock is
 * needed there.
 */
#include "gameserver/telemetry/ServerLog.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "gameserver/endpoints/Replies.h"

namespace nectar::gameserver {
namespace {

std::string_view LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info:
      return "info";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  // Reached by a value outside the enum; it is reported as the gravest level.
  return "error";
}

}  // namespace

void AppendUtcTimestamp(std::string& out, std::chrono::system_clock::time_point at) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  // The date and the time of day change once a second, while a busy server stamps thousands of
  // lines a second: each thread keeps the text of the last second it stamped.
  thread_local std::int64_t keptSecond = -1;
  thread_local char kept[64];
  thread_local std::size_t keptLength = 0;
  // Rounds down, also before 1970, where plain division rounds toward zero: -1500 ms gives second
  // -2, which leaves 500 ms and not a negative remainder.
  const std::int64_t second = millis >= 0 ? millis / 1000 : millis / 1000 - (millis % 1000 != 0);
  if (second != keptSecond) {
    const auto seconds = static_cast<std::time_t>(second);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    const int length = std::snprintf(kept, sizeof kept, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900,
                                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    // snprintf returns the length the full text would have, which can exceed the buffer; the cap
    // keeps the later append within `kept`.
    keptLength = length > 0 ? std::min(static_cast<std::size_t>(length), sizeof kept - 1) : 0;
    keptSecond = second;
  }
  // Lies between 0 and 999 because the second was rounded down; 7 is written as ".007Z".
  const auto milli = static_cast<int>(millis - second * 1000);
  const char rest[] = {'.', static_cast<char>('0' + milli / 100), static_cast<char>('0' + milli / 10 % 10),
                       static_cast<char>('0' + milli % 10), 'Z'};
  out.append(kept, keptLength);
  out.append(rest, sizeof rest);
}

std::string UtcTimestamp(std::chrono::system_clock::time_point at) {
  std::string stamp;
  AppendUtcTimestamp(stamp, at);
  return stamp;
}

// Event, message, keys and text values are escaped, so a line feed inside them cannot split the
// line. The level comes from fixed names and numbers are written bare.
std::string ServerLogLine(LogLevel level, std::string_view event, std::string_view message,
                          std::initializer_list<LogField> fields, std::chrono::system_clock::time_point at) {
  std::string line = "{\"time\":\"" + UtcTimestamp(at) + "\",\"level\":\"";
  line += LevelName(level);
  line += "\",\"event\":";
  AppendJsonString(line, event);
  line += ",\"message\":";
  AppendJsonString(line, message);
  for (const auto& field : fields) {
    line += ',';
    AppendJsonString(line, field.key);
    line += ':';
    if (const auto* text = std::get_if<std::string_view>(&field.value))
      AppendJsonString(line, *text);
    else
      line += std::to_string(std::get<std::int64_t>(field.value));
  }
  line += "}\n";
  return line;
}

void LogEvent(LogLevel level, std::string_view event, std::string_view message,
              std::initializer_list<LogField> fields) noexcept {
  std::string line;
  // Building the line allocates and may throw; an exception leaving this noexcept function would
  // end the process.
  try {
    line = ServerLogLine(level, event, message, fields, std::chrono::system_clock::now());
  } catch (...) {
    return;
  }
  std::string_view rest = line;
  // Usually one round. After a short write the loop goes on with the remaining bytes.
  while (!rest.empty()) {
    const auto written = ::write(STDERR_FILENO, rest.data(), rest.size());
    // A signal interrupted the call before anything was written, so the same bytes are tried
    // again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere to write to: the line is lost, the server goes on
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace nectar::gameserver
