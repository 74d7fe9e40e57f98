#pragma once
// Marker for operations called back from native code. It takes the callback's type and keeps
// nothing.
#include <typeinfo>

namespace nectar {

struct MonoPInvokeCallbackAttribute {
  explicit MonoPInvokeCallbackAttribute(const std::type_info& type) noexcept { (void)type; }
};

}  // namespace nectar
