/*
 * Stamps each line with the frame and time last set, then hands it to the sinks within the same
 * call. Listeners come first and console sinks follow only while output is enabled. StreamSink
 * prints a prefix, a level tag and the text, passed through RenderAnsi when colours are on, while
 * CaptureSink's queries compare the text as it was produced.
 */
#include "platform/engine/Log.h"

#include "platform/engine/SpareText.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace nectar::engine {

std::string_view ToText(LogLevel level) {
  switch (level) {
    case LogLevel::Log:
      return "log";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  // Reached only by a value outside the enumerators.
  return "log";
}

namespace {

std::string_view AnsiFor(std::string_view colour) {
  if (colour == "green") return "\x1b[32m";
  if (colour == "yellow") return "\x1b[33m";
  if (colour == "red") return "\x1b[31m";
  if (colour == "pink" || colour == "magenta") return "\x1b[35m";
  if (colour == "blue") return "\x1b[34m";
  if (colour == "cyan") return "\x1b[36m";
  if (colour == "white") return "\x1b[37m";
  // An unlisted colour name selects the terminal's default foreground; its tag is still consumed
  // and counted as open.
  return "\x1b[39m";
}

}  // namespace

// Copies the text while replacing tags, so "<color=red>hi</color>" becomes the red sequence, "hi"
// and a reset. An opening tag without a '>' stays as plain text.
std::string RenderAnsi(std::string_view text) {
  constexpr std::string_view open = "<color=";
  constexpr std::string_view close = "</color>";
  std::string out;
  out.reserve(text.size() + 16);
  int depth = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, open.size(), open) == 0) {
      auto end = text.find('>', i + open.size());
      if (end != std::string_view::npos) {
        out += AnsiFor(text.substr(i + open.size(), end - i - open.size()));
        ++depth;
        i = end + 1;
        continue;
      }
    }
    // A closing tag counts only while a colour is open; a stray one is copied literally.
    if (depth > 0 && text.compare(i, close.size(), close) == 0) {
      out += "\x1b[0m";
      --depth;
      i += close.size();
      continue;
    }
    out += text[i++];
  }
  // Without this reset, an unclosed tag would colour whatever the terminal prints next.
  if (depth > 0) out += "\x1b[0m";
  return out;
}

StreamSink::StreamSink(std::FILE* out, bool ansi, std::string prefix)
    : out_(out), ansi_(ansi), prefix_(std::move(prefix)) {}

void StreamSink::Write(const LogLine& line) {
  std::string text = ansi_ ? RenderAnsi(line.text) : line.text;
  const char* tag = line.level == LogLevel::Error ? "[error] " : line.level == LogLevel::Warning ? "[warning] " : "";
  std::fprintf(out_, "%s%s%s\n", prefix_.c_str(), tag, text.c_str());
}

bool CaptureSink::Contains(std::string_view text) const { return Count(text) > 0; }

std::size_t CaptureSink::Count(std::string_view text) const {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const LogLine& l) { return l.text == text; }));
}

std::vector<std::string> CaptureSink::Texts() const {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

void Log::AddConsoleSink(std::shared_ptr<LogSink> sink) { console_.push_back(std::move(sink)); }
void Log::AddListener(std::shared_ptr<LogSink> sink) { listeners_.push_back(std::move(sink)); }

void Log::Write(LogLevel level, std::string text, std::string_view contextName) {
  LogLine line{level, std::move(text), std::string(contextName), frame_, time_};
  // Sinks get a reference to a local line whose text may be given away below, so one that keeps
  // the line must copy it.
  for (auto& sink : listeners_) sink->Write(line);
  if (outputEnabled_)
    for (auto& sink : console_) sink->Write(line);
  // A long line's memory is written again by the next long reading rather than faulted in afresh.
  if (line.text.capacity() >= kSmallestSpare) GiveSpareText(line.text);
}

}  // namespace nectar::engine
