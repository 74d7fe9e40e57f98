#pragma once
// A closed-loop HTTP/1.1 load generator: a fixed number of keep-alive connections to one
// loopback server, each sending its next request as soon as the previous reply arrived, for a
// bounded time. Latencies are kept whole and summarised at the end.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nectar::load {

struct LoadRequest {
  std::string method = "POST";
  std::string target;  // path on the server
  std::string token;   // bearer token, "" for none
  std::string body;
};

// Builds the `n`-th request (counting from 0) of connection `connection`; false when the
// connection has nothing more to send.
using RequestMaker = std::function<bool(int connection, std::uint64_t n, LoadRequest& request)>;
// Judges a reply; false counts it as an error.
using ReplyCheck = std::function<bool(int status, const std::string& body)>;

struct LoadOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 3333;
  int connections = 64;
  int threads = 4;
  std::chrono::milliseconds warmUp{1000};
  std::chrono::milliseconds duration{10000};
};

struct LoadResult {
  std::uint64_t requests = 0;  // measured (after the warm-up)
  std::uint64_t errors = 0;
  double seconds = 0;
  double p50Ms = 0, p90Ms = 0, p99Ms = 0, maxMs = 0;
  double rate() const { return seconds > 0 ? static_cast<double>(requests) / seconds : 0; }
};

LoadResult RunLoad(const LoadOptions& options, const RequestMaker& make, const ReplyCheck& check);

}  // namespace nectar::load
