#pragma once
// Runs an App's frames until a condition holds, for tests that wait on real I/O (loopback
// HTTP): bounded by wall-clock time, never a fixed sleep that a test relies on.
#include <chrono>
#include <functional>

namespace nectar::engine {
class App;
}

namespace nectar::test {

// Calls app.Frame(dt) until `done()` is true (tested before each frame); false when `limit`
// passed first. Between frames it yields the processor briefly so loopback peers can run.
bool FrameUntil(engine::App& app, const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10), double dt = 1.0 / 60);

}  // namespace nectar::test
