/*
 * Serves HTTP/1 over Boost.Asio and Beast, handing each whole request to a handler that may reply
 * later and from another thread. Each connection is a Session with its own strand, looping through
 * ReadHeader, OnHeader, ReadBody, OnBody and Answer until it is closed. Sessions share the Impl:
 * the io_context, the table of open sessions under a mutex, and the draining flag. Stop posts
 * Drain, which ends accepting and closes idle sessions; the threads return once no work is left,
 * and Join waits for them.
 */
#include "gameserver/HttpServer.h"

#include <atomic>
#include <cctype>
#include <stdexcept>
#include <string>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace nectar::server {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

constexpr std::uint32_t kHeaderLimit = 16 * 1024;

class Session;

}  // namespace

// Sessions hold a raw pointer to this object, so it has to outlive them; destroying the io_context
// destroys the handlers that still own sessions.
struct HttpServer::Impl {
  HttpServerOptions options;
  Handler handler;
  AccessLog* log;
  // Declared before the io_context: sessions still pending when it is destroyed unregister here.
  std::mutex sessionsMutex;
  // Weak pointers, so that the table does not keep a finished session alive. The raw pointer is
  // the key because a weak_ptr can no longer be locked when ~Session unregisters.
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  net::io_context io;
  tcp::acceptor acceptor{io};
  // Keeps io.run() from returning while there is nothing to do. Drain releases it, after which the
  // threads end with the last pending operation.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  std::optional<net::steady_timer> deadline;
  std::vector<std::thread> threads;
  std::atomic<bool> draining{false};

  Impl(HttpServerOptions o, Handler h, AccessLog* l) : options(std::move(o)), handler(std::move(h)), log(l) {}
  void Accept();
  void Drain();
  void Unregister(Session* session);
};

namespace {

// Owned by the handlers of its pending operations: each captures a shared_ptr, and when the last
// one goes without starting another, the session is destroyed and unregisters itself. Its fields
// are used on the strand only, so they need no lock.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, HttpServer::Impl* server) : stream_(std::move(socket)), server_(server) {
    boost::system::error_code ec;
    // This fails if the client has already left; remote_ then stays empty and the session goes on
    // to find the error when it reads.
    auto endpoint = stream_.socket().remote_endpoint(ec);
    if (!ec) remote_ = endpoint.address().to_string();
    stream_.socket().set_option(tcp::no_delay(true), ec);
  }

  ~Session() { server_->Unregister(this); }

  // Separate from the constructor because weak_from_this and shared_from_this work only once a
  // shared_ptr owns the session.
  void Start() {
    {
      std::lock_guard lock(server_->sessionsMutex);
      server_->sessions.emplace(this, weak_from_this());
    }
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->ReadHeader(); });
  }

  // On the session's strand: drops the connection unless a request is being answered.
  void CloseIfIdle() {
    // Posted because Drain runs outside this session's strand, where busy_ must not be read. busy_
    // is set once a header is complete, so a connection still sending its header counts as idle.
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->busy_) self->Close();
    });
  }

  // Errors are ignored, as the peer may be gone already. Closing cancels a pending read, whose
  // handler then ends in Failed and starts nothing new.
  void Close() {
    boost::system::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

 private:
  void ReadHeader() {
    if (server_->draining) return Close();
    // A Beast parser serves one message, so each request gets a new one. buffer_ is kept, since it
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(server_->options.bodyLimit);
    parser_->header_limit(kHeaderLimit);
    // Set once for header and body together, so the time-out also covers the wait between two
    // requests on a kept connection.
    stream_.expires_after(server_->options.readTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return Failed(ec);
    busy_ = true;
    started_ = std::chrono::steady_clock::now();
    const auto& header = parser_->get();
    // Such a client holds its body back until it sees the interim 100 reply, so the body is read
    // only after that is written. The shared_ptr keeps the message alive during the write.
    if (beast::iequals(header[http::field::expect], "100-continue")) {
      auto proceed = std::make_shared<http::response<http::empty_body>>(http::status::continue_, header.version());
      return http::async_write(stream_, *proceed, [self = shared_from_this(), proceed](beast::error_code e, std::size_t) {
        if (e) return self->Close();
        self->ReadBody();
      });
    }
    ReadBody();
  }

  void ReadBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnBody(ec); });
  }

  // A read that ended without a whole request.
  void Failed(beast::error_code ec) {
    if (ec == http::error::body_limit) return Answer(TextReply(413, "the body is too large"), false);
    if (ec == http::error::header_limit) return Answer(TextReply(431, "the header is too large"), false);
    // Picks the errors of Beast's HTTP parser. end_of_stream and partial_message are left out
    // because there the client closed its side, and nobody is waiting for a 400.
    if (ec.category() == http::make_error_code(http::error::end_of_stream).category() && ec != http::error::end_of_stream &&
        ec != http::error::partial_message)
      return Answer(TextReply(400, "malformed HTTP request"), false);
    Close();  // the client left, the time-out passed, or the server closed the connection
  }

  void OnBody(beast::error_code ec) {
    if (ec) return Failed(ec);
    auto& message = parser_->get();
    keepAlive_ = message.keep_alive();
    method_ = std::string(message.method_string());
    auto target = std::string_view(message.target());
    // Cuts the query off: "/log?x=1" becomes "/log". Without a question mark find returns npos and
    // substr keeps the whole target.
    path_ = std::string(target.substr(0, target.find('?')));
    // Taken before the body is moved into the request, after which its size would be lost to the
    // access log.
    bytesIn_ = message.body().size();
    HttpRequest request{method_, path_, std::string(message[http::field::authorization]), std::move(message.body())};
    // The work guard keeps the threads running until the reply is written, also while the
    // request waits for a commit on another thread.
    server_->handler(std::move(request), [self = shared_from_this(), guard = net::make_work_guard(server_->io)](
                                             HttpReply reply) mutable {
      // The handler may respond on any thread; posting brings the reply back to the strand that
      // owns the stream and the fields.
      net::post(self->stream_.get_executor(), [self, reply = std::move(reply), guard = std::move(guard)]() mutable {
        self->Answer(std::move(reply), self->keepAlive_);
      });
    });
  }

  void Answer(HttpReply reply, bool keepAlive) {
    // Failed can get here before OnHeader has marked the session busy. Marking it now keeps
    // CloseIfIdle from cutting off the error reply and gives the log a start time.
    if (!busy_) {
      busy_ = true;
      started_ = std::chrono::steady_clock::now();
    }
    const unsigned version = parser_ ? parser_->get().version() : 11;
    auto response = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(reply.status), version);
    response->set(http::field::content_type, reply.contentType);
    if (reply.status == 401) response->set(http::field::www_authenticate, "Bearer");
    if (reply.status == 405) response->set(http::field::allow, "POST");
    response->body() = std::move(reply.body);
    // While draining the reply tells the client that the connection closes. A drain that begins
    // during the write is caught by ReadHeader, which checks the flag again.
    response->keep_alive(keepAlive && !server_->draining);
    response->prepare_payload();
    const bool keep = response->keep_alive();
    stream_.expires_after(server_->options.writeTimeout);
    // The captured response must live until the write completes, because async_write only refers
    // to it. The request is logged even when the write fails.
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response, keep, caller = std::move(reply.caller),
                       internalError = reply.internalError](beast::error_code ec, std::size_t) {
                        self->Logged(response->result_int(), response->body().size(), caller, internalError);
                        self->busy_ = false;
                        if (ec || !keep) return self->Close();
                        self->ReadHeader();
                      });
  }

  // The duration runs from the complete header to the end of the write, so it includes reading the
  // body and waiting for the handler.
  void Logged(unsigned status, std::size_t bytesOut, const std::string& caller, bool internalError) {
    if (!server_->log) return;
    const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started_);
    server_->log->Write(AccessRecord{remote_, method_, path_, static_cast<int>(status), bytesIn_, bytesOut, duration,
                                     caller, internalError});
  }

  beast::tcp_stream stream_;
  HttpServer::Impl* server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string remote_;
  bool busy_ = false;
  bool keepAlive_ = true;
  std::string method_;
  std::string path_;
  std::size_t bytesIn_ = 0;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace

