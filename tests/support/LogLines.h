#pragma once
// Looking up captured log lines by their text, with the frame and level they were written in.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Log.h"

namespace nectar::test {

// A copy of the first line equal to `text` (copies stay valid while more lines arrive); none
// when there is no such line.
inline std::optional<engine::LogLine> FindLine(const engine::CaptureSink& log, std::string_view text) {
  for (const auto& line : log.lines)
    if (line.text == text) return line;
  return std::nullopt;
}

// Every line that starts with `prefix`, in order.
inline std::vector<engine::LogLine> LinesStartingWith(const engine::CaptureSink& log, std::string_view prefix) {
  std::vector<engine::LogLine> out;
  for (const auto& line : log.lines)
    if (std::string_view(line.text).starts_with(prefix)) out.push_back(line);
  return out;
}

// Whether any line contains `part` anywhere.
inline bool AnyLineContains(const engine::CaptureSink& log, std::string_view part) {
  for (const auto& line : log.lines)
    if (line.text.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace nectar::test
