#pragma once
// The access log: one JSON line per request with what an operator needs and nothing secret —
// no header values, no bodies, no query strings.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace nectar::gameserver {

struct AccessRecord {
  std::string_view remote;
  std::string_view method;
  std::string_view path;
  int status = 0;
  std::size_t bytesIn = 0;
  std::size_t bytesOut = 0;
  std::chrono::microseconds duration{0};
  std::string_view caller;  // the verified caller's id, "" when none
  bool internalError = false;
};

// {"ts":"2024-05-01T12:00:00.123Z","remote":"127.0.0.1","method":"POST","path":"/plumswirlv1/getplayerdata",
//  "status":200,"in":15,"out":120,"us":830,"caller":"101","outcome":"ok"}
std::string AccessLine(const AccessRecord& record, std::chrono::system_clock::time_point at);

class AccessLog {
 public:
  using Sink = std::function<void(std::string_view line)>;
  explicit AccessLog(Sink sink) : sink_(std::move(sink)) {}
  void Write(const AccessRecord& record) { sink_(AccessLine(record, std::chrono::system_clock::now())); }

 private:
  Sink sink_;
};

// A sink into a file (or stdout), buffered and flushed at least once a second.
class AccessLogFile {
 public:
  // "-" is stdout. Throws std::runtime_error when the file cannot be opened.
  explicit AccessLogFile(const std::string& path);
  ~AccessLogFile();
  AccessLogFile(const AccessLogFile&) = delete;
  AccessLogFile& operator=(const AccessLogFile&) = delete;
  void Append(std::string_view line);

 private:
  std::FILE* file_;
  bool owned_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread flusher_;
};

}  // namespace nectar::gameserver
