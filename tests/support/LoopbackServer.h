#pragma once
// A real HTTP server on 127.0.0.1 (ephemeral port) for tests: scripted replies per path, every
// request recorded. It serves each connection on its own thread; every member is thread-safe.
//
//   LoopbackServer server;
//   server.Reply("/plumswirlv1/getplayeralldata", 200, "[]");
//   auto request = app.http().Post(server.url("/plumswirlv1/getplayeralldata"), body);
//   ... frame the App until request->isDone ...
//   EXPECT_EQ(server.Requests().at(0).body, body);
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace nectar::test {

using namespace std::chrono_literals;

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::chrono::milliseconds delay{0};  // wait before replying; cut short (503) when the server stops
};

struct RecordedRequest {
  std::string method;
  std::string path;                                          // without the query
  std::string target;                                        // as sent: path and query
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, grouped by name
  std::string body;

  // The first value of a header (names compare case-insensitively); "" when absent.
  std::string Header(std::string_view name) const;
  std::size_t HeaderCount(std::string_view name) const;
};

class LoopbackServer {
 public:
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  LoopbackServer();
  // Cuts delayed replies short and closes every connection, then joins all threads.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;

  // Replies for a path, any method. Precedence: queued one-shot replies, then a handler, then
  // the standing reply; a path with none of them gets 404 "no reply scripted for <path>".
  void Reply(std::string path, int status, std::string body, std::string contentType = "application/json");
  void Reply(std::string path, ScriptedReply reply);
  void ReplyOnce(std::string path, ScriptedReply reply);
  void Handle(std::string path, Handler handler);
  // Answers every path that has none of the replies above (instead of the 404).
  void HandleOthers(Handler handler);

  // Requests in the order they arrived (recorded before any delay).
  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> Requests(std::string_view path) const;
  std::size_t requestCount() const;
  void ClearRequests();
  // Waits until `count` requests have arrived, calling `pump` (e.g. one App frame) between
  // looks; false when `limit` passed first.
  bool WaitForRequests(std::size_t count, const std::function<void()>& pump = {},
                       std::chrono::milliseconds limit = 10s) const;

 private:
  class Server;
  ScriptedReply Answer(const RecordedRequest& request);
  void Record(const RecordedRequest& request);
  void Delay(std::chrono::milliseconds delay, ScriptedReply& reply);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;  // a request arrived, or the server is stopping
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, ScriptedReply, std::less<>> standing_;
  std::map<std::string, std::deque<ScriptedReply>, std::less<>> once_;
  std::map<std::string, Handler, std::less<>> handlers_;
  Handler others_;

  std::unique_ptr<Server> server_;
  int port_ = 0;
  std::thread listener_;
};

// A loopback port that refuses connections: bound but never listening, and kept reserved
// (so nothing else takes it) while this object lives.
class RefusedPort {
 public:
  RefusedPort();
  ~RefusedPort();
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;
  int port() const { return port_; }
  std::string url(std::string_view path = "/") const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace nectar::test
