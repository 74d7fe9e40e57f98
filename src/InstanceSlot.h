#pragma once
// The live instance of a single-instance component, kept per App (the component's "class-wide"
// `instance` field). Set when the component is created; reads as null once it is destroyed.
#include "platform/engine/App.h"

namespace nectar {

template <typename T>
struct InstanceSlot {
  engine::Ref<T> instance;
};

template <typename T>
T* InstanceOf(engine::App& app) {
  return app.Shared<InstanceSlot<T>>().instance.get();
}

template <typename T>
void SetInstance(engine::App& app, T& component) {
  app.Shared<InstanceSlot<T>>().instance = engine::Ref<T>(&component);
}

}  // namespace nectar
