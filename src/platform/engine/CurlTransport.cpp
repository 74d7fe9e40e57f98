// libcurl's multi interface driven by an epoll set: Poll() costs one epoll_wait when nothing
// moved, whatever the number of requests in flight, and never blocks.
#include <curl/curl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/engine/Http.h"

namespace nectar::engine {

namespace {

constexpr std::size_t kMaxReplyBytes = 64 * 1024 * 1024;
// Reply bytes taken in by one Poll, over all transfers: a reply that arrives faster (a 5 MB record
// set on a fast network) is paused and taken in over the next frames, so no frame pays for all of it.
constexpr std::size_t kBodyBytesPerPoll = 1024 * 1024;

using SteadyClock = std::chrono::steady_clock;

// Nor for longer than this: taking in a megabyte costs a millisecond on a quiet device, but several
// when the processor or the memory is contended, and the frame must not pay for that.
constexpr auto kBodyTimePerPoll = std::chrono::milliseconds(2);

void GlobalInitOnce() {
  static std::once_flag once;  // libcurl's process-wide set-up; holds no game state
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string ReasonPhrase(long code) {
  switch (code) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Unknown";
  }
}

// The engine's wording for transport failures.
std::string NetworkErrorText(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "Cannot resolve destination host";
    case CURLE_COULDNT_CONNECT:
      return "Cannot connect to destination host";
    case CURLE_OPERATION_TIMEDOUT:
      return "Request timeout";
    case CURLE_URL_MALFORMAT:
      return "Malformed URL";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "Unsupported Protocol";
    case CURLE_GOT_NOTHING:
      return "Received no data in response";
    case CURLE_SEND_ERROR:
      return "Failed to transmit data";
    case CURLE_RECV_ERROR:
      return "Failed to receive data";
    case CURLE_WRITE_ERROR:
      return "Response too large";
    case CURLE_TOO_MANY_REDIRECTS:
      return "Redirect limit exceeded";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return "Unable to complete SSL connection";
    case CURLE_ABORTED_BY_CALLBACK:
      return "Request aborted";
    default:
      return std::string("Unknown Error: ") + curl_easy_strerror(code);
  }
}

// The value of a "Content-Length" header line.
std::optional<std::size_t> ContentLength(std::string_view line) {
  constexpr std::string_view kName = "content-length:";
  if (line.size() <= kName.size()) return std::nullopt;
  for (std::size_t i = 0; i < kName.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) return std::nullopt;
  line.remove_prefix(kName.size());
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  std::size_t length = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), length);
  if (ec != std::errc() || end == line.data()) return std::nullopt;
  return length;
}

// A positive time-out in whole milliseconds: at least 1 (0 would mean none), at most a day.
long TimeoutMs(double seconds) { return static_cast<long>(std::clamp(seconds * 1000.0, 1.0, 86'400'000.0)); }

struct Transfer {
  class CurlTransport* owner = nullptr;
  RequestRef request;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string statusLine;  // the last status line received (after redirects, the final one)
  bool tooLarge = false;
  bool paused = false;            // by OnBody, for the rest of this Poll
  std::optional<bool> feedsBody;  // whether the current reply's body goes to onBodyPart; known at its first byte
  std::size_t announced = 0;      // the current reply's Content-Length, 0 when none
};

