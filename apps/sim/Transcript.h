#pragma once
// The transcript a person reads: the steps and their notes, the toasts and the screen changes
// each device showed, one line per game-server call, and how the expectations came out. The
// game's own log lines only when verbose; quiet keeps the steps, the notes and the failures.
// Colours on a terminal, plain text otherwise. On a terminal a status line on the error stream
// shows which step of how many is running.
//
// When recording, every event but the game's log lines is also kept (whatever the verbosity),
// for the run's report.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Log.h"

namespace nectar::sim {

enum class Verbosity { Quiet, Normal, Verbose };

struct TranscriptOptions {
  bool colours = false;
  Verbosity verbosity = Verbosity::Normal;
  bool status = false;  // the status line on `status`
  bool record = false;  // keep the events (events())
};

// One request a device made and its reply: the endpoint (the address after the server's base,
// without the query), the HTTP status (0 when no reply came, with `error` saying why) and the
// wall-clock time the exchange took.
struct ServerCall {
  std::string endpoint;
  long status = 0;
  std::string error;
  double milliseconds = 0;
};

// What the transcript told, as data.
struct StoryEvent {
  enum class Kind { Step, Note, DeviceEvent, Screen, Call, Held, Failed };
  Kind kind = Kind::Step;
  std::size_t step = 0;  // the step it belongs to (0: before the first)
  std::string device;    // none for steps, notes and expectations
  std::string text;
  std::vector<std::string> lines;  // a screen change's "+ ..." and "- ..." lines
  ServerCall call;                 // for calls
};

class Transcript {
 public:
  Transcript(std::FILE* out, std::FILE* status, TranscriptOptions options);
  ~Transcript();

  // Device names are padded to the longest one.
  void SetDevices(const std::vector<std::string>& names);

  void Heading(std::string_view text);  // the run's header lines (not when quiet)
  void Step(std::size_t number, std::size_t total, std::string_view text);
  void Note(std::string_view text);                                      // a remark on the current step
  void DeviceLog(std::string_view device, const engine::LogLine& line);  // only when verbose
  void DeviceEvent(std::string_view device, std::string_view text);      // a toast, say
  void ScreenChanges(std::string_view device, const std::vector<std::string>& lines);
  void Call(std::string_view device, const ServerCall& call);
  void Held();                                   // the current step's expectation held
  void Failed(std::string_view text);            // always shown
  void Summary(std::string_view text, bool ok);  // always shown

  const std::vector<StoryEvent>& events() const { return events_; }

  // "getplayeralldata 200 (1.4 ms)", "getplayeralldata: no reply, Cannot connect (0.2 ms)".
  static std::string CallText(const ServerCall& call);

  // The status line: shown at most ten times a second.
  void Status(std::size_t number, std::size_t total, std::string_view text);
  void ClearStatus();

 private:
  std::string Paint(std::string_view text, const char* colour) const;
  std::string DevicePrefix(std::string_view device, std::string_view mark) const;
  void Print(const std::string& text);
  bool Shows(Verbosity least) const { return options_.verbosity >= least; }
  void Record(StoryEvent::Kind kind, std::string_view device, std::string_view text,
              std::vector<std::string> lines = {}, ServerCall call = {});

  std::FILE* out_;
  std::FILE* status_;
  TranscriptOptions options_;
  std::vector<std::string> devices_;
  std::size_t width_ = 0;
  std::size_t step_ = 0;
  std::vector<StoryEvent> events_;
  bool statusShown_ = false;
  std::chrono::steady_clock::time_point lastStatus_{};
};

}  // namespace nectar::sim
