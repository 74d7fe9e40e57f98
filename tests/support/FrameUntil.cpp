/*
 * Steps an App frame by frame until a condition holds, testing it before the deadline, so one
 * already true succeeds even with a zero limit.
 */
#include "support/FrameUntil.h"

#include <thread>

#include "platform/engine/App.h"

namespace nectar::test {

bool FrameUntil(engine::App& app, const std::function<bool()>& done, std::chrono::milliseconds limit, double dt) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    app.Frame(dt);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace nectar::test
