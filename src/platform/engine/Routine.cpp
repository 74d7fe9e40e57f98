/*
 * Builds timed waits and stamps each wait with its starting frame as a routine suspends.
 */
#include "platform/engine/Routine.h"

#include "platform/engine/App.h"

namespace nectar::engine {

WaitAwaiter WaitSeconds(double seconds) { return {Wait{Wait::Kind::Seconds, seconds, {}}}; }

namespace detail {

void BeginWait(RoutineState& state, Wait wait) {
  // Turns the delay into a deadline: 2 seconds begun at clock 10 gives 12.
  if (wait.kind == Wait::Kind::Seconds) wait.untilTime += state.app->time();
  state.wait = std::move(wait);
  state.waitFrame = state.app->frameCount();
}

}  // namespace detail
}  // namespace nectar::engine
