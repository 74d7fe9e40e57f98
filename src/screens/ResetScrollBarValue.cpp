/*
 * Each enabling starts a coroutine that waits one frame, then zeroes the scroll bar if there is
 * one.
 */
#include "screens/ResetScrollBarValue.h"

#include "platform/engine/Widgets.h"

namespace nectar {

void ResetScrollBarValue::OnEnable() { StartCoroutine(ResetAfterAFrame()); }

engine::Routine ResetScrollBarValue::ResetAfterAFrame() {
  co_await engine::NextFrame();
  if (auto* bar = GetComponent<engine::Scrollbar>()) bar->value = 0;
}

}  // namespace nectar
