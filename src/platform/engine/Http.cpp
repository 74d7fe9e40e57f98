#include "platform/engine/Http.h"

#include <exception>

#include "platform/engine/Log.h"

namespace nectar::engine {

RequestRef Http::Send(RequestRef request) {
  if (request->onComplete) {
    request->onComplete = [log = log_, callback = std::move(request->onComplete)](WebRequest& done) {
      try {
        callback(done);
      } catch (const std::exception& e) {
        log->Error(std::string("Exception in request completion: ") + e.what());
      } catch (...) {
        log->Error("Exception in request completion");
      }
    };
  }
  transport_->Send(request);
  return request;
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
