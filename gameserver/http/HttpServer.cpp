#include "gameserver/http/HttpServer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "gameserver/http/ReplyHead.h"
#include "gameserver/telemetry/ServerLog.h"

namespace nectar::gameserver {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Strand = net::strand<net::io_context::executor_type>;

constexpr std::uint32_t kHeaderLimit = 16 * 1024;
// The most a connection's read buffer grows to for a request's body.
constexpr std::uint64_t kReadChunk = 64 * 1024;
// When accept fails for want of descriptors: how many idle connections are closed to make room
// (nothing else frees a descriptor while every client holds its connection open), and the pause
// before the next attempt, doubled while the shortage lasts.
constexpr std::size_t kShedWhenExhausted = 16;
constexpr std::chrono::milliseconds kFirstPause{10};
constexpr std::chrono::milliseconds kLongestPause{1000};

std::int64_t NowTicks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// Errors of accept that say the process or the system is out of descriptors or memory: retrying
// at once fails the same way.
bool OutOfResources(const beast::error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  const int e = ec.value();
  return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
}

// A request's body as one string, appended as it arrives. Beast's string_body grows the string
// with zeroed bytes before copying over them, a second pass over every body.
struct RequestBody {
  using value_type = std::string;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec) {
      if (length && *length > body_.max_size()) {
        ec = http::error::buffer_overflow;
        return;
      }
      if (length) body_.reserve(static_cast<std::size_t>(*length));
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      std::size_t taken = 0;
      for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers); ++it) {
        const net::const_buffer buffer = *it;
        body_.append(static_cast<const char*>(buffer.data()), buffer.size());
        taken += buffer.size();
      }
      ec = {};
      return taken;
    }

    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

class Session;

// A reply's pieces as Asio buffers, after `head` when there is one.
std::vector<net::const_buffer> Buffers(const ReplyText& text, std::string_view head = {}) {
  std::vector<net::const_buffer> buffers;
  const auto pieces = text.Pieces();
  buffers.reserve(pieces.size() + 1);
  if (!head.empty()) buffers.emplace_back(head.data(), head.size());
  for (const auto piece : pieces) buffers.emplace_back(piece.data(), piece.size());
  return buffers;
}

}  // namespace

struct HttpServer::Impl {
  HttpServerOptions options;
  Handler handler;
  AccessLog* log;
  RequestMetrics* metrics;
  // Declared before the io_context: sessions still pending when it is destroyed unregister here.
  std::mutex sessionsMutex;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  net::io_context io;
  // The acceptor, its pause timer, the stop and its deadline all live on one strand.
  Strand acceptStrand{net::make_strand(io)};
  tcp::acceptor acceptor{acceptStrand};
  net::steady_timer pause{acceptStrand};
  std::chrono::milliseconds nextPause{0};
  std::size_t failedAccepts = 0;  // since the last accepted connection
  std::atomic<std::uint64_t> allFailedAccepts{0};
  bool acceptWaits = false;  // at the connection cap, until a connection ends (under sessionsMutex)
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  std::optional<net::steady_timer> deadline;
  std::vector<std::thread> threads;
  std::atomic<bool> draining{false};
  unsigned short boundPort = 0;  // read once after binding: the acceptor itself lives on its strand

