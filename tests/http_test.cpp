// The engine's HTTP layer against a real loopback server: what reaches the server, how replies
// and failures are reported, many requests in flight, completion timing and downloads.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/App.h"
#include "support/FrameUntil.h"
#include "support/LoopbackPort.h"
#include "support/LoopbackServer.h"
#include "support/Pictures.h"

namespace nectar::engine {
namespace {

using test::FrameUntil;
using test::LoopbackServer;
using test::RefusedPort;
using test::ScriptedReply;
using namespace std::chrono_literals;

class HttpTest : public ::testing::Test {
 protected:
  HttpTest() { app.log().AddListener(log); }

  // Frames the App until every request is done.
  bool Run(const std::vector<RequestRef>& requests) {
    return FrameUntil(app, [&] {
      return std::all_of(requests.begin(), requests.end(), [](const RequestRef& r) { return r->isDone; });
    });
  }
  bool Run(const RequestRef& request) { return Run(std::vector<RequestRef>{request}); }

  LoopbackServer server;  // declared first: the App closes its connections before the server stops
  std::shared_ptr<CaptureSink> log = std::make_shared<CaptureSink>();
  App app;
};

TEST_F(HttpTest, PostDeliversBodyAndHeadersByteForByte) {
  server.Reply("/plumswirlv1/addplayerdata", 200, "stored");
  // Quotes, a backslash, a NUL, UTF-8 and line breaks, and long enough to tempt "Expect: 100-continue".
  std::string body = std::string("{\"FBID\":\"10\\\"1\",\"name\":\"Zoë 🐝\"}\r\n\0tail", 42) + std::string(200'000, 'x');
  auto request = app.http().Post(server.url("/plumswirlv1/addplayerdata"), body,
                                 {{"Content-Type", "application/json"}, {"X-Trace", "a b;c"}});
  ASSERT_TRUE(Run(request));

  auto received = server.Requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].path, "/plumswirlv1/addplayerdata");
  EXPECT_EQ(received[0].body, body);
  EXPECT_EQ(received[0].HeaderCount("Content-Type"), 1u);
  EXPECT_EQ(received[0].Header("content-type"), "application/json");
  EXPECT_EQ(received[0].Header("X-Trace"), "a b;c");
  EXPECT_EQ(received[0].HeaderCount("Expect"), 0u);

  EXPECT_FALSE(request->isNetworkError);
  EXPECT_FALSE(request->isHttpError);
  EXPECT_EQ(request->responseCode, 200);
  EXPECT_EQ(request->error, "");
  EXPECT_EQ(request->text, "stored");
}

TEST_F(HttpTest, RepliesAreJudgedByStatus) {
  struct Case {
    int status;
    std::string body;
    bool httpError;
    std::string error;
  };
  const std::vector<Case> cases = {
      {200, "[]", false, ""},
      {200, "", false, ""},
      {200, "Error", false, ""},
      {399, "odd", false, ""},
      {400, "bad id", true, "HTTP/1.1 400 Bad Request"},
      {404, "no such record", true, "HTTP/1.1 404 Not Found"},
      {418, "tea", true, "HTTP/1.1 418 I'm a teapot"},  // the server's own reason phrase
      {500, "Error", true, "HTTP/1.1 500 Internal Server Error"},
  };
  std::vector<RequestRef> requests;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string path = "/case" + std::to_string(i);
    server.Reply(path, cases[i].status, cases[i].body);
    requests.push_back(app.http().Post(server.url(path), "{}"));
  }
  ASSERT_TRUE(Run(requests));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].status);
    const auto& r = *requests[i];
    EXPECT_FALSE(r.isNetworkError);
    EXPECT_EQ(r.isHttpError, cases[i].httpError);
    EXPECT_EQ(r.responseCode, cases[i].status);
    EXPECT_EQ(r.error, cases[i].error);
    EXPECT_EQ(r.text, cases[i].body);  // kept even when the status is an error
  }
}

