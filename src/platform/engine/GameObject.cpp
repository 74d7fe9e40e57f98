/*
 * Carries activation down the object tree: an object is active when its own flag and its parent's
 * state both are, and a change reaches its components before its children. Component code can run
 * in the middle of a walk and alter the lists, so the activation and message walks hold shared
 * pointers and recheck flags.
 */
#include "platform/engine/GameObject.h"

#include "platform/engine/App.h"

namespace nectar::engine {

void GameObject::Attach(std::shared_ptr<Component> component) {
  Component& c = *component;
  c.object_ = this;
  components_.push_back(std::move(component));
  app_->Register(c);
  if (activeInHierarchy_) {
    app_->Awaken(c);
    if (c.enabled_ && activeInHierarchy_ && !c.destroyed_) app_->Enable(c);
  }
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  RefreshActive(parent_ ? parent_->activeInHierarchy_ : true);
}

void GameObject::RefreshActive(bool parentActive) {
  bool now = parentActive && activeSelf_;
  // With an unchanged state the children cannot change either, so the walk ends here.
  if (now == activeInHierarchy_ || destroyed_) return;
  activeInHierarchy_ = now;
  // Components may add components or children while we walk: iterate by index.
  for (std::size_t i = 0; i < components_.size(); ++i) {
    auto keep = components_[i];
    Component& c = *keep;
    if (c.destroyed_) continue;
    if (now) {
      app_->Awaken(c);
      if (c.enabled_ && activeInHierarchy_) app_->Enable(c);
    } else {
      app_->Disable(c);
      app_->StopRoutinesOf(c);
    }
  }
  for (std::size_t i = 0; i < children_.size(); ++i) {
    auto keep = children_[i];
    // Passes the member, not now: a component call above may have switched this object again.
    keep->RefreshActive(activeInHierarchy_);
  }
}

GameObject* GameObject::FindChild(std::string_view name) const {
  for (const auto& child : children_)
    if (!child->destroyed_ && child->name_ == name) return child.get();
  return nullptr;
}

GameObject* GameObject::FindPath(std::string_view path) const {
  const GameObject* at = this;
  while (at && !path.empty()) {
    auto slash = path.find('/');
    // For "a/b" this finds "a", then "b" below it; an empty path gives this object itself.
    at = at->FindChild(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return const_cast<GameObject*>(at);
}

bool GameObject::SendMessage(std::string_view operation) {
  bool handled = false;
  auto keep = components_;  // operations may add or destroy components
  for (const auto& c : keep) {
    if (c->destroyed_) continue;
    // Invoke stands before handled, so later components are still called after one has answered.
    app_->Guard(*c, "SendMessage", [&] { handled = c->Invoke(operation) || handled; });
  }
  return handled;
}

void GameObject::BroadcastMessage(std::string_view operation) {
  if (!activeInHierarchy_ || destroyed_) return;
  SendMessage(operation);
  auto keep = children_;
  for (const auto& child : keep) child->BroadcastMessage(operation);
}

}  // namespace nectar::engine
