/*
 * Serves scripted HTTP replies from real threads. A listening thread accepts connections and gives
 * each its own thread, which records the request, picks a reply in Answer, waits out its delay and
 * sends it. The script and the recorded requests are shared with the test's thread under `mutex_`;
 * `changed_` wakes those waiting for a request or for the stop. The destructor must set
 * `stopping_` before it stops the server, or delayed replies would hold up the joins. RefusedPort
 * is the counterpart for connections that must fail.
 */
#include "support/LoopbackServer.h"
#include "support/LoopbackPort.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <stdexcept>

namespace nectar::test {

namespace {

// One thread per connection, so any number of delayed replies can be pending at once.
// httplib calls enqueue() and shutdown() from its listening thread only.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override {
    // Finished threads are collected here, so a long test does not pile them up until shutdown.
    Reap();
    auto& worker = workers_.emplace_back();
    // The worker is already in the list when its thread starts, so the address of `done` that the
    // lambda captures is final.
    worker.thread = std::thread([task = std::move(task), done = &worker.done] {
      task();
      // Set last, so that Reap joins a thread with nothing left to do but return and hardly
      // blocks.
      done->store(true);
    });
  }

  void shutdown() override {
    for (auto& worker : workers_) worker.thread.join();
    workers_.clear();
  }

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void Reap() {
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (!it->done.load()) {
        ++it;
        continue;
      }
      it->thread.join();
      it = workers_.erase(it);
    }
  }

  std::list<Worker> workers_;  // stable addresses: each thread writes its own `done`
};

bool SameName(std::string_view a, std::string_view b) {
  // The sizes are compared first because a string_view need not end in a null, and strncasecmp
  // alone would accept a mere prefix.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// httplib adds the peer's addresses to the headers; they were never sent.
bool AddedByServer(std::string_view name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

class LoopbackServer::Server final : public httplib::Server {
 public:
  // httplib listens with a backlog of 5; a burst of connections beyond it would have its SYNs
  // dropped and retried a second later. Listening again on Linux only raises the backlog.
  bool WidenBacklog() { return ::listen(svr_sock_, SOMAXCONN) == 0; }
};

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (SameName(key, name)) return value;
  return {};
}

std::size_t RecordedRequest::HeaderCount(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return SameName(h.first, name); }));
}

LoopbackServer::LoopbackServer() : server_(std::make_unique<Server>()) {
  // httplib takes ownership of the queue and deletes it.
  server_->new_task_queue = [] { return new ThreadPerConnection; };
  // One request per connection: no connection idles in keep-alive, so shutdown is immediate.
  server_->set_keep_alive_max_count(1);
  auto serve = [this](const httplib::Request& in, httplib::Response& out) {
    RecordedRequest request{in.method, in.path, in.target, {}, in.body};
    for (const auto& [name, value] : in.headers)
      if (!AddedByServer(name)) request.headers.emplace_back(name, value);
    // Recording comes before answering, so a handler already finds its own request in Requests(),
    // and a test can wait for a request whose reply is still delayed.
    Record(request);
    ScriptedReply reply = Answer(request);
    Delay(reply.delay, reply);
    out.status = reply.status;
    out.set_content(reply.body, reply.contentType.c_str());
  };
  const char* any = ".*";
  server_->Get(any, serve).Post(any, serve).Put(any, serve).Patch(any, serve).Delete(any, serve).Options(any, serve);

  port_ = server_->bind_to_any_port("127.0.0.1");
  // The port is bound and listening before the constructor returns, so port() and url() hold their
  // final values from then on.
  if (port_ <= 0 || !server_->WidenBacklog()) throw std::runtime_error("LoopbackServer: cannot listen on 127.0.0.1");
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is a no-op until the listening loop runs; wait for it so the destructor cannot miss it.
  while (!server_->is_running()) std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() {
  {
    // The flag changes under the lock so that a Delay between testing it and going to sleep cannot
    // miss the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  listener_.join();  // the task queue joins every connection thread before this returns
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::Reply(std::string path, int status, std::string body, std::string contentType) {
  Reply(std::move(path), ScriptedReply{status, std::move(body), std::move(contentType), {}});
}

void LoopbackServer::Reply(std::string path, ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  standing_.insert_or_assign(std::move(path), std::move(reply));
}

void LoopbackServer::ReplyOnce(std::string path, ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  once_[std::move(path)].push_back(std::move(reply));
}

void LoopbackServer::Handle(std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_.insert_or_assign(std::move(path), std::move(handler));
}

void LoopbackServer::HandleOthers(Handler handler) {
  std::lock_guard lock(mutex_);
  others_ = std::move(handler);
}

// Picks a reply by path alone, without the query or the method. The lock covers the lookup but not
// the handler's run.
ScriptedReply LoopbackServer::Answer(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // A path whose one-shot replies are used up keeps its empty queue in the map, hence the second
    // test.
    if (auto it = once_.find(request.path); it != once_.end() && !it->second.empty()) {
      ScriptedReply reply = std::move(it->second.front());
      it->second.pop_front();
      return reply;
    }
    if (auto it = handlers_.find(request.path); it != handlers_.end())
      handler = it->second;
    else if (auto standing = standing_.find(request.path); standing != standing_.end())
      return standing->second;
    else
      handler = others_;
  }
  // This runs a copy, so replacing the handler meanwhile does not disturb it. Several connection
  // threads may be in the same handler at once.
  if (handler) return handler(request);  // outside the lock: handlers may script the server
  return ScriptedReply{404, "no reply scripted for " + request.path, "text/plain", {}};
}

void LoopbackServer::Record(const RecordedRequest& request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  changed_.notify_all();
}

void LoopbackServer::Delay(std::chrono::milliseconds delay, ScriptedReply& reply) {
  if (delay <= 0ms) return;
  std::unique_lock lock(mutex_);
  // wait_for returns the predicate's value: false after the full delay, which leaves the reply as
  // scripted, and true when the server is stopping.
  if (changed_.wait_for(lock, delay, [this] { return stopping_; }))
    reply = ScriptedReply{503, "loopback server stopping", "text/plain", {}};
}

std::vector<RecordedRequest> LoopbackServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> LoopbackServer::Requests(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_)
    if (r.path == path) out.push_back(r);
  return out;
}

std::size_t LoopbackServer::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void LoopbackServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// The count covers requests still held since the last ClearRequests, not new ones since the call:
// with two recorded, waiting for 2 returns at once.
bool LoopbackServer::WaitForRequests(std::size_t count, const std::function<void()>& pump,
                                     std::chrono::milliseconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto arrived = [&] { return requests_.size() >= count; };
  std::unique_lock lock(mutex_);
  while (!arrived()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Without a pump a single wait is enough, since Record notifies on every request.
    if (!pump) return changed_.wait_until(lock, deadline, arrived);
    // The lock is released around the pump so that connection threads can record and the pump
    // itself may call this server.
    lock.unlock();
    pump();
    lock.lock();
    // Sleeps for up to 1 ms between pumps, less if the request arrives, rather than spinning.
    changed_.wait_for(lock, 1ms, arrived);
  }
  return true;
}

RefusedPort::RefusedPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  try {
    port_ = BindLoopback(fd_);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the socket is closed here.
    if (fd_ >= 0) ::close(fd_);
    throw;
  }
}

RefusedPort::~RefusedPort() { ::close(fd_); }

std::string RefusedPort::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace nectar::test