TEST_F(HttpTest, RefusedConnectionIsANetworkError) {
  RefusedPort refused;
  auto request = app.http().Post(refused.url("/plumswirlv1/getplayerdata"), "{}");
  ASSERT_TRUE(Run(request));
  EXPECT_TRUE(request->isNetworkError);
  EXPECT_FALSE(request->isHttpError);
  EXPECT_EQ(request->responseCode, 0);
  EXPECT_EQ(request->error, "Cannot connect to destination host");
  EXPECT_EQ(request->text, "");
}

TEST_F(HttpTest, SlowReplyTimesOut) {
  server.Reply("/slow", ScriptedReply{200, "too late", "text/plain", 30s});
  auto own = std::make_shared<WebRequest>();
  own->url = server.url("/slow");
  own->timeoutSeconds = 0.2;
  app.http().Send(own);
  app.http().SetTimeout(0.3);
  auto byDefault = app.http().Get(server.url("/slow"));
  ASSERT_TRUE(Run({own, byDefault}));
  for (const auto& r : {own, byDefault}) {
    EXPECT_TRUE(r->isNetworkError);
    EXPECT_FALSE(r->isHttpError);
    EXPECT_EQ(r->error, "Request timeout");
  }
}

TEST_F(HttpTest, HundredRequestsInFlightEachGetTheirOwnReply) {
  constexpr int kCount = 100;
  // Later requests get shorter delays, so replies come back out of order.
  server.Handle("/echo", [](const test::RecordedRequest& r) {
    int n = std::stoi(r.body);
    return ScriptedReply{200, "reply " + r.body, "text/plain", std::chrono::milliseconds(3 * (kCount - n) % 97)};
  });
  std::vector<RequestRef> requests;
  std::vector<int> completed;
  for (int i = 0; i < kCount; ++i) {
    requests.push_back(app.http().Post(server.url("/echo"), std::to_string(i)));
    requests.back()->onComplete = [&completed, i](WebRequest&) { completed.push_back(i); };
  }
  EXPECT_EQ(app.http().inFlight(), static_cast<std::size_t>(kCount));
  ASSERT_TRUE(Run(requests));

  EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    EXPECT_FALSE(requests[i]->isNetworkError) << i << ": " << requests[i]->error;
    EXPECT_EQ(requests[i]->text, "reply " + std::to_string(i));
  }
  ASSERT_EQ(completed.size(), static_cast<std::size_t>(kCount));
  EXPECT_FALSE(std::is_sorted(completed.begin(), completed.end()));
  EXPECT_EQ(app.http().inFlight(), 0u);
}

// Resumes when its request is done, noting the frame.
class RequestWaiter : public ComponentOf<RequestWaiter> {
 public:
  RequestRef request;
  std::uint64_t resumedIn = 0;
  Routine Await() {
    co_await WaitFor(request);
    resumedIn = app().frameCount();
  }
};

TEST_F(HttpTest, WaitForResumesInTheCompletionFrameOrTheNextWhenBegunThere) {
  server.Reply("/a", 200, "a");
  server.Reply("/b", 200, "b");
  auto& early = app.CreateObject("early").AddComponent<RequestWaiter>();
  auto& late = app.CreateObject("late").AddComponent<RequestWaiter>();

  // Waiting since before the request completed: resumed in the frame it is delivered.
  std::uint64_t earlyDone = 0;
  early.request = app.http().Post(server.url("/a"), "");
  early.request->onComplete = [&](WebRequest&) { earlyDone = app.frameCount(); };
  early.StartCoroutine(early.Await());

  // Waiting from inside the delivery of its own completion: resumed one frame later.
  std::uint64_t lateDone = 0;
  auto request = app.http().Post(server.url("/b"), "");
  request->onComplete = [&](WebRequest&) {
    lateDone = app.frameCount();
    late.request = request;
    late.StartCoroutine(late.Await());
  };

  ASSERT_TRUE(FrameUntil(app, [&] { return early.resumedIn && late.resumedIn; }));
  EXPECT_EQ(early.resumedIn, earlyDone);
  EXPECT_EQ(late.resumedIn, lateDone + 1);
}

