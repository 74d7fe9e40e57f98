#include "Transcript.h"

#include <algorithm>
#include <array>

namespace nectar::sim {

namespace {
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kDim = "\x1b[2m";
constexpr const char* kRed = "\x1b[31m";
constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kYellow = "\x1b[33m";
constexpr std::array<const char*, 5> kDeviceColours = {"\x1b[36m", "\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[33m"};
}  // namespace

Transcript::Transcript(std::FILE* out, std::FILE* status, TranscriptOptions options)
    : out_(out), status_(status), options_(options) {}

Transcript::~Transcript() { ClearStatus(); }

void Transcript::SetDevices(const std::vector<std::string>& names) {
  devices_ = names;
  width_ = 0;
  for (const auto& name : names) width_ = std::max(width_, name.size());
}

std::string Transcript::Paint(std::string_view text, const char* colour) const {
  if (!options_.colours) return std::string(text);
  return std::string(colour) + std::string(text) + "\x1b[0m";
}

std::string Transcript::DevicePrefix(std::string_view device, std::string_view mark) const {
  std::string name(device);
  name.resize(std::max(width_, name.size()), ' ');
  const auto it = std::find(devices_.begin(), devices_.end(), device);
  const char* colour = kDeviceColours[static_cast<std::size_t>(it - devices_.begin()) % kDeviceColours.size()];
  return "    " + Paint(name, colour) + " " + std::string(mark) + " ";
}

void Transcript::Print(const std::string& text) {
  ClearStatus();
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fputc('\n', out_);
}

void Transcript::Record(StoryEvent::Kind kind, std::string_view device, std::string_view text,
                        std::vector<std::string> lines, ServerCall call) {
  if (!options_.record) return;
  events_.push_back({kind, step_, std::string(device), std::string(text), std::move(lines), std::move(call)});
}

void Transcript::Heading(std::string_view text) {
  if (Shows(Verbosity::Normal)) Print(std::string(text));
}

void Transcript::Step(std::size_t number, std::size_t total, std::string_view text) {
  step_ = number;
  Record(StoryEvent::Kind::Step, "", text);
  Print(Paint("[" + std::to_string(number) + "/" + std::to_string(total) + "] ", kDim) + Paint(text, kBold));
}

void Transcript::Note(std::string_view text) {
  Record(StoryEvent::Kind::Note, "", text);
  Print("    " + Paint(text, kDim));
}

void Transcript::DeviceLog(std::string_view device, const engine::LogLine& line) {
  if (!Shows(Verbosity::Verbose)) return;
  std::string text = options_.colours ? engine::RenderAnsi(line.text) : line.text;
  if (line.level == engine::LogLevel::Error) text = Paint("[error] ", kRed) + text;
  if (line.level == engine::LogLevel::Warning) text = Paint("[warning] ", kYellow) + text;
  const std::string prefix = DevicePrefix(device, "|");
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    out += (start == 0 ? prefix : prefix + "  ") + text.substr(start, end == std::string::npos ? end : end - start);
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  Print(out);
}

void Transcript::DeviceEvent(std::string_view device, std::string_view text) {
  Record(StoryEvent::Kind::DeviceEvent, device, text);
  if (Shows(Verbosity::Normal)) Print(DevicePrefix(device, "*") + Paint(text, kYellow));
}

void Transcript::ScreenChanges(std::string_view device, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  Record(StoryEvent::Kind::Screen, device, "screen:", lines);
  if (!Shows(Verbosity::Normal)) return;
  std::string out = DevicePrefix(device, "*") + Paint("screen:", kYellow);
  const std::string indent(4 + width_ + 5, ' ');
  for (const auto& line : lines) {
    const char* colour = line.starts_with("+") ? kGreen : line.starts_with("-") ? kRed : kDim;
    out += "\n" + indent + Paint(line, colour);
  }
  Print(out);
}

std::string Transcript::CallText(const ServerCall& call) {
  char time[32];
  std::snprintf(time, sizeof time, " (%.1f ms)", call.milliseconds);
  if (call.status == 0)
    return call.endpoint + ": no reply, " + (call.error.empty() ? "no error given" : call.error) + time;
  return call.endpoint + " " + std::to_string(call.status) + time;
}

void Transcript::Call(std::string_view device, const ServerCall& call) {
  Record(StoryEvent::Kind::Call, device, CallText(call), {}, call);
  if (!Shows(Verbosity::Normal)) return;
  const bool failed = call.status == 0 || call.status >= 400;
  Print(DevicePrefix(device, ">") + Paint(CallText(call), failed ? kRed : kDim));
}

void Transcript::Held() {
  Record(StoryEvent::Kind::Held, "", "ok");
  if (Shows(Verbosity::Normal)) Print("    " + Paint("ok", kGreen));
}

void Transcript::Failed(std::string_view text) {
  Record(StoryEvent::Kind::Failed, "", text);
  Print("    " + Paint("FAILED", kRed) + " " + std::string(text));
}

void Transcript::Summary(std::string_view text, bool ok) { Print(Paint(text, ok ? kGreen : kRed)); }

void Transcript::Status(std::size_t number, std::size_t total, std::string_view text) {
  if (!options_.status) return;
  const auto now = std::chrono::steady_clock::now();
  if (statusShown_ && now - lastStatus_ < std::chrono::milliseconds(100)) return;
  lastStatus_ = now;
  std::fflush(out_);
  std::fprintf(status_, "\r\x1b[Kstep %zu of %zu: %.*s", number, total, static_cast<int>(text.size()), text.data());
  std::fflush(status_);
  statusShown_ = true;
}

void Transcript::ClearStatus() {
  if (!statusShown_) return;
  std::fputs("\r\x1b[K", status_);
  std::fflush(status_);
  statusShown_ = false;
}

}  // namespace nectar::sim
