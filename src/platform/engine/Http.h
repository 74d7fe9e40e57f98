#pragma once
// HTTP requests and downloads. A transport sends them without blocking; the App polls it once
// per frame (step 2), which is when completions are delivered.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/engine/Routine.h"
#include "platform/engine/Texture.h"

namespace nectar::engine {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct WebRequest;

// A reader fed a reply's body while it arrives (WebRequest::readStream), so that when its last byte
// is in only the tail is left to read.
class ReplyStream {
 public:
  virtual ~ReplyStream() = default;
  // The body's length as the reply announced it, before its first part: for reserving, as it
  // may be wrong. Not called when the reply announced none.
  virtual void Expect(std::size_t /*bytes*/) {}
  // The body's next bytes, in order, on the reply-reading thread.
  virtual void Read(std::string_view part) = 0;
  // After a Read, when no other piece waits for the reply-reading thread: time it would spend
  // idle, for work on the parts read so far.
  virtual void ReadAhead() {}
  // The whole body was read and the reply arrived: what the request's `read` is to hold.
  virtual std::shared_ptr<void> Finish(const WebRequest& request) = 0;
};

// One request and, once isDone, its outcome.
struct WebRequest {
  std::string url;
  std::string method = "GET";
  std::string body;
  Headers headers;
  bool wantTexture = false;   // decode the reply into `texture`
  double timeoutSeconds = 0;  // 0: the transport's setting

  bool isDone = false;
  bool isNetworkError = false;  // no HTTP reply: refused, unresolved, timed out, cancelled
  bool isHttpError = false;     // an HTTP reply with status >= 400
  long responseCode = 0;
  std::string error;  // like the engine's: "Cannot connect to destination host", "HTTP/1.1 404 Not Found"
  std::string text;   // the whole reply body
  std::shared_ptr<Texture2D> texture;

  // Runs once when the request completes, during the App's delivery step; it may be set after
  // sending. Whatever it throws is logged. Requests ended by CancelAll() do not run it.
  std::function<void(WebRequest&)> onComplete;

  // Optional: reads the reply on the engine's reply-reading thread, before the request completes.
  // A request with a reader is done (isDone, the callback, a routine's wait) only once its reader
  // has run on the reply, and `read` holds what it returned. The reader runs for replies that
  // arrived (no network error, no HTTP error status) and must touch nothing but its argument's
  // reply; what it throws is dropped and leaves `read` empty.
  std::function<std::shared_ptr<void>(const WebRequest&)> readReply;
  std::shared_ptr<void> read;
  // Optional, in place of readReply: the same reading, fed the body as it arrives, under the same
  // rules. A reply that does not arrive (network error, HTTP error status) is never finished, and
  // `read` stays empty; what Read or Finish throws is dropped and leaves `read` empty.
  std::shared_ptr<ReplyStream> readStream;
  // Set by Http for a request with a readStream: the transport calls it, in Poll, with each piece
  // of the body it takes in while the reply's status is below 300, and the body's announced length
  // (0: none). What it was not given is fed when the request completes, so a transport may leave
  // it alone. A piece may lie in `text` when `text` was reserved for the announced length: the
  // transport then keeps it where it is (no body runs past that length) until the request
  // completes, and the reading thread reads the piece there instead of a copy.
  std::function<void(std::string_view part, std::size_t announced)> onBodyPart;
};

// What a request's reader returned, as the type the reader made.
template <typename T>
std::shared_ptr<T> ReadReplyOf(const WebRequest& request) {
  return std::static_pointer_cast<T>(request.read);
}

using RequestRef = std::shared_ptr<WebRequest>;

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual void Send(RequestRef request) = 0;
  // Advances every request without blocking; returns those that finished (isDone set), in the
  // order they finished. The caller runs their completion callbacks.
  virtual std::vector<RequestRef> Poll() = 0;
  virtual std::size_t inFlight() const = 0;
  // Ends every request in flight as a network error ("Request aborted") and returns them.
  virtual std::vector<RequestRef> CancelAll() = 0;
  virtual void SetTimeout(double seconds) = 0;
};

struct CurlOptions {
  double timeoutSeconds = 30;
  // "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries (curl's CONNECT_TO), so a simulated
  // world can serve a real host name from loopback.
  std::vector<std::string> connectTo;
};

std::unique_ptr<HttpTransport> MakeCurlTransport(CurlOptions options = {});

class ReplyReader;
class Releaser;

// The engine's HTTP entry points.
class Http {
 public:
  // Completion callbacks that throw are logged to `log`, never thrown out of Poll().
  // Decoded pictures are freed through `releaser` when it is given.
  Http(std::unique_ptr<HttpTransport> transport, class Log& log, std::shared_ptr<Releaser> releaser = nullptr);
  ~Http();

  RequestRef Post(std::string url, std::string body, Headers headers = {});
  RequestRef Get(std::string url);
  // A download decoded into a texture on the reply-reading thread. At most kMaxDownloads are
  // in flight at once; later ones wait their turn, so that a burst of pictures costs no frame
  // hundreds of connections and decodes.
  RequestRef GetTexture(std::string url);
  static constexpr std::size_t kMaxDownloads = 16;
  RequestRef Send(RequestRef request);

  // Advances the requests and runs the completion callbacks of those that finished: received,
  // and read when they have a reader.
  void Poll();
  std::size_t inFlight() const;  // being sent, received or being read
  // Ends every request in flight as "Request aborted"; their callbacks are dropped, not run.
  void CancelAll();
  void SetTimeout(double seconds) { transport_->SetTimeout(seconds); }
  // Reads replies in Poll, on the calling thread, rather than on the reply-reading thread.
  void SetReadRepliesInPoll(bool inPoll) { readInPoll_ = inPoll; }
  HttpTransport& transport() { return *transport_; }

 private:
  std::unique_ptr<HttpTransport> transport_;
  class Log* log_;
  void SendWaitingDownloads();

  std::unique_ptr<ReplyReader> replyReader_;
  std::shared_ptr<Releaser> releaser_;
  bool readInPoll_ = false;
  std::size_t downloads_ = 0;                // texture downloads sent and not yet completed
  std::deque<RequestRef> waitingDownloads_;  // beyond kMaxDownloads, in the order asked
};

// A routine wait for a request's completion: `co_await WaitFor(request);`
inline WaitAwaiter WaitFor(RequestRef request) {
  return WaitUntil([request] { return request->isDone; });
}

// What failed in a finished picture download; none when it holds a texture to show.
inline std::optional<std::string> PictureDownloadFailure(const WebRequest& request) {
  if (request.isNetworkError || request.isHttpError)
    return request.error.empty() ? std::string("the download failed") : request.error;
  if (!request.texture) return std::string("the reply is not a picture");
  if (request.texture->width <= 0 || request.texture->height <= 0) return std::string("the picture is empty");
  return std::nullopt;
}

}  // namespace nectar::engine