TEST_F(HttpTest, TextureDownloadsDecodeOnlyPicturesThatArrived) {
  const std::vector<std::uint8_t> pixels = {255, 0, 0, 255, 0,   255, 0,   255, 0, 0, 255, 255,
                                            1,   2, 3, 4,   250, 251, 252, 253, 9, 8, 7,   0};
  const std::string png = test::MakePng(3, 2, pixels);
  struct Case {
    std::string path;
    int status;
    std::string body;
    bool texture;
  };
  const std::vector<Case> cases = {
      {"/picture.png", 200, png, true},
      {"/page.html", 200, "<html>not a picture</html>", false},
      {"/truncated.png", 200, png.substr(0, png.size() / 2), false},
      {"/missing.png", 404, png, false},
  };
  std::vector<RequestRef> requests;
  for (const auto& c : cases) {
    server.Reply(c.path, ScriptedReply{c.status, c.body, "image/png", {}});
    requests.push_back(app.http().GetTexture(server.url(c.path)));
  }
  ASSERT_TRUE(Run(requests));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_FALSE(requests[i]->isNetworkError);
    ASSERT_EQ(requests[i]->texture != nullptr, cases[i].texture);
    if (!cases[i].texture) continue;
    EXPECT_EQ(requests[i]->texture->width, 3);
    EXPECT_EQ(requests[i]->texture->height, 2);
    EXPECT_EQ(requests[i]->texture->rgba, pixels);
  }
}

TEST_F(HttpTest, CompletionCallbacksAreGuardedRunOnceAndReleased) {
  server.Reply("/x", 200, "x");
  auto throwsError = app.http().Post(server.url("/x"), "");
  throwsError->onComplete = [](WebRequest&) { throw std::runtime_error("boom"); };
  auto throwsOther = app.http().Post(server.url("/x"), "");
  throwsOther->onComplete = [](WebRequest&) { throw 7; };
  int calls = 0;
  auto counts = app.http().Post(server.url("/x"), "");
  counts->onComplete = [&](WebRequest&) { ++calls; };
  // A callback that holds its own request must not keep it alive once it has run.
  std::weak_ptr<WebRequest> selfHolding;
  {
    auto request = app.http().Post(server.url("/x"), "");
    request->onComplete = [request](WebRequest&) {};
    selfHolding = request;
  }

  ASSERT_TRUE(Run({throwsError, throwsOther, counts}));
  ASSERT_TRUE(FrameUntil(app, [&] { return selfHolding.expired(); }));
  app.RunFrames(3, 0.1);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(log->Contains("Exception in request completion: boom"));
  EXPECT_TRUE(log->Contains("Exception in request completion"));
}

TEST_F(HttpTest, CancelAllEndsRequestsWithoutRunningTheirCallbacks) {
  server.Reply("/never", ScriptedReply{200, "late", "text/plain", 30s});
  bool called = false;
  auto request = app.http().Post(server.url("/never"), "");
  request->onComplete = [&](WebRequest&) { called = true; };
  ASSERT_TRUE(server.WaitForRequests(1, [&] { app.Frame(0.01); }));
  app.http().CancelAll();
  app.RunFrames(3, 0.1);
  EXPECT_TRUE(request->isDone);
  EXPECT_TRUE(request->isNetworkError);
  EXPECT_EQ(request->error, "Request aborted");
  EXPECT_FALSE(called);
  EXPECT_EQ(app.http().inFlight(), 0u);
}