  Impl(HttpServerOptions o, Handler h, AccessLog* l, RequestMetrics* m)
      : options(std::move(o)), handler(std::move(h)), log(l), metrics(m) {}
  void Accept();
  void PauseAccepting(const beast::error_code& ec);
  std::size_t CloseIdle(std::size_t count);
  void Drain();
  void Unregister(Session* session);
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, HttpServer::Impl* server) : stream_(std::move(socket)), server_(server) {
    boost::system::error_code ec;
    auto endpoint = stream_.socket().remote_endpoint(ec);
    if (!ec) remote_ = endpoint.address().to_string();
    stream_.socket().set_option(tcp::no_delay(true), ec);
    // A write made at once (AnswerWhole) takes what the socket holds room for, never waiting.
    stream_.socket().non_blocking(true, ec);
  }

  ~Session() { server_->Unregister(this); }

  void Start() {
    {
      std::lock_guard lock(server_->sessionsMutex);
      server_->sessions.emplace(this, weak_from_this());
    }
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->ReadHeader(); });
  }

  // Waiting for a request (a keep-alive connection between requests, or a new one), and since when.
  bool idle() const { return idle_; }
  std::int64_t idleSince() const { return idleSince_; }

  // On the session's strand: drops the connection unless a request is being answered.
  void CloseIfIdle() {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->busy_) self->Close();
    });
  }

  void Close() {
    idle_ = false;
    boost::system::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

 private:
  void ReadHeader() {
    if (server_->draining) return Close();
    idleSince_ = NowTicks();
    idle_ = true;
    parser_.emplace();
    parser_->body_limit(server_->options.bodyLimit);
    parser_->header_limit(kHeaderLimit);
    stream_.expires_after(server_->options.readTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    idle_ = false;
    // Taken as soon as the request line is read, so a request refused for its header or its
    // body's size is logged with its own path ("" when not even that line arrived).
    {
      const auto& header = parser_->get();
      method_ = std::string(header.method_string());
      const auto target = std::string_view(header.target());
      path_ = std::string(target.substr(0, target.find('?')));
    }
    if (ec) return Failed(ec);
    busy_ = true;
    started_ = std::chrono::steady_clock::now();
    const auto& header = parser_->get();
    if (beast::iequals(header[http::field::expect], "100-continue")) {
      auto proceed = std::make_shared<http::response<http::empty_body>>(http::status::continue_, header.version());
      return http::async_write(stream_, *proceed,
                               [self = shared_from_this(), proceed](beast::error_code e, std::size_t) {
                                 if (e) return self->Close();
                                 self->ReadBody();
                               });
    }
    ReadBody();
  }

  void ReadBody() {
    // Beast reads as much as the buffer holds, and the parser empties it as it goes, so a buffer
    // left at its first 512 bytes reads a 6 KB body in a dozen system calls. It grows once to the
    // body's size (up to kReadChunk) and keeps that for the connection's later requests.
    if (const auto length = parser_->content_length(); length && *length > buffer_.capacity() - buffer_.size())
      buffer_.reserve(buffer_.size() + static_cast<std::size_t>(std::min<std::uint64_t>(*length, kReadChunk)));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnBody(ec); });
  }

  // A read that ended without a whole request.
  void Failed(beast::error_code ec) {
    if (ec == http::error::body_limit) return Answer(TextReply(413, "the body is too large"), false);
    if (ec == http::error::header_limit) return Answer(TextReply(431, "the header is too large"), false);
    if (ec.category() == http::make_error_code(http::error::end_of_stream).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message)
      return Answer(TextReply(400, "malformed HTTP request"), false);
    Close();  // the client left, the time-out passed, or the server closed the connection
  }

  void OnBody(beast::error_code ec) {
    if (ec) return Failed(ec);
    auto& message = parser_->get();
    keepAlive_ = message.keep_alive();
    bytesIn_ = message.body().size();
    HttpRequest request{method_, path_, std::string(message[http::field::authorization]), std::move(message.body()),
                        remote_};
    // The work guard keeps the threads running until the reply is written, also while the
    // request waits for a commit on another thread. A reply made on the session's strand (a
    // request answered without waiting) is written at once, without a trip through the queue.
    handling_ = true;
    server_->handler(std::move(request), [self = shared_from_this(),
                                          guard = net::make_work_guard(server_->io)](HttpReply reply) mutable {
      net::dispatch(self->stream_.get_executor(), [self, reply = std::move(reply), guard = std::move(guard)]() mutable {
        self->Answer(std::move(reply), self->keepAlive_);
      });
    });
    handling_ = false;
  }

  void Answer(HttpReply reply, bool keepAlive) {
    if (!busy_) {
      busy_ = true;
      started_ = std::chrono::steady_clock::now();
    }
    if (reply.stream) return AnswerInParts(std::move(reply), keepAlive);
    AnswerWhole(std::move(reply), keepAlive && !server_->draining);
  }

  // A whole reply: its head's text and every piece of its body in one gathered write.
  void AnswerWhole(HttpReply reply, bool keep) {
    const unsigned version = parser_ ? parser_->get().version() : 11;
    auto head = ReplyHead(reply, version, keep, reply.body.size());
    auto text = std::make_shared<std::pair<std::string, ReplyText>>(std::move(head), std::move(reply.body));
    auto buffers = Buffers(text->second, text->first);
    const auto written = [self = shared_from_this(), text, keep, status = reply.status,
                          caller = std::move(reply.caller),
                          internalError = reply.internalError](beast::error_code ec, std::size_t) {
      self->Logged(static_cast<unsigned>(status), text->second.size(), caller, internalError);
      self->busy_ = false;
      if (ec || !keep) return self->Close();
      self->ReadHeader();
    };
    // A reply that waited for another thread (a write's commit) is one of a burst that thread
    // answers at once: it is written here, and the connection's next request read, rather than
    // after a write completion queued behind the rest of the burst. Whatever the socket does not
    // take at once is written as usual.
    std::size_t sent = 0;
    if (!handling_) {
      beast::error_code ec;
      sent = stream_.socket().write_some(buffers, ec);
      if (ec && ec != net::error::would_block && ec != net::error::try_again) return written(ec, 0);
      if (!ec && sent == beast::buffer_bytes(buffers)) return written(ec, sent);
    }
    stream_.expires_after(server_->options.writeTimeout);
    beast::buffers_suffix<std::vector<net::const_buffer>> rest(std::move(buffers));
    rest.consume(sent);
    net::async_write(stream_, std::move(rest), written);
  }

  // A reply in parts: the header, the reply's body as the first part, then each further part as
  // the stream produces it, asked for only once the previous one is written, so a slow reader
  // holds one part and no thread. HTTP/1.1 gets chunks; HTTP/1.0 a body that ends with the
  // connection.
  void AnswerInParts(HttpReply reply, bool keepAlive) {
    const unsigned version = parser_->get().version();
    auto header = std::make_shared<http::response<http::empty_body>>(static_cast<http::status>(reply.status), version);
    header->set(http::field::content_type, reply.contentType);
    parts_.chunked = version >= 11;
    header->keep_alive(keepAlive && parts_.chunked && !server_->draining);
    if (parts_.chunked) header->chunked(true);
    parts_.stream = std::move(reply.stream);
    parts_.caller = std::move(reply.caller);
    parts_.keep = header->keep_alive();
    parts_.status = reply.status;
    parts_.bytes = 0;
    auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*header);
    stream_.expires_after(server_->options.writeTimeout);
    http::async_write_header(stream_, *serializer,
                             [self = shared_from_this(), header, serializer, first = std::move(reply.body)](
                                 beast::error_code ec, std::size_t) mutable {
                               if (ec) return self->EndParts(false);
                               self->WritePart(ReplyPart{std::move(first), false, false});
                             });
  }

  void WritePart(ReplyPart part) {
    if (part.failed) return EndParts(false);
    const bool last = part.last;
    if (part.data.empty()) return last ? WriteLastChunk() : AskForPart();
    auto data = std::make_shared<ReplyText>(std::move(part.data));
    auto written = [self = shared_from_this(), data, last](beast::error_code ec, std::size_t) {
      if (ec) return self->EndParts(false);
      self->parts_.bytes += data->size();
      if (last) return self->WriteLastChunk();
      self->AskForPart();
    };
    stream_.expires_after(server_->options.writeTimeout);
    auto buffers = Buffers(*data);
    if (parts_.chunked)
      net::async_write(stream_, http::make_chunk(std::move(buffers)), std::move(written));
    else
      net::async_write(stream_, std::move(buffers), std::move(written));
  }

  void AskForPart() {
    parts_.stream->Next([self = shared_from_this(), guard = net::make_work_guard(server_->io)](ReplyPart part) mutable {
      net::post(self->stream_.get_executor(), [self, part = std::move(part), guard = std::move(guard)]() mutable {
        self->WritePart(std::move(part));
      });
    });
  }

  void WriteLastChunk() {
    if (!parts_.chunked) return EndParts(true);
    stream_.expires_after(server_->options.writeTimeout);
    net::async_write(stream_, http::make_chunk_last(),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->EndParts(!ec); });
  }

  // A reply in parts that could not be finished ends its connection: the client sees the reply
  // cut short, never a complete-looking one.
  void EndParts(bool complete) {
    Logged(static_cast<unsigned>(parts_.status), parts_.bytes, parts_.caller, !complete);
    parts_.stream.reset();
    busy_ = false;
    if (!complete || !parts_.keep) return Close();
    ReadHeader();
  }

  void Logged(unsigned status, std::size_t bytesOut, const std::string& caller, bool internalError) {
    const auto duration =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started_);
    if (server_->metrics) server_->metrics->Observe(path_, static_cast<int>(status), duration, internalError);
    if (!server_->log) return;
    server_->log->Write(AccessRecord{remote_, method_, path_, static_cast<int>(status), bytesIn_, bytesOut, duration,
                                     caller, internalError});
  }

  struct Parts {
    std::shared_ptr<ReplyStream> stream;
    std::string caller;
    int status = 200;
    bool chunked = true;
    bool keep = false;
    std::size_t bytes = 0;
  };

  beast::tcp_stream stream_;
  HttpServer::Impl* server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<RequestBody>> parser_;
  std::string remote_;
  bool busy_ = false;
  std::atomic<bool> idle_{false};
  std::atomic<std::int64_t> idleSince_{0};
  bool keepAlive_ = true;
  bool handling_ = false;  // the request's handler is running: a reply now was made without waiting
  std::string method_;
  std::string path_;
  std::size_t bytesIn_ = 0;
  std::chrono::steady_clock::time_point started_;
  Parts parts_;
};

}  // namespace

