#pragma once
// The live instance of a single-instance component, kept per App (the component's "class-wide"
// `instance` field). Set when the component wakes; reads as null once it is destroyed.
#include "platform/engine/App.h"

namespace nectar::engine {

template <typename T>
struct InstanceSlot {
  Ref<T> instance;
};

template <typename T>
T* InstanceOf(App& app) {
  return app.Shared<InstanceSlot<T>>().instance.get();
}

template <typename T>
void SetInstance(T& component) {
  component.app().template Shared<InstanceSlot<T>>().instance = Ref<T>(&component);
}

}  // namespace nectar::engine
