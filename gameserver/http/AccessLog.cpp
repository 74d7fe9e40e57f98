/*
 * Formats a request's record as one JSON line and appends lines to a buffered file. Request
 * threads and a background flusher share the file under one mutex; the destructor stops the
 * flusher before it closes the file.
 */
#include "gameserver/http/AccessLog.h"

#include <stdexcept>

#include "gameserver/endpoints/Replies.h"
#include "gameserver/rules/DecimalDigits.h"
#include "gameserver/telemetry/ServerLog.h"

namespace nectar::gameserver {

// Built in place, one append after another: a line is written for every request.
std::string AccessLine(const AccessRecord& record, std::chrono::system_clock::time_point at) {
  // internalError is tested first because such replies carry status 200; otherwise 399 is "ok" and
  // 400 "refused".
  const char* outcome = record.internalError ? "error" : record.status < 400 ? "ok" : "refused";

  std::string line;
  line.reserve(192 + record.remote.size() + record.path.size() + record.caller.size());
  line += "{\"ts\":\"";
  AppendUtcTimestamp(line, at);
  line += "\",\"remote\":";
  AppendJsonString(line, record.remote);
  line += ",\"method\":";
  AppendJsonString(line, record.method);
  line += ",\"path\":";
  AppendJsonString(line, record.path);
  line += ",\"status\":";
  AppendDecimal(line, record.status);
  line += ",\"in\":";
  AppendDecimal(line, record.bytesIn);
  line += ",\"out\":";
  AppendDecimal(line, record.bytesOut);
  line += ",\"us\":";
  AppendDecimal(line, record.duration.count());
  line += ",\"caller\":";
  AppendJsonString(line, record.caller);
  line += ",\"outcome\":\"";
  line += outcome;
  line += "\"}";
  return line;
}

AccessLogFile::AccessLogFile(const std::string& path)
    : file_(path == "-" ? stdout : std::fopen(path.c_str(), "a")), owned_(path != "-") {
  if (!file_) throw std::runtime_error("cannot open the access log " + path);
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  // Started last, once the file is known to be open and buffered.
  flusher_ = std::thread([this] {
    // wait_for releases the mutex while it sleeps and holds it again during fflush.
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_; })) std::fflush(file_);
  });
}

AccessLogFile::~AccessLogFile() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  // The flusher must have ended before the file is closed; stdout is flushed but left open.
  flusher_.join();
  std::fflush(file_);
  if (owned_) std::fclose(file_);
}

void AccessLogFile::Append(std::string_view line) {
  // One lock covers both writes, so lines from different threads cannot mix.
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
}

}  // namespace nectar::gameserver