void HttpServer::Impl::Accept() {
  if (draining || !acceptor.is_open()) return;
  bool atCap = false;
  {
    std::lock_guard lock(sessionsMutex);
    atCap = sessions.size() >= options.maxConnections;
    acceptWaits = atCap;
  }
  if (atCap) {
    // Make room by closing the longest-idle connection; the next connection to end resumes
    // accepting (new clients wait in the listen queue meanwhile). With every connection busy,
    // look again after a pause.
    if (CloseIdle(1) == 0) {
      nextPause = std::clamp(nextPause * 2, kFirstPause, kLongestPause);
      pause.expires_after(nextPause);
      pause.async_wait([this](beast::error_code e) {
        if (e) return;
        {
          std::lock_guard lock(sessionsMutex);
          if (!acceptWaits) return;  // a closed connection resumed accepting already
          acceptWaits = false;
        }
        Accept();
      });
    }
    return;
  }
  acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
    if (OutOfResources(ec)) return PauseAccepting(ec);
    if (!ec) {
      if (failedAccepts > 0)
        LogEvent(LogLevel::Info, "http.accept_resumed",
                 "accepting connections again (" + std::to_string(failedAccepts) + " accepts had failed)",
                 {{"failed_accepts", failedAccepts}});
      failedAccepts = 0;
      nextPause = std::chrono::milliseconds(0);
      std::make_shared<Session>(std::move(socket), this)->Start();
    }
    Accept();  // also after a connection that failed before it was accepted (reset by its client)
  });
}

