#include "gameserver/telemetry/ServerLog.h"

#include <unistd.h>

#include <cerrno>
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
  return "error";
}

}  // namespace

std::string UtcTimestamp(std::chrono::system_clock::time_point at) {
  const auto seconds = std::chrono::system_clock::to_time_t(at);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  return stamp;
}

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
  try {
    line = ServerLogLine(level, event, message, fields, std::chrono::system_clock::now());
  } catch (...) {
    return;
  }
  std::string_view rest = line;
  while (!rest.empty()) {
    const auto written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere to write to: the line is lost, the server goes on
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace nectar::gameserver
