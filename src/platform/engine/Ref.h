#pragma once
// Ref<T>: a weak handle to a scene object or component. It never dangles: once the target is
// destroyed (at the end of the frame in which Destroy was called) get() returns nullptr.
#include <memory>
#include <type_traits>
#include <unordered_map>

namespace nectar::engine {

template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}                                      // NOLINT(google-explicit-constructor)
  Ref(const std::shared_ptr<T>& target) : target_(target) {}  // NOLINT(google-explicit-constructor)
  Ref(T* target) {
    if (target) target_ = std::static_pointer_cast<T>(target->shared_from_this());
  }  // NOLINT

  T* get() const {
    auto locked = target_.lock();
    return locked && !locked->isDestroyed() ? locked.get() : nullptr;
  }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  const std::weak_ptr<T>& weak() const { return target_; }
  bool IsSameAs(const void* p) const { return !target_.expired() && target_.lock().get() == p; }

 private:
  std::weak_ptr<T> target_;
};

class Component;
class GameObject;

// Maps the objects and components of an Instantiate template to their copies, so that copied
// references that pointed inside the template point inside the copy.
class ReferenceMap {
 public:
  void Add(const GameObject* original, std::shared_ptr<GameObject> copy) { objects_[original] = std::move(copy); }
  void Add(const Component* original, std::shared_ptr<Component> copy) { components_[original] = std::move(copy); }

  template <typename T>
  void Remap(Ref<T>& ref) const {
    auto locked = ref.weak().lock();
    if (!locked) return;
    if constexpr (std::is_same_v<T, GameObject>) {
      auto it = objects_.find(locked.get());
      if (it != objects_.end()) ref = Ref<T>(it->second);
    } else {
      auto it = components_.find(static_cast<const Component*>(locked.get()));
      if (it != components_.end()) ref = Ref<T>(std::dynamic_pointer_cast<T>(it->second));
    }
  }

 private:
  std::unordered_map<const GameObject*, std::shared_ptr<GameObject>> objects_;
  std::unordered_map<const Component*, std::shared_ptr<Component>> components_;
};

}  // namespace nectar::engine