void HttpServer::Impl::PauseAccepting(const beast::error_code& ec) {
  const auto closing = CloseIdle(kShedWhenExhausted);
  nextPause = std::clamp(nextPause * 2, kFirstPause, kLongestPause);
  allFailedAccepts.fetch_add(1, std::memory_order_relaxed);
  if (failedAccepts++ == 0) {
    const auto reason = ec.message();
    LogEvent(LogLevel::Error, "http.accept_failed",
             "cannot accept connections: " + reason + "; closing " + std::to_string(closing) +
                 " idle connections and trying again after pauses of up to " + std::to_string(kLongestPause.count()) +
                 " ms",
             {{"reason", reason}, {"closed_idle", closing}});
  }
  pause.expires_after(nextPause);
  pause.async_wait([this](beast::error_code e) {
    if (!e) Accept();
  });
}

std::size_t HttpServer::Impl::CloseIdle(std::size_t count) {
  std::vector<std::shared_ptr<Session>> idle;
  {
    std::lock_guard lock(sessionsMutex);
    for (auto& [raw, weak] : sessions)
      if (auto session = weak.lock(); session && session->idle()) idle.push_back(std::move(session));
  }
  count = std::min(count, idle.size());
  std::partial_sort(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(count), idle.end(),
                    [](const auto& a, const auto& b) { return a->idleSince() < b->idleSince(); });
  for (std::size_t i = 0; i < count; ++i) idle[i]->CloseIfIdle();
  return count;
}

