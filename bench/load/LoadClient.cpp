/*
 * Loads an HTTP server over keep-alive connections through a warm-up and a measured stretch, then
 * reports request and error counts and latency percentiles. Each connection is a chain of
 * asynchronous steps (connect, send, receive, check, send again), so it has at most one request
 * under way. Samples stay in the connection until it finishes and are then merged under the mutex.
 * RunLoad sorts them only after joining the threads that ran the connections.
 */
#include "load/LoadClient.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace nectar::load {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

// Declared in RunLoad before the io_context, so it outlives the connections that refer to it. The
// mutex guards only the merged results: make and check are called without it, possibly from
// several threads at once.
struct Shared {
  const LoadOptions& options;
  const RequestMaker& make;
  const ReplyCheck& check;
  Clock::time_point measureFrom;
  Clock::time_point stopAt;
  std::mutex mutex;
  std::vector<std::uint32_t> latenciesUs;  // measured requests
  std::uint64_t errors = 0;
};

// Each pending handler holds a shared pointer to the connection, which is freed once no step is
// pending. The strand runs its handlers one at a time, so the members need no lock.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(net::io_context& io, Shared& shared, int index)
      : stream_(net::make_strand(io)), shared_(shared), index_(index) {}

  void Start(const net::ip::tcp::endpoint& endpoint) {
    stream_.async_connect(endpoint, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->Finish(true);
      self->stream_.socket().set_option(net::ip::tcp::no_delay(true));
      self->Send();
    });
  }

 private:
  void Send() {
    if (Clock::now() >= shared_.stopAt) return Finish(false);
    LoadRequest next;
    if (!shared_.make(index_, n_++, next)) return Finish(false);
    request_ = {};
    request_.method_string(next.method);
    request_.target(next.target);
    request_.version(11);
    request_.set(http::field::host, shared_.options.host);
    request_.set(http::field::content_type, "application/json");
    if (!next.token.empty()) request_.set(http::field::authorization, "Bearer " + next.token);
    request_.body() = std::move(next.body);
    request_.keep_alive(true);
    // Derives Content-Length from the body, so it has to follow the body's assignment.
    request_.prepare_payload();
    sent_ = Clock::now();
    http::async_write(stream_, request_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->Finish(true);
      self->Receive();
    });
  }

  void Receive() {
    response_ = {};
    http::async_read(stream_, buffer_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->Finish(true);
      self->Done();
    });
  }

  void Done() {
    const auto now = Clock::now();
    const bool ok = shared_.check(response_.result_int(), response_.body());
    // With a 2 s warm-up, a request sent at 1.9 s and answered at 2.1 s is left out, as is one
    // answered after stopAt.
    if (sent_ >= shared_.measureFrom && now <= shared_.stopAt) {
      latencies_.push_back(
          static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - sent_).count()));
      if (!ok) ++errors_;
    }
    Send();
  }

  void Finish(bool failed) {
    std::lock_guard lock(shared_.mutex);
    shared_.latenciesUs.insert(shared_.latenciesUs.end(), latencies_.begin(), latencies_.end());
    shared_.errors += errors_ + (failed ? 1 : 0);
  }

  beast::tcp_stream stream_;
  Shared& shared_;
  int index_;
  std::uint64_t n_ = 0;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
  beast::flat_buffer buffer_;
  Clock::time_point sent_;
  std::vector<std::uint32_t> latencies_;
  std::uint64_t errors_ = 0;
};

double Percentile(const std::vector<std::uint32_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  // Rounds down to a sample: for 200 samples and p = 0.99, 0.99 * 199 = 197.01 gives index 197.
  const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
  return sorted[index] / 1000.0;
}

}  // namespace

LoadResult RunLoad(const LoadOptions& options, const RequestMaker& make, const ReplyCheck& check) {
  Shared shared{options, make, check, {}, {}, {}, {}, 0};
  const auto start = Clock::now();
  shared.measureFrom = start + options.warmUp;
  shared.stopAt = shared.measureFrom + options.duration;

  net::io_context io;
  const net::ip::tcp::endpoint endpoint(net::ip::make_address(options.host), options.port);
  // The connects are queued before the threads start, because run() returns as soon as it has no
  // work.
  for (int c = 0; c < options.connections; ++c) std::make_shared<Connection>(io, shared, c)->Start(endpoint);
  std::vector<std::thread> threads;
  for (int t = 0; t < std::max(1, options.threads); ++t) threads.emplace_back([&] { io.run(); });
  for (auto& thread : threads) thread.join();

  LoadResult result;
  auto& latencies = shared.latenciesUs;
  std::sort(latencies.begin(), latencies.end());
  result.requests = latencies.size();
  result.errors = shared.errors;
  result.seconds = std::chrono::duration<double>(options.duration).count();
  result.p50Ms = Percentile(latencies, 0.50);
  result.p90Ms = Percentile(latencies, 0.90);
  result.p99Ms = Percentile(latencies, 0.99);
  result.maxMs = latencies.empty() ? 0 : latencies.back() / 1000.0;
  return result;
}

}  // namespace nectar::load