// One accept is pending at a time, and each new socket gets its own strand. Errors other than a
// closed acceptor drop that connection and accepting goes on.
void HttpServer::Impl::Accept() {
  acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) std::make_shared<Session>(std::move(socket), this)->Start();
    Accept();
  });
}

void HttpServer::Impl::Unregister(Session* session) {
  std::lock_guard lock(sessionsMutex);
  sessions.erase(session);
  // The last session to go during a drain cancels the deadline; otherwise the timer would keep the
  // threads running until the time-out. It is posted because sessions end on any thread.
  if (draining && sessions.empty() && !io.stopped())
    net::post(io, [this] {
      if (deadline) deadline->cancel();
    });
}

void HttpServer::Impl::Drain() {
  // Only the first call drains; later ones, such as the destructor's, return here.
  if (draining.exchange(true)) return;
  boost::system::error_code ec;
  acceptor.close(ec);
  // Holds the sessions past the lock. Were the last reference dropped inside it, ~Session would
  // lock the same mutex again and deadlock.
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
  deadline.emplace(io, options.shutdownTimeout);
  // A cancelled timer reports an error, so io.stop() runs only when the time has really passed.
  deadline->async_wait([this](beast::error_code e) {
    if (!e) io.stop();
  });
}

HttpServer::HttpServer(HttpServerOptions options, Handler handler, AccessLog* log)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler), log)) {
  auto& acceptor = impl_->acceptor;
  const auto& host = impl_->options.host;
  // The errors name the address and the system's reason, not Asio's source location.
  const std::string where = (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" +
                            std::to_string(impl_->options.port);
  auto fail = [&](std::string reason) {
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    throw std::runtime_error("cannot listen on " + where + ": " + reason);
  };
  boost::system::error_code ec;
  const auto address = net::ip::make_address(host, ec);
  if (ec) fail("not an IP address");
  const tcp::endpoint endpoint(address, impl_->options.port);
  // Each step runs only if the one before succeeded, so ec still holds the first failure when it
  // is reported.
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) fail(ec.message());
}

HttpServer::~HttpServer() {
  Stop();
  Join();
}

// Asks the socket, so it gives the real port when the options said 0. The acceptor must be open,
// as local_endpoint throws once Drain has closed it.
unsigned short HttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

// The work guard and the first accept are in place before any thread enters run(), and at least
// one thread is started whatever the option says.
void HttpServer::Start() {
  impl_->work.emplace(impl_->io.get_executor());
  impl_->Accept();
  for (int i = 0; i < std::max(1, impl_->options.threads); ++i) impl_->threads.emplace_back([impl = impl_.get()] { impl->io.run(); });
}

// Returns at once; Drain runs later on one of the server's threads.
void HttpServer::Stop() {
  net::post(impl_->io, [impl = impl_.get()] { impl->Drain(); });
}

// Must not be called from one of these threads, which cannot join itself. Clearing the list makes
// a second call return at once.
void HttpServer::Join() {
  for (auto& thread : impl_->threads)
    if (thread.joinable()) thread.join();
  impl_->threads.clear();
}

}  // namespace nectar::server
