#pragma once
// Component: behaviour attached to a scene object, driven by the App's run loop.
//
// Lifecycle: Awake() when created on an active object (else at its first activation), then
// OnEnable(); Start() once, before its first Update(); Update() and OnGUI() every frame while
// enabled on an active object; OnDisable() at every disable; OnDestroy() at the end of the frame
// in which it (or its object) was destroyed.
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"

namespace nectar::engine {

class App;
class GameObject;

class Component : public std::enable_shared_from_this<Component> {
 public:
  virtual ~Component() = default;

  GameObject& gameObject() const { return *object_; }
  App& app() const;
  const std::string& name() const;  // the object's name

  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool isActiveAndEnabled() const;
  bool isDestroyed() const { return destroyed_; }

  template <typename T>
  T* GetComponent() const;

  // Starts a routine owned by this component; its first step runs before this returns.
  RoutineId StartCoroutine(Routine routine);
  void StopCoroutine(RoutineId id);
  void StopAllCoroutines();

  // An operation by name, for SendMessage/BroadcastMessage. Returns false when this component
  // has no operation of that name.
  virtual bool Invoke(std::string_view operation) {
    (void)operation;
    return false;
  }

  // A copy of this component with its field values, not yet attached (used by Instantiate).
  virtual std::shared_ptr<Component> Clone() const = 0;
  // Points copied references that lead into an Instantiate template at the copies.
  virtual void RemapReferences(const ReferenceMap& map) { (void)map; }

 protected:
  Component() = default;
  // Copies keep field values and the enabled flag, not the attachment or lifecycle state.
  Component(const Component& other) : std::enable_shared_from_this<Component>(), enabled_(other.enabled_) {}
  Component& operator=(const Component&) = delete;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnGUI() {}
  virtual void OnDestroy() {}

 private:
  friend class App;
  friend class GameObject;
  GameObject* object_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool destroyed_ = false;
  bool enableCalled_ = false;  // OnEnable ran and OnDisable has not yet
  bool pendingDestroy_ = false;
  std::size_t registryIndex_ = 0;
  std::size_t liveRoutines_ = 0;  // its routines not yet finished
};

// Base for concrete components: provides Clone() from the copy constructor.
template <typename Derived>
class ComponentOf : public Component {
 public:
  std::shared_ptr<Component> Clone() const override {
    return std::make_shared<Derived>(static_cast<const Derived&>(*this));
  }

 protected:
  ComponentOf() = default;
  ComponentOf(const ComponentOf&) = default;
};

}  // namespace nectar::engine
