#pragma once
// One connection pool for every device of a population: each game start gets a transport that
// forwards to the shared one, so a thousand devices hold a few sockets instead of one each. A
// device's transport sends one request at a time and waits for its reply, so the devices never
// see each other's completions.
#include <memory>

#include "platform/engine/Http.h"

namespace nectar::sim::population {

class ForwardingTransport final : public engine::HttpTransport {
 public:
  explicit ForwardingTransport(std::shared_ptr<engine::HttpTransport> shared) : shared_(std::move(shared)) {}
  void Send(engine::RequestRef request) override { shared_->Send(std::move(request)); }
  std::vector<engine::RequestRef> Poll() override { return shared_->Poll(); }
  std::size_t inFlight() const override { return shared_->inFlight(); }
  std::vector<engine::RequestRef> CancelAll() override { return shared_->CancelAll(); }
  void SetTimeout(double seconds) override { shared_->SetTimeout(seconds); }

 private:
  std::shared_ptr<engine::HttpTransport> shared_;
};

}  // namespace nectar::sim::population