TEST_F(HttpTest, BigReplyArrivesWhole) {
  std::string big(8 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919 + i / 4096) % 26);
  server.Reply("/plumswirlv1/getleaderboard", 200, big);
  auto request = app.http().Post(server.url("/plumswirlv1/getleaderboard"), "{}");
  ASSERT_TRUE(Run(request));
  EXPECT_FALSE(request->isNetworkError) << request->error;
  ASSERT_EQ(request->text.size(), big.size());
  EXPECT_TRUE(request->text == big);
}

}  // namespace
}  // namespace nectar::engine

namespace nectar::engine {
namespace {

// A reader that holds the reading thread until the test opens the gate, then returns the reply's
// length.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return open; });
  }
};

class ReplyReadingTest : public HttpTest {
 protected:
  RequestRef PostWithReader(const std::string& path, std::shared_ptr<Gate> gate) {
    auto request = std::make_shared<WebRequest>();
    request->url = server.url(path);
    request->method = "POST";
    request->readReply = [gate](const WebRequest& r) -> std::shared_ptr<void> {
      if (gate) gate->Wait();
      if (r.text == "throw") throw std::runtime_error("unreadable");
      return std::make_shared<std::size_t>(r.text.size());
    };
    request->onComplete = [this](WebRequest&) { ++completions; };
    return app.http().Send(request);
  }
  int completions = 0;
};

// The request completes only once its reply was read: the callback and a routine's wait see the
// result, and the reader ran off the main thread.
TEST_F(ReplyReadingTest, ARequestWithAReaderCompletesOnceItsReplyIsRead) {
  server.Reply("/read", 200, "twelve bytes");
  auto gate = std::make_shared<Gate>();
  auto request = PostWithReader("/read", gate);
  ASSERT_TRUE(server.WaitForRequests(1, [&] { app.Frame(0.01); }));
  app.RunFrames(20, 0.01);  // the reply is in, the reader is held
  EXPECT_FALSE(request->isDone);
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(app.http().inFlight(), 1u);
  gate->Open();
  ASSERT_TRUE(Run(request));
  EXPECT_EQ(completions, 1);
  auto length = ReadReplyOf<std::size_t>(*request);
  ASSERT_TRUE(length);
  EXPECT_EQ(*length, 12u);
  EXPECT_EQ(app.http().inFlight(), 0u);
}

// Failures are not read; a reader that throws leaves no result; the App's own setting reads in the
// delivery step that receives the reply.
TEST_F(ReplyReadingTest, FailuresAndThrowingReadersCompleteWithoutAResult) {
  server.Reply("/missing", 404, "gone");
  server.Reply("/throw", 200, "throw");
  auto missing = PostWithReader("/missing", nullptr);
  auto thrown = PostWithReader("/throw", nullptr);
  ASSERT_TRUE(Run({missing, thrown}));
  EXPECT_TRUE(missing->isHttpError);
  EXPECT_FALSE(missing->read);
  EXPECT_FALSE(thrown->isNetworkError);
  EXPECT_FALSE(thrown->read);
  EXPECT_EQ(completions, 2);

  AppConfig config;
  config.readRepliesInDelivery = true;
  App inDelivery(std::move(config));
  server.Reply("/read", 200, "abc");
  auto request = std::make_shared<WebRequest>();
  request->url = server.url("/read");
  const auto mainThread = std::this_thread::get_id();
  std::thread::id readOn;
  request->readReply = [&](const WebRequest& r) -> std::shared_ptr<void> {
    readOn = std::this_thread::get_id();
    return std::make_shared<std::size_t>(r.text.size());
  };
  inDelivery.http().Send(request);
  ASSERT_TRUE(FrameUntil(inDelivery, [&] { return request->isDone; }));
  EXPECT_EQ(readOn, mainThread);
  EXPECT_EQ(*ReadReplyOf<std::size_t>(*request), 3u);
}

