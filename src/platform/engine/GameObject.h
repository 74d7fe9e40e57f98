#pragma once
// Scene objects: a name, an active flag, a parent and children, components, and a transform.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"

namespace nectar::engine {

struct Vector3 {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const Vector3&, const Vector3&) = default;
};

struct Transform {
  Vector3 localPosition;
  Vector3 localEulerAngles;  // degrees
  Vector3 localScale{1, 1, 1};
};

class GameObject : public std::enable_shared_from_this<GameObject> {
 public:
  GameObject(App& app, std::string name) : app_(&app), name_(std::move(name)) {}
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  App& app() const { return *app_; }
  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  // Activation runs Awake/OnEnable below; deactivation runs OnDisable and stops routines below.
  void SetActive(bool active);
  bool isDestroyed() const { return destroyed_; }

  GameObject* parent() const { return parent_; }
  const std::vector<std::shared_ptr<GameObject>>& children() const { return children_; }
  // A direct child by exact name, active or not.
  GameObject* FindChild(std::string_view name) const;
  // A descendant by a path of names separated by '/', active or not.
  GameObject* FindPath(std::string_view path) const;

  template <typename T, typename... Args>
  T& AddComponent(Args&&... args) {
    auto component = std::make_shared<T>(std::forward<Args>(args)...);
    T& ref = *component;
    Attach(std::move(component));
    return ref;
  }
  template <typename T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->isDestroyed()) return t;
    return nullptr;
  }
  template <typename T>
  T* GetComponentInChildren() const;  // this object first, then active descendants depth first
  template <typename T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

  // Calls the named operation on every component of this object that has it.
  // Returns whether any component had it.
  bool SendMessage(std::string_view operation);
  // SendMessage to this object and every active object below it; inactive objects are skipped.
  void BroadcastMessage(std::string_view operation);

  Transform transform;

 private:
  friend class App;
  void Attach(std::shared_ptr<Component> component);
  void RefreshActive(bool parentActive);

  App* app_;
  std::string name_;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyed_ = false;
  GameObject* parent_ = nullptr;
  std::vector<std::shared_ptr<GameObject>> children_;
  std::vector<std::shared_ptr<Component>> components_;
};

template <typename T>
T* Component::GetComponent() const {
  return object_ ? object_->GetComponent<T>() : nullptr;
}

template <typename T>
T* GameObject::GetComponentInChildren() const {
  if (activeInHierarchy_)
    if (auto* t = GetComponent<T>()) return t;
  for (const auto& child : children_)
    if (auto* t = child->GetComponentInChildren<T>()) return t;
  return nullptr;
}

template <typename T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  if (!includeInactive && !activeInHierarchy_) return out;
  for (const auto& c : components_)
    if (auto* t = dynamic_cast<T*>(c.get()); t && !c->isDestroyed()) out.push_back(t);
  for (const auto& child : children_) {
    auto more = child->GetComponentsInChildren<T>(includeInactive);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

using ObjectRef = Ref<GameObject>;

// Shows or hides the object a handle names; a handle to nothing is left alone.
inline void SetShown(const ObjectRef& object, bool shown) {
  if (auto* o = object.get()) o->SetActive(shown);
}

}  // namespace nectar::engine
