#pragma once
// Routines: C++20 coroutines started on a component. The first step runs inside StartCoroutine,
// up to its first wait; the App resumes a routine once its wait is satisfied, testing a wait begun
// in frame N first in frame N+1.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace nectar::engine {

struct RoutineState;

// What a suspended routine waits for.
struct Wait {
  enum class Kind { Frame, Seconds, Until };
  Kind kind = Kind::Frame;
  double untilTime = 0;             // Seconds: resume when the engine clock reaches it
  std::function<bool()> condition;  // Until: resume when it returns true
};

class Routine {
 public:
  struct promise_type {
    RoutineState* state = nullptr;
    std::exception_ptr failure;
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { failure = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();
  }
  // Hands the coroutine over to the scheduler.
  Handle Release() { return std::exchange(handle_, {}); }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  Handle handle_;
};

// Identifies a started routine; stays valid (and harmless) after the routine ended.
struct RoutineId {
  std::uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
  friend bool operator==(RoutineId, RoutineId) = default;
};

namespace detail {
void BeginWait(RoutineState& state, Wait wait);
}

// Awaitable for a Wait: `co_await NextFrame();`, `co_await WaitSeconds(2);`, `co_await WaitUntil(...)`.
struct WaitAwaiter {
  Wait wait;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) { detail::BeginWait(*h.promise().state, std::move(wait)); }
  void await_resume() const noexcept {}
};

inline WaitAwaiter NextFrame() { return {Wait{Wait::Kind::Frame, 0, {}}}; }
WaitAwaiter WaitSeconds(double seconds);  // on the engine clock, from the moment the wait begins
inline WaitAwaiter WaitUntil(std::function<bool()> condition) {
  return {Wait{Wait::Kind::Until, 0, std::move(condition)}};
}

}  // namespace nectar::engine
