/*
 * Passes a component's requests to the App of its object, calling Enable or Disable only when the
 * flag changes on an active object.
 */
#include "platform/engine/Component.h"

#include "platform/engine/App.h"
#include "platform/engine/GameObject.h"

namespace nectar::engine {

App& Component::app() const { return object_->app(); }

const std::string& Component::name() const { return object_->name(); }

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // The new flag is kept even so: GameObject reads it when the object is next activated.
  if (!object_ || destroyed_ || !object_->activeInHierarchy()) return;
  if (enabled)
    app().Enable(*this);
  else
    app().Disable(*this);
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && !destroyed_ && object_ && object_->activeInHierarchy();
}

RoutineId Component::StartCoroutine(Routine routine) { return app().StartRoutine(*this, std::move(routine)); }

void Component::StopCoroutine(RoutineId id) { app().StopRoutine(id); }

void Component::StopAllCoroutines() { app().StopRoutinesOf(*this); }

}  // namespace nectar::engine
