#include "platform/engine/Http.h"

#include <exception>
#include <utility>

#include "platform/engine/Log.h"

namespace nectar::engine {

RequestRef Http::Send(RequestRef request) {
  transport_->Send(request);
  return request;
}

void Http::Poll() {
  for (const auto& request : transport_->Poll()) {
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
  return Send(std::move(request));
}

}  // namespace nectar::engine
