#pragma once
// The engine's reply-reading thread: runs the readers of received replies (WebRequest::readReply)
// off the main thread, so that a large reply costs a frame only its delivery, and feeds the stream
// readers (WebRequest::readStream) the body as it arrives. Used by Http; every call but the
// thread's own comes from the main thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/engine/Http.h"

namespace nectar::engine {

// Runs a request's reader on this thread: `read` holds its result, or nothing when it threw. A
// stream reader is fed the whole body first.
void ReadNow(WebRequest& request);

class ReplyReader {
 public:
  ReplyReader() = default;
  // Drops what waits; waits for the reply being read.
  ~ReplyReader();
  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;

  // Queues the next piece of the body of a request with a stream reader, still in the transport,
  // and before the first the body's announced length (0: none). A piece that lies in the request's
  // `text`, reserved for the announced length, is read where it lies; any other is copied.
  void Feed(const RequestRef& request, std::string_view part, std::size_t announced = 0);
  // Queues a received request whose reader is to run (after the pieces queued for it, and the
  // rest of its body when the transport fed none or part of it); the thread starts with the first.
  void Read(RequestRef request);
  // Forgets the stream of a request that ended without a reply to read.
  void Drop(const WebRequest& request);
  // The requests read since the last call, in the order they were queued, marked done.
  std::vector<RequestRef> TakeRead();
  // Ends the requests still waiting or being read as "Request aborted" and returns them; drops
  // every stream.
  std::vector<RequestRef> CancelAll();
  std::size_t pending() const;

 private:
  // A stream reader and what it was fed.
  struct Stream {
    std::shared_ptr<ReplyStream> reader;
    std::size_t fed = 0;  // bytes queued; main thread only
    bool broken = false;  // Read threw; reading thread only
  };
  // A piece of a stream's body to read (or its announced length), or (with `request`) a request
  // to finish. The piece is `part`, or `inText`: bytes of the `holder` request's text, which stay
  // where they are until the request completes.
  struct Job {
    RequestRef request;
    std::shared_ptr<Stream> stream;
    std::string part;
    std::size_t announced = 0;
    std::string_view inText{};
    RequestRef holder{};
  };
  void Run();
  void Queue(Job job);
  static void ReadPart(Job& job);
  // Whether no job waits now; a stream's reading ahead when none does.
  bool NothingWaiting() const;
  static void ReadAhead(Stream& stream);
  std::shared_ptr<Stream> StreamOf(const WebRequest& request);
  static std::shared_ptr<void> Finish(const WebRequest& request, Stream* stream);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> waiting_;
  std::size_t waitingRequests_ = 0;  // jobs in waiting_ that finish a request
  RequestRef reading_;
  std::vector<std::pair<RequestRef, std::shared_ptr<void>>> read_;  // read, not yet delivered
  bool idle_ = false;                                               // the thread waits for work
  bool stopping_ = false;
  std::thread thread_;
  std::unordered_map<const WebRequest*, std::shared_ptr<Stream>> streams_;  // main thread only
};

}  // namespace nectar::engine