void HttpServer::Impl::Unregister(Session* session) {
  std::lock_guard lock(sessionsMutex);
  sessions.erase(session);
  if (io.stopped()) return;
  if (draining) {
    if (sessions.empty())
      net::post(acceptStrand, [this] {
        if (deadline) deadline->cancel();
      });
  } else if (acceptWaits) {
    acceptWaits = false;
    net::post(acceptStrand, [this] { Accept(); });
  }
}

void HttpServer::Impl::Drain() {
  if (draining.exchange(true)) return;
  boost::system::error_code ec;
  acceptor.close(ec);
  pause.cancel();
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(sessionsMutex);
    for (auto& [raw, weak] : sessions)
      if (auto session = weak.lock()) open.push_back(std::move(session));
  }
  work.reset();
  if (open.empty()) return;
  for (auto& session : open) session->CloseIfIdle();
  // Requests still in flight when the time-out passes are cut off.
  deadline.emplace(acceptStrand, options.shutdownTimeout);
  deadline->async_wait([this](beast::error_code e) {
    if (!e) io.stop();
  });
}

HttpServer::HttpServer(HttpServerOptions options, Handler handler, AccessLog* log, RequestMetrics* metrics)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler), log, metrics)) {
  impl_->options.maxConnections = std::max<std::size_t>(1, impl_->options.maxConnections);
  auto& acceptor = impl_->acceptor;
  const auto& host = impl_->options.host;
  // The errors name the address and the system's reason, not Asio's source location.
  const std::string where =
      (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" + std::to_string(impl_->options.port);
  auto fail = [&](std::string reason) {
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    throw std::runtime_error("cannot listen on " + where + ": " + reason);
  };
  boost::system::error_code ec;
  const auto address = net::ip::make_address(host, ec);
  if (ec) fail("not an IP address");
  const tcp::endpoint endpoint(address, impl_->options.port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) fail(ec.message());
  impl_->boundPort = acceptor.local_endpoint().port();
}

HttpServer::~HttpServer() {
  Stop();
  Join();
}

unsigned short HttpServer::port() const { return impl_->boundPort; }

HttpServer::Stats HttpServer::stats() const {
  std::lock_guard lock(impl_->sessionsMutex);
  return Stats{impl_->sessions.size(), impl_->options.maxConnections,
               impl_->allFailedAccepts.load(std::memory_order_relaxed)};
}

void HttpServer::Start() {
  impl_->work.emplace(impl_->io.get_executor());
  net::post(impl_->acceptStrand, [impl = impl_.get()] { impl->Accept(); });
  for (int i = 0; i < std::max(1, impl_->options.threads); ++i)
    impl_->threads.emplace_back([impl = impl_.get()] { impl->io.run(); });
}

void HttpServer::Stop() {
  net::post(impl_->acceptStrand, [impl = impl_.get()] { impl->Drain(); });
}

void HttpServer::Join() {
  for (auto& thread : impl_->threads)
    if (thread.joinable()) thread.join();
  impl_->threads.clear();
}

}  // namespace nectar::gameserver
