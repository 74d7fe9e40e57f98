#include "platform/engine/Http.h"

#include <exception>
#include <utility>

#include "platform/engine/Log.h"
#include "platform/engine/Releaser.h"
#include "platform/engine/ReplyReader.h"

namespace nectar::engine {

RequestRef Http::Send(RequestRef request) {
  if (request->wantTexture) {
    if (downloads_ >= kMaxDownloads) {
      waitingDownloads_.push_back(request);
      return request;
    }
    ++downloads_;
  }
  if (request->readStream && !readInPoll_) {
    // The transport feeds the body to the reading thread as it takes it in.
    // Weakly: the request holds the hook.
    request->onBodyPart = [reader = replyReader_.get(), weak = std::weak_ptr<WebRequest>(request)](
                              std::string_view part, std::size_t announced) {
      if (const RequestRef r = weak.lock()) reader->Feed(r, part, announced);
    };
  }
  transport_->Send(request);
  return request;
}

void Http::SendWaitingDownloads() {
  while (downloads_ < kMaxDownloads && !waitingDownloads_.empty()) {
    ++downloads_;
    transport_->Send(waitingDownloads_.front());
    waitingDownloads_.pop_front();
  }
}

namespace {

// Whether a received request still has its reply to read: a reader, a reply that arrived, and no
// texture the transport already decoded.
bool ToRead(const WebRequest& request) {
  return (request.readReply || request.readStream) && !request.isNetworkError && !request.isHttpError &&
         !(request.wantTexture && request.texture);
}

std::shared_ptr<void> DecodeTexture(const WebRequest& request, const std::shared_ptr<Releaser>& releaser) {
  auto decoded = Texture2D::Decode(request.text);
  return decoded ? MakeReleased(std::move(*decoded), releaser) : nullptr;
}

}  // namespace

Http::Http(std::unique_ptr<HttpTransport> transport, Log& log, std::shared_ptr<Releaser> releaser)
    : transport_(std::move(transport)),
      log_(&log),
      replyReader_(std::make_unique<ReplyReader>()),
      releaser_(std::move(releaser)) {}

Http::~Http() = default;

std::size_t Http::inFlight() const {
  return transport_->inFlight() + replyReader_->pending() + waitingDownloads_.size();
}

void Http::Poll() {
  // Requests whose replies were read since the last poll complete first, then those received
  // now; a received reply with a reader goes to the reading thread and completes later.
  std::vector<RequestRef> completed = replyReader_->TakeRead();
  for (auto& request : transport_->Poll()) {
    request->onBodyPart = nullptr;
    if (!ToRead(*request) && request->readStream) replyReader_->Drop(*request);
    if (ToRead(*request)) {
      if (readInPoll_) {
        ReadNow(*request);
        completed.push_back(std::move(request));
        continue;
      }
      request->isDone = false;
      replyReader_->Read(std::move(request));
    } else {
      completed.push_back(std::move(request));
    }
  }
  for (const auto& request : completed) {
    if (!request->wantTexture) continue;
    --downloads_;
    if (!request->texture && request->read) request->texture = std::static_pointer_cast<Texture2D>(request->read);
  }
  SendWaitingDownloads();
  for (const auto& request : completed) {
    // Taken out before it runs: it runs once, and a callback holding its own request does not
    // keep it alive.
    auto callback = std::exchange(request->onComplete, nullptr);
    if (!callback) continue;
    try {
      callback(*request);
    } catch (const std::exception& e) {
      log_->Error(std::string("Exception in request completion: ") + e.what());
    } catch (...) {
      log_->Error("Exception in request completion");
    }
  }
}

void Http::CancelAll() {
  for (const auto& request : transport_->CancelAll()) request->onComplete = nullptr;
  for (const auto& request : replyReader_->CancelAll()) request->onComplete = nullptr;
  for (const auto& request : waitingDownloads_) {
    request->isDone = true;
    request->isNetworkError = true;
    request->error = "Request aborted";
    request->onComplete = nullptr;
  }
  waitingDownloads_.clear();
  downloads_ = 0;
}

RequestRef Http::Post(std::string url, std::string body, Headers headers) {
  auto request = std::make_shared<WebRequest>();
  request->url = std::move(url);
  request->method = "POST";
  request->body = std::move(body);
  request->headers = std::move(headers);
  return Send(std::move(request));
}

RequestRef Http::Get(std::string url) {
  auto request = std::make_shared<WebRequest>();
  request->url = std::move(url);
  return Send(std::move(request));
}

RequestRef Http::GetTexture(std::string url) {
  auto request = std::make_shared<WebRequest>();
  request->url = std::move(url);
  request->wantTexture = true;
  request->readReply = [releaser = releaser_](const WebRequest& r) { return DecodeTexture(r, releaser); };
  return Send(std::move(request));
}

}  // namespace nectar::engine