// A burst of picture downloads: a few at a time reach the server, the rest wait their turn (and
// count as in flight); every one completes, decoded, and CancelAll ends those still waiting too.
TEST_F(HttpTest, PictureDownloadsGoAFewAtATime) {
  const std::string png = test::MakePng(1, 1, {1, 2, 3, 255});
  server.Reply("/hold.png", ScriptedReply{200, png, "image/png", 1h});
  server.Reply("/quick.png", ScriptedReply{200, png, "image/png", {}});
  std::vector<RequestRef> held;
  for (std::size_t i = 0; i < Http::kMaxDownloads + 4; ++i)
    held.push_back(app.http().GetTexture(server.url("/hold.png")));
  auto waiting = app.http().GetTexture(server.url("/quick.png"));
  ASSERT_TRUE(server.WaitForRequests(Http::kMaxDownloads, [&] { app.Frame(0.01); }));
  app.RunFrames(20, 0.01);
  EXPECT_EQ(server.Requests().size(), Http::kMaxDownloads);
  EXPECT_EQ(app.http().inFlight(), Http::kMaxDownloads + 5);
  EXPECT_FALSE(waiting->isDone);

  app.http().CancelAll();
  for (const auto& request : held) EXPECT_EQ(request->error, "Request aborted");
  EXPECT_TRUE(waiting->isDone);
  EXPECT_TRUE(waiting->isNetworkError);

  std::vector<RequestRef> burst;
  for (std::size_t i = 0; i < 3 * Http::kMaxDownloads; ++i)
    burst.push_back(app.http().GetTexture(server.url("/quick.png")));
  ASSERT_TRUE(Run(burst));
  for (const auto& request : burst) {
    ASSERT_TRUE(request->texture);
    EXPECT_EQ(request->texture->rgba, (std::vector<std::uint8_t>{1, 2, 3, 255}));
  }
}

// A decoded picture is freed on the App's releasing thread once its last holder lets it go, so
// that dropping hundreds of them (a scene's teardown) costs the main thread no frees.
TEST_F(HttpTest, ADecodedPictureIsFreedOffTheMainThread) {
  server.Reply("/p.png", ScriptedReply{200, test::MakePng(1, 1, {1, 2, 3, 255}), "image/png", {}});
  auto request = app.http().GetTexture(server.url("/p.png"));
  ASSERT_TRUE(Run(request));
  ASSERT_TRUE(request->texture);
  std::weak_ptr<Texture2D> texture = request->texture;
  auto shown = Sprite::Create(request->texture, AreaWithin(*request->texture, 1), Vector2{0, 0}, 1);
  request.reset();
  app.releaser().Drain();
  EXPECT_EQ(app.releaser().freed(), 0u);  // the sprite still shows it
  shown.reset();
  EXPECT_TRUE(texture.expired());
  app.releaser().Drain();
  EXPECT_EQ(app.releaser().freed(), 1u);
}

TEST_F(ReplyReadingTest, CancelAllEndsARequestWhoseReplyIsBeingRead) {
  server.Reply("/read", 200, "data");
  auto gate = std::make_shared<Gate>();
  auto request = PostWithReader("/read", gate);
  ASSERT_TRUE(server.WaitForRequests(1, [&] { app.Frame(0.01); }));
  ASSERT_TRUE(FrameUntil(app, [&] { return app.http().transport().inFlight() == 0; }));
  app.http().CancelAll();
  EXPECT_TRUE(request->isDone);
  EXPECT_TRUE(request->isNetworkError);
  EXPECT_EQ(request->error, "Request aborted");
  gate->Open();
  app.RunFrames(10, 0.01);
  EXPECT_EQ(completions, 0);
  EXPECT_FALSE(request->read);
}

