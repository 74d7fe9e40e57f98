#pragma once
// The transcript a person reads: steps, what each device logged, the toasts and the screen
// changes it showed, and how the expectations came out. Colours on a terminal, plain text
// otherwise; quiet keeps only the steps and the failures. On a terminal a status line on the
// error stream shows which step of how many is running.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Log.h"

namespace nectar::sim {

struct TranscriptOptions {
  bool colours = false;
  bool quiet = false;
  bool status = false;  // the status line on `status`
};

class Transcript {
 public:
  Transcript(std::FILE* out, std::FILE* status, TranscriptOptions options);
  ~Transcript();

  // Device names are padded to the longest one.
  void SetDevices(const std::vector<std::string>& names);

  void Heading(std::string_view text);  // the run's header lines (not when quiet)
  void Step(std::size_t number, std::size_t total, std::string_view text);
  void Note(std::string_view text);  // a remark on the current step (not when quiet)
  void DeviceLog(std::string_view device, const engine::LogLine& line);
  void DeviceEvent(std::string_view device, std::string_view text);
  void DeviceLines(std::string_view device, std::string_view title, const std::vector<std::string>& lines);
  void Held(std::string_view text);
  void Failed(std::string_view text);            // always shown
  void Summary(std::string_view text, bool ok);  // always shown

  // The status line: shown at most ten times a second.
  void Status(std::size_t number, std::size_t total, std::string_view text);
  void ClearStatus();

 private:
  std::string Paint(std::string_view text, const char* colour) const;
  std::string DevicePrefix(std::string_view device, std::string_view mark) const;
  void Print(const std::string& text);

  std::FILE* out_;
  std::FILE* status_;
  TranscriptOptions options_;
  std::vector<std::string> devices_;
  std::size_t width_ = 0;
  bool statusShown_ = false;
  std::chrono::steady_clock::time_point lastStatus_{};
};

}  // namespace nectar::sim