class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(CurlOptions options) : options_(std::move(options)) {
    GlobalInitOnce();
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlTransport::OnSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlTransport::OnTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    for (const auto& entry : options_.connectTo) connectTo_ = curl_slist_append(connectTo_, entry.c_str());
  }

  ~CurlTransport() override {
    for (const auto& request : CancelAll()) request->onComplete = nullptr;
    curl_multi_cleanup(multi_);
    curl_slist_free_all(connectTo_);
    if (epoll_ >= 0) ::close(epoll_);
  }

  void Send(RequestRef request) override {
    auto transfer = std::make_unique<Transfer>();
    transfer->owner = this;
    transfer->request = request;
    CURL* easy = curl_easy_init();
    transfer->easy = easy;
    curl_easy_setopt(easy, CURLOPT_URL, request->url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 8L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE,
                     64L * 1024L);  // big replies in few reads, small cost per request in flight
    double timeout = request->timeoutSeconds > 0 ? request->timeoutSeconds : options_.timeoutSeconds;
    if (timeout > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, TimeoutMs(timeout));
    if (request->method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->body.size()));
      curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request->body.c_str());
    } else if (request->method != "GET") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request->method.c_str());
      if (!request->body.empty()) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request->body.c_str());
      }
    }
    for (const auto& [name, value] : request->headers)
      transfer->headers = curl_slist_append(transfer->headers, (name + ": " + value).c_str());
    transfer->headers = curl_slist_append(transfer->headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    if (connectTo_) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo_);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransport::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransport::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    transfers_.emplace(easy, std::move(transfer));
    curl_multi_add_handle(multi_, easy);
  }

  std::vector<RequestRef> Poll() override {
    if (transfers_.empty()) return {};
    bodyBytes_ = 0;
    pollStarted_ = SteadyClock::now();
    // What was paused last time goes on first (libcurl hands over the bytes it kept).
    for (auto* transfer : std::exchange(paused_, {})) {
      transfer->paused = false;
      curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
    }
    int running = 0;
    epoll_event events[64];
    // Drain what is ready now; bounded so one frame never stalls on a fast peer.
    for (int round = 0; round < 32; ++round) {
      int n = ::epoll_wait(epoll_, events, 64, 0);
      if (n <= 0) break;
      for (int i = 0; i < n; ++i) {
        int flags = 0;
        if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) flags |= CURL_CSELECT_IN;
        if (events[i].events & EPOLLOUT) flags |= CURL_CSELECT_OUT;
        if (events[i].events & EPOLLERR) flags |= CURL_CSELECT_ERR;
        curl_multi_socket_action(multi_, events[i].data.fd, flags, &running);
      }
    }
    if (deadline_ && SteadyClock::now() >= *deadline_) {
      deadline_.reset();
      curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    }
    return CollectFinished();
  }

  std::size_t inFlight() const override { return transfers_.size(); }

  std::vector<RequestRef> CancelAll() override {
    std::vector<RequestRef> cancelled;
    cancelled.reserve(transfers_.size());
    for (auto& [easy, transfer] : transfers_) {
      curl_multi_remove_handle(multi_, easy);
      auto& r = *transfer->request;
      r.isDone = true;
      r.isNetworkError = true;
      r.error = "Request aborted";
      Release(*transfer);
      cancelled.push_back(std::move(transfer->request));
    }
    transfers_.clear();
    paused_.clear();
    return cancelled;
  }

  void SetTimeout(double seconds) override { options_.timeoutSeconds = seconds; }

 private:
  static int OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto* t = static_cast<CurlTransport*>(self);
    if (what == CURL_POLL_REMOVE) {
      ::epoll_ctl(t->epoll_, EPOLL_CTL_DEL, socket, nullptr);
      return 0;
    }
    epoll_event ev{};
    ev.data.fd = socket;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) ev.events |= EPOLLIN;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) ev.events |= EPOLLOUT;
    if (::epoll_ctl(t->epoll_, EPOLL_CTL_MOD, socket, &ev) != 0) ::epoll_ctl(t->epoll_, EPOLL_CTL_ADD, socket, &ev);
    return 0;
  }

  static int OnTimer(CURLM*, long timeoutMs, void* self) {
    auto* t = static_cast<CurlTransport*>(self);
    if (timeoutMs < 0)
      t->deadline_.reset();
    else
      t->deadline_ = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    return 0;
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t bytes = size * count;
    auto& text = transfer->request->text;
    if (text.size() + bytes > kMaxReplyBytes) {
      transfer->tooLarge = true;
      return 0;  // curl ends the transfer with a write error
    }
    auto& owner = *transfer->owner;
    if (owner.bodyBytes_ >= kBodyBytesPerPoll ||
        (owner.bodyBytes_ > 0 && SteadyClock::now() - owner.pollStarted_ >= kBodyTimePerPoll)) {
      if (!transfer->paused) owner.paused_.push_back(transfer);
      transfer->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl keeps these bytes for the next Poll
    }
    const bool feeds = FeedsBody(*transfer);
    // A fed body's parts are read where they lie in the text, reserved for the announced length,
    // so it must not move: libcurl ends a body at its announced length, and one that ran past it
    // is ended here as a write error rather than moved.
    if (feeds && transfer->announced > 0 && text.size() + bytes > transfer->announced) {
      transfer->tooLarge = true;
      return 0;
    }
    owner.bodyBytes_ += bytes;
    text.append(data, bytes);
    if (feeds) transfer->request->onBodyPart(std::string_view(text).substr(text.size() - bytes), transfer->announced);
    return bytes;
  }

  // A request that reads its reply as it arrives is fed the body of a reply that succeeded.
  static bool FeedsBody(Transfer& transfer) {
    if (!transfer.request->onBodyPart) return false;
    if (!transfer.feedsBody) {
      long code = 0;
      curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &code);
      transfer.feedsBody = code >= 200 && code < 300;
    }
    return *transfer.feedsBody;
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
      transfer->statusLine = std::string(line);
      transfer->feedsBody.reset();
      transfer->announced = 0;
      transfer->request->text.clear();  // a redirect's body is not the reply
    } else if (auto length = ContentLength(line)) {
      // One allocation for a large body instead of a doubling string copied as it grows.
      if (*length <= kMaxReplyBytes) {
        auto& text = transfer->request->text;
        text.reserve(*length);
        transfer->announced = *length;
      }
    }
    return size * count;
  }

  std::vector<RequestRef> CollectFinished() {
    std::vector<RequestRef> finished;
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &pending)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      CURLcode result = message->data.result;
      auto it = transfers_.find(easy);
      if (it == transfers_.end()) continue;
      auto transfer = std::move(it->second);
      transfers_.erase(it);
      std::erase(paused_, transfer.get());
      curl_multi_remove_handle(multi_, easy);
      Finish(*transfer, result);
      Release(*transfer);
      finished.push_back(std::move(transfer->request));
    }
    return finished;
  }

  static void Finish(Transfer& transfer, CURLcode result) {
    auto& r = *transfer.request;
    r.isDone = true;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &r.responseCode);
    if (result != CURLE_OK) {
      r.isNetworkError = true;
      r.error = NetworkErrorText(result);
      return;
    }
    if (r.responseCode >= 400) {
      r.isHttpError = true;
      r.error = transfer.statusLine.starts_with("HTTP/1") && transfer.statusLine.size() > 13
                    ? transfer.statusLine
                    : "HTTP/1.1 " + std::to_string(r.responseCode) + " " + ReasonPhrase(r.responseCode);
      return;
    }
    // A texture download is decoded by Http, off the main thread.
  }

  static void Release(Transfer& transfer) {
    curl_easy_cleanup(transfer.easy);
    transfer.easy = nullptr;
    curl_slist_free_all(transfer.headers);
    transfer.headers = nullptr;
  }

  CurlOptions options_;
  CURLM* multi_ = nullptr;
  int epoll_ = -1;
  curl_slist* connectTo_ = nullptr;
  std::optional<SteadyClock::time_point> deadline_;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
  std::size_t bodyBytes_ = 0;  // taken in by this Poll
  SteadyClock::time_point pollStarted_;
  std::vector<Transfer*> paused_;  // to go on at the next Poll
};

}  // namespace

std::unique_ptr<HttpTransport> MakeCurlTransport(CurlOptions options) {
  return std::make_unique<CurlTransport>(std::move(options));
}

}  // namespace nectar::engine
