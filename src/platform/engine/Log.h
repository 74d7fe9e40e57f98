#pragma once
// The engine log: lines with a level and an optional context object, handed to every sink.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nectar::engine {

enum class LogLevel { Log, Warning, Error };

std::string_view ToText(LogLevel level);

struct LogLine {
  LogLevel level = LogLevel::Log;
  std::string text;         // exactly as produced, colour tags and line breaks included
  std::string contextName;  // name of the context object, empty when none
  std::uint64_t frame = 0;  // frame in which the line was written
  double time = 0;          // engine clock when the line was written
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(const LogLine& line) = 0;
};

// Writes lines to a stream, turning "<color=...>" tags into ANSI colours when `ansi` is set,
// keeping the text as produced otherwise.
class StreamSink final : public LogSink {
 public:
  StreamSink(std::FILE* out, bool ansi, std::string prefix = {});
  void Write(const LogLine& line) override;

 private:
  std::FILE* out_;
  bool ansi_;
  std::string prefix_;
};

// Keeps every line; what tests and the sim read.
class CaptureSink final : public LogSink {
 public:
  void Write(const LogLine& line) override { lines.push_back(line); }
  bool Contains(std::string_view text) const;      // a line equal to text
  std::size_t Count(std::string_view text) const;  // lines equal to text
  std::vector<std::string> Texts() const;
  std::vector<LogLine> lines;
};

// Renders the engine's rich-text colour tags as ANSI escape sequences.
std::string RenderAnsi(std::string_view text);

class Log {
 public:
  // Console sinks obey the output switch; listeners (capture, files) always get every line.
  void AddConsoleSink(std::shared_ptr<LogSink> sink);
  void AddListener(std::shared_ptr<LogSink> sink);
  void SetOutputEnabled(bool enabled) { outputEnabled_ = enabled; }
  bool outputEnabled() const { return outputEnabled_; }

  void Write(LogLevel level, std::string text, std::string_view contextName = {});
  void Info(std::string text, std::string_view contextName = {}) { Write(LogLevel::Log, std::move(text), contextName); }
  void Warning(std::string text, std::string_view contextName = {}) {
    Write(LogLevel::Warning, std::move(text), contextName);
  }
  void Error(std::string text, std::string_view contextName = {}) {
    Write(LogLevel::Error, std::move(text), contextName);
  }

  // Stamp source: the App sets these every frame.
  void SetStamp(std::uint64_t frame, double time) {
    frame_ = frame;
    time_ = time;
  }

 private:
  std::vector<std::shared_ptr<LogSink>> console_;
  std::vector<std::shared_ptr<LogSink>> listeners_;
  bool outputEnabled_ = true;
  std::uint64_t frame_ = 0;
  double time_ = 0;
};

}  // namespace nectar::engine
