#pragma once
// A kit event: listeners called in order when it is raised.
#include <functional>
#include <vector>

#include "platform/engine/App.h"

namespace nectar::kit {

class Event {
 public:
  using Listener = std::function<void()>;
  void AddListener(Listener listener) { listeners_.push_back(std::move(listener)); }
  // A listener that throws is logged against `raiser`; the others still run.
  void Raise(engine::Component& raiser) const {
    auto listeners = listeners_;
    for (auto& listener : listeners) raiser.app().Guard(raiser, "event", [&] { listener(); });
  }

 private:
  std::vector<Listener> listeners_;
};

}  // namespace nectar::kit
