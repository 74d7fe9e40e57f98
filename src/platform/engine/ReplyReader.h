#pragma once
// The engine's reply-reading thread: runs the readers of received replies (WebRequest::readReply)
// off the main thread, so that a large reply costs a frame only its delivery. Used by Http.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/engine/Http.h"

namespace nectar::engine {

// Runs a request's reader on this thread: `read` holds its result, or nothing when it threw.
void ReadNow(WebRequest& request);

class ReplyReader {
 public:
  ReplyReader() = default;
  // Drops what waits; waits for the reply being read.
  ~ReplyReader();
  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;

  // Queues a received request whose reader is to run; the thread starts with the first.
  void Read(RequestRef request);
  // The requests read since the last call, in the order they were queued, marked done.
  std::vector<RequestRef> TakeRead();
  // Ends the requests still waiting or being read as "Request aborted" and returns them.
  std::vector<RequestRef> CancelAll();
  std::size_t pending() const;

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<RequestRef> waiting_;
  RequestRef reading_;
  std::vector<std::pair<RequestRef, std::shared_ptr<void>>> read_;  // read, not yet delivered
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace nectar::engine
