#pragma once
// The HTTP of a simulated device: real requests to the game server on loopback, delivered on
// simulated time. Poll() (the App's delivery step) first sends every request queued since the
// last frame, one at a time, and waits on the wall clock for each reply however long it takes (a
// request's time-out is simulated time, and its reply is due in the next frame), so every request
// made in one frame has its reply in the next. The server sees one request at a time, and the
// order of one frame's requests is picked by the run's seed: the same seed, the same run.
//
// Picture downloads from the simulated Facebook's picture host are answered from the world and
// never leave the process.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Http.h"
#include "simfacebook/SimFacebookWorld.h"

namespace nectar::sim {

// A small, portable generator (splitmix64): the same sequence for a seed on every platform.
class SeedSequence {
 public:
  explicit SeedSequence(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  // Shuffles `items` in place (Fisher-Yates).
  template <typename T>
  void Shuffle(std::vector<T>& items) {
    for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[Next() % i]);
  }

 private:
  std::uint64_t state_;
};

// What becomes of one request to the game server, for runs that inject network faults.
struct ReplyFate {
  enum class Kind { Deliver, Delay, DropRequest, DropReply };
  Kind kind = Kind::Deliver;
  int frames = 0;  // Delay: the reply reaches the game this many frames later than it would
};
// Picks what becomes of a request before it is sent.
using FatePicker = std::function<ReplyFate(const engine::WebRequest&)>;

class SimTransport final : public engine::HttpTransport {
 public:
  // How long a reply is awaited on the wall clock before the request fails as a network error:
  // far beyond what any stall of a loaded machine lasts, so only a hung server reaches it.
  static constexpr double kWallClockLimitSeconds = 600;

  // `seed` 0 keeps one frame's requests in the order they were made. Without `fate` every reply
  // is delivered.
  SimTransport(std::unique_ptr<engine::HttpTransport> network, std::shared_ptr<fb::SimFacebookWorld> world,
               std::string pictureHost, std::uint64_t seed, FatePicker fate = {});

  void Send(engine::RequestRef request) override;
  std::vector<engine::RequestRef> Poll() override;
  std::size_t inFlight() const override { return queued_.size() + delayed_.size(); }
  std::vector<engine::RequestRef> CancelAll() override;
  void SetTimeout(double seconds) override { network_->SetTimeout(seconds); }

  // Requests that reached the game server (or another address) since the device was made.
  std::size_t sent() const { return sent_; }

  // Called after each exchange with the network (not for answered pictures), with the request as
  // it came back and the wall-clock time it took.
  using ExchangeObserver = std::function<void(const engine::WebRequest&, double milliseconds)>;
  void OnExchange(ExchangeObserver observer) { onExchange_ = std::move(observer); }

 private:
  void AnswerPicture(engine::WebRequest& request);
  // False when the request's reply is held back for later frames.
  bool Exchange(const engine::RequestRef& request);
  void TakeDelayed(std::vector<engine::RequestRef>& done);

  struct Delayed {
    engine::RequestRef request;
    int frames;
  };

  std::unique_ptr<engine::HttpTransport> network_;
  std::shared_ptr<fb::SimFacebookWorld> world_;
  std::string pictureHost_;
  bool shuffle_;
  SeedSequence order_;
  FatePicker fate_;
  std::vector<engine::RequestRef> queued_;
  std::vector<Delayed> delayed_;
  std::size_t sent_ = 0;
  ExchangeObserver onExchange_;
};

// The name a request's address goes by: the path after the server's base address without its
// query ("getplayeralldata" for BASE/getplayeralldata?x=1), or the whole address without its query
// when it is not under the base.
std::string EndpointName(std::string_view url, std::string_view base);

}  // namespace nectar::sim
