#include "SimTransport.h"

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "platform/engine/Texture.h"
#include "simfacebook/SimGraph.h"

namespace nectar::sim {

std::uint64_t SeedSequence::Next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

SimTransport::SimTransport(std::unique_ptr<engine::HttpTransport> network, std::shared_ptr<fb::SimFacebookWorld> world,
                           std::string pictureHost, std::uint64_t seed, FatePicker fate)
    : network_(std::move(network)),
      world_(std::move(world)),
      pictureHost_(std::move(pictureHost) + "/"),
      shuffle_(seed != 0),
      order_(seed),
      fate_(std::move(fate)) {}

void SimTransport::Send(engine::RequestRef request) { queued_.push_back(std::move(request)); }

std::vector<engine::RequestRef> SimTransport::Poll() {
  std::vector<engine::RequestRef> done;
  TakeDelayed(done);
  std::vector<engine::RequestRef> batch;
  batch.swap(queued_);
  if (shuffle_) order_.Shuffle(batch);
  for (auto& request : batch) {
    if (request->url.starts_with(pictureHost_))
      AnswerPicture(*request);
    else if (!Exchange(request))
      continue;
    done.push_back(std::move(request));
  }
  return done;
}

// Replies held back by a delay fault whose time has come, in the order they were held.
void SimTransport::TakeDelayed(std::vector<engine::RequestRef>& done) {
  std::erase_if(delayed_, [&](Delayed& held) {
    if (--held.frames > 0) return false;
    done.push_back(std::move(held.request));
    return true;
  });
}

namespace {
// How a request whose reply never comes ends, as the engine reports a time-out.
void TimeOut(engine::WebRequest& request) {
  request.isDone = true;
  request.isNetworkError = true;
  request.responseCode = 0;
  request.text.clear();
  request.error = "Request timeout";
}
}  // namespace

// One request to the network and its reply. The request's time-out counts simulated seconds, and
// its reply is due in the next frame, so the wait on the wall clock is not bounded by it: a process
// stalled for longer (a loaded or paused machine) must not make the game see a time-out that
// another run of the same seed does not. Only a server silent for kWallClockLimitSeconds ends the
// wait, as a network error that names it.
bool SimTransport::Exchange(const engine::RequestRef& request) {
  const ReplyFate fate = fate_ ? fate_(*request) : ReplyFate{};
  if (fate.kind == ReplyFate::Kind::DropRequest) {
    TimeOut(*request);
    return true;
  }
  ++sent_;
  const auto started = std::chrono::steady_clock::now();
  const double simulatedTimeout = std::exchange(request->timeoutSeconds, kWallClockLimitSeconds);
  network_->Send(request);
  for (;;) {
    network_->Poll();
    if (request->isDone) break;
    if (network_->inFlight() == 0) {
      request->isDone = true;
      request->isNetworkError = true;
      request->error = "Request aborted";
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  request->timeoutSeconds = simulatedTimeout;
  if (request->isNetworkError && request->error == "Request timeout")
    request->error =
        "the network gave no reply in " + std::to_string(static_cast<int>(kWallClockLimitSeconds)) + " s of wall clock";
  if (onExchange_)
    onExchange_(*request,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  if (fate.kind == ReplyFate::Kind::DropReply) TimeOut(*request);
  if (fate.kind == ReplyFate::Kind::Delay && fate.frames > 0) {
    delayed_.push_back({request, fate.frames});
    return false;
  }
  return true;
}

std::string EndpointName(std::string_view url, std::string_view base) {
  const auto query = url.find_first_of("?#");
  if (query != std::string_view::npos) url = url.substr(0, query);
  while (base.ends_with('/')) base.remove_suffix(1);
  if (!base.empty() && url.starts_with(base) && url.size() > base.size() + 1 && url[base.size()] == '/')
    return std::string(url.substr(base.size() + 1));
  return std::string(url);
}

void SimTransport::AnswerPicture(engine::WebRequest& request) {
  const std::string path = request.url.substr(pictureHost_.size());
  const auto answer = fb::AnswerGraph(*world_, "", path, fb::HttpMethod::GET, {});
  request.isDone = true;
  request.responseCode = answer.status;
  if (answer.status >= 400) {
    request.isHttpError = true;
    request.error =
        "HTTP/1.1 " + std::to_string(answer.status) + (answer.status == 404 ? " Not Found" : " Bad Request");
    request.text = answer.body;
    return;
  }
  request.text = answer.picture.empty() ? answer.body : answer.picture;
  if (request.wantTexture)
    if (auto decoded = engine::Texture2D::Decode(request.text))
      request.texture = std::make_shared<engine::Texture2D>(std::move(*decoded));
}

std::vector<engine::RequestRef> SimTransport::CancelAll() {
  std::vector<engine::RequestRef> cancelled;
  cancelled.swap(queued_);
  for (auto& held : delayed_) cancelled.push_back(std::move(held.request));
  delayed_.clear();
  for (auto& request : cancelled) {
    request->isDone = true;
    request->isNetworkError = true;
    request->error = "Request aborted";
  }
  auto more = network_->CancelAll();
  cancelled.insert(cancelled.end(), more.begin(), more.end());
  return cancelled;
}

}  // namespace nectar::sim
