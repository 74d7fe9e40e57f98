#pragma once
// The live instance of a kit component, kept per App. Set when the component wakes; reads as
// null once it is destroyed.
#include "platform/engine/App.h"

namespace nectar::kit::detail {

template <typename T>
struct KitInstanceSlot {
  engine::Ref<T> instance;
};

template <typename T>
T* KitInstance(engine::App& app) {
  return app.Shared<KitInstanceSlot<T>>().instance.get();
}

template <typename T>
void SetKitInstance(T& component) {
  component.app().template Shared<KitInstanceSlot<T>>().instance = engine::Ref<T>(&component);
}

}  // namespace nectar::kit::detail