// One HTTP reply sent in two steps on a raw loopback socket: the head and the body's first part
// when the request comes, the rest (or nothing, closing the connection: a cut-off body) once the
// test opens the gate.
class TwoStepServer {
 public:
  TwoStepServer(std::string head, std::string first, std::string rest, bool cutOff)
      : fd_(::socket(AF_INET, SOCK_STREAM, 0)), port_(test::BindLoopback(fd_, 1)) {
    thread_ = std::thread([=, this] { Serve(head + first, rest, cutOff); });
  }
  ~TwoStepServer() {
    gate.Open();
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stream"; }
  Gate gate;

 private:
  void Serve(const std::string& first, const std::string& rest, bool cutOff) {
    const int connection = ::accept(fd_, nullptr, nullptr);
    if (connection < 0) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    SendAll(connection, first);
    gate.Wait();
    if (!cutOff) SendAll(connection, rest);
    ::close(connection);
  }
  static void SendAll(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  int fd_;
  int port_ = 0;
  std::thread thread_;
};

// A stream reader that keeps what it is given; safe to look at from the test's thread.
class RecordingStream final : public ReplyStream {
 public:
  explicit RecordingStream(bool throwOnRead = false) : throwOnRead_(throwOnRead) {}
  void Expect(std::size_t bytes) override {
    std::lock_guard lock(mutex_);
    expected_ = bytes;
  }
  void Read(std::string_view part) override {
    std::lock_guard lock(mutex_);
    got_.append(part);
    if (throwOnRead_) throw std::runtime_error("unreadable");
  }
  void ReadAhead() override {
    std::lock_guard lock(mutex_);
    readAheadAfter_ = got_.size();
    ++readAheads_;
  }
  std::shared_ptr<void> Finish(const WebRequest& request) override {
    std::lock_guard lock(mutex_);
    finished_ = true;
    return std::make_shared<std::string>(got_ + "|" + request.text);
  }
  std::string got() const {
    std::lock_guard lock(mutex_);
    return got_;
  }
  std::size_t expected() const {
    std::lock_guard lock(mutex_);
    return expected_;
  }
  bool finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  // The bytes read before the last ReadAhead, and how many there were.
  std::size_t readAheadAfter() const {
    std::lock_guard lock(mutex_);
    return readAheadAfter_;
  }
  int readAheads() const {
    std::lock_guard lock(mutex_);
    return readAheads_;
  }

 private:
  mutable std::mutex mutex_;
  std::string got_;
  std::size_t expected_ = 0;
  std::size_t readAheadAfter_ = 0;
  int readAheads_ = 0;
  bool finished_ = false;
  bool throwOnRead_;
};

std::string Head(int status, std::size_t contentLength) {
  return "HTTP/1.1 " + std::to_string(status) +
         " Status\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(contentLength) + "\r\n\r\n";
}

// A stream reader is fed the body while it arrives: its first part before the rest is sent (and,
// with nothing else to read, it is called to read ahead on all of it), the whole body before it
// finishes, and the request completes only then. A body that is cut off or
// comes with an error status is never finished and fails as a request without a reader fails; a
// reader that throws leaves no result.
TEST_F(HttpTest, AStreamReaderReadsTheBodyWhileItArrives) {
  const std::string first(300'000, 'a');
  const std::string rest = std::string(200'000, 'b') + "end";
  const std::string body = first + rest;
  const struct Case {
    const char* name;
    int status;
    bool cutOff;
    bool throwOnRead;
  } cases[] = {
      {"whole", 200, false, false},
      {"cut off", 200, true, false},
      {"error status", 500, false, false},
      {"throwing reader", 200, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&](std::shared_ptr<RecordingStream> stream) {
      auto twoStep = std::make_unique<TwoStepServer>(Head(c.status, body.size()), first, rest, c.cutOff);
      auto request = std::make_shared<WebRequest>();
      request->url = twoStep->url();
      request->readStream = stream;
      app.http().Send(request);
      if (stream && c.status == 200) {
        // A reader that throws is given nothing after its first piece.
        EXPECT_TRUE(FrameUntil(
            app, [&] { return c.throwOnRead ? !stream->got().empty() : stream->got().size() == first.size(); }));
        EXPECT_EQ(stream->expected(), body.size());
        if (!c.throwOnRead) {
          EXPECT_TRUE(FrameUntil(app, [&] { return stream->readAheadAfter() == first.size(); }));
        }
      }
      app.RunFrames(5, 0.01);
      EXPECT_FALSE(request->isDone);
      twoStep->gate.Open();
      EXPECT_TRUE(Run(request));
      return request;
    };
    auto stream = std::make_shared<RecordingStream>(c.throwOnRead);
    const RequestRef streamed = run(stream);
    const RequestRef plain = run(nullptr);  // the same reply to a request without a reader
    EXPECT_EQ(streamed->isNetworkError, plain->isNetworkError);
    EXPECT_EQ(streamed->isHttpError, plain->isHttpError);
    EXPECT_EQ(streamed->error, plain->error);
    EXPECT_EQ(streamed->text, plain->text);
    const auto read = ReadReplyOf<std::string>(*streamed);
    if (c.status == 200 && !c.cutOff && !c.throwOnRead) {
      EXPECT_EQ(stream->got(), body);
      ASSERT_TRUE(read);
      EXPECT_EQ(*read, body + "|" + body);
    } else {
      EXPECT_FALSE(read);
      EXPECT_EQ(stream->finished(), false);
      if (c.throwOnRead) {
        EXPECT_EQ(stream->readAheads(), 0) << "a broken reader reads no further";
      }
      if (c.status != 200) {
        EXPECT_EQ(stream->got(), "");
      }
    }
  }
}

// A large announced body, reserved whole at its head, arrives in two steps: the bytes that
// arrived before and after land unchanged, and a body cut off half-way still fails.
TEST_F(HttpTest, ALargeAnnouncedBodyArrivesWholeOrFailsWhenCutOff) {
  std::string body(3 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i * 31 + i / 4096) % 26);
  const std::size_t half = body.size() / 2;
  for (const bool cutOff : {false, true}) {
    SCOPED_TRACE(cutOff ? "cut off" : "whole");
    TwoStepServer twoStep(Head(200, body.size()), body.substr(0, half), body.substr(half), cutOff);
    auto request = app.http().Post(twoStep.url(), "{}");
    EXPECT_TRUE(FrameUntil(app, [&] { return request->text.size() == half; }));
    EXPECT_FALSE(request->isDone);
    twoStep.gate.Open();
    ASSERT_TRUE(Run(request));
    EXPECT_EQ(request->isNetworkError, cutOff) << request->error;
    if (!cutOff) {
      EXPECT_TRUE(request->text == body);
    }
  }
}

// A transport that feeds only the first `fed` bytes of a body to its stream reader.
class FeedingPart final : public HttpTransport {
 public:
  explicit FeedingPart(std::size_t fed) : fed_(fed) {}
  void Send(RequestRef request) override {
    if (auto hook = std::exchange(request->onBodyPart, nullptr)) {
      request->onBodyPart = [hook, left = fed_](std::string_view part, std::size_t announced) mutable {
        part = part.substr(0, std::min(part.size(), left));
        left -= part.size();
        if (!part.empty()) hook(part, announced);
      };
    }
    inner_->Send(std::move(request));
  }
  std::vector<RequestRef> Poll() override { return inner_->Poll(); }
  std::size_t inFlight() const override { return inner_->inFlight(); }
  std::vector<RequestRef> CancelAll() override { return inner_->CancelAll(); }
  void SetTimeout(double seconds) override { inner_->SetTimeout(seconds); }

 private:
  std::size_t fed_;
  std::unique_ptr<HttpTransport> inner_ = MakeCurlTransport();
};

// A stream reader is given what the transport did not feed when the request completes: the whole
// body, or its end, on the reading thread or (replies read in the delivery step) the main thread.
TEST_F(HttpTest, AStreamReaderNotFedWhileArrivingGetsTheRestOfTheBody) {
  std::string body;
  for (int i = 0; body.size() < 300'000; ++i) body += std::to_string(i) + ",";
  server.Reply("/whole", 200, body);
  const struct Case {
    const char* name;
    std::size_t fed;
    bool inDelivery;
  } cases[] = {{"fed nothing", 0, false}, {"fed its start", 1000, false}, {"read in the delivery step", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppConfig config;
    config.readRepliesInDelivery = c.inDelivery;
    config.transport = std::make_unique<FeedingPart>(c.fed);
    App device(std::move(config));
    auto stream = std::make_shared<RecordingStream>();
    auto request = std::make_shared<WebRequest>();
    request->url = server.url("/whole");
    request->readStream = stream;
    device.http().Send(request);
    ASSERT_TRUE(FrameUntil(device, [&] { return request->isDone; }));
    ASSERT_TRUE(ReadReplyOf<std::string>(*request));
    EXPECT_EQ(*ReadReplyOf<std::string>(*request), body + "|" + body);
  }
}

// A transport that delivers a body in three parts, each handed to the stream reader either from a
// buffer of its own that it overwrites at once, or where the part lies in the text reserved for
// the announced body.
class PartsTransport final : public HttpTransport {
 public:
  PartsTransport(std::string body, bool inText) : body_(std::move(body)), inText_(inText) {}
  void Send(RequestRef request) override { sent_.push_back(std::move(request)); }
  std::vector<RequestRef> Poll() override {
    std::vector<RequestRef> done;
    for (auto& request : std::exchange(sent_, {})) {
      request->text.reserve(body_.size());
      for (std::size_t at = 0; at < body_.size(); at += body_.size() / 3 + 1) {
        const std::string_view part = std::string_view(body_).substr(at, body_.size() / 3 + 1);
        request->text.append(part);
        if (inText_) {
          request->onBodyPart(std::string_view(request->text).substr(at), body_.size());
        } else {
          scratch_.assign(part);
          request->onBodyPart(scratch_, body_.size());
          scratch_.assign(scratch_.size(), 'x');  // the transport's buffer is reused at once
        }
      }
      request->isDone = true;
      request->responseCode = 200;
      done.push_back(std::move(request));
    }
    return done;
  }
  std::size_t inFlight() const override { return sent_.size(); }
  std::vector<RequestRef> CancelAll() override { return std::exchange(sent_, {}); }
  void SetTimeout(double) override {}

 private:
  std::string body_;
  bool inText_;
  std::string scratch_;
  std::vector<RequestRef> sent_;
};

// A piece handed over from the transport's own buffer is the reader's copy; one that lies in the
// reserved text is read there. Either way the reader gets the body as it was sent.
TEST_F(HttpTest, AStreamReaderGetsTheBodyWhereverTheTransportHandsItsPiecesFrom) {
  std::string body;
  for (int i = 0; body.size() < 200'000; ++i) body += std::to_string(i * 7) + ";";
  for (const bool inText : {false, true}) {
    SCOPED_TRACE(inText ? "pieces in the text" : "pieces in the transport's buffer");
    AppConfig config;
    config.transport = std::make_unique<PartsTransport>(body, inText);
    App device(std::move(config));
    auto stream = std::make_shared<RecordingStream>();
    auto request = std::make_shared<WebRequest>();
    request->url = "http://parts.test/body";
    request->readStream = stream;
    device.http().Send(request);
    ASSERT_TRUE(FrameUntil(device, [&] { return request->isDone; }));
    ASSERT_TRUE(ReadReplyOf<std::string>(*request));
    EXPECT_TRUE(*ReadReplyOf<std::string>(*request) == body + "|" + body);
    EXPECT_EQ(stream->expected(), body.size());
  }
}

}  // namespace
}  // namespace nectar::engine
