/*
 * Drives one game: Frame delivers posted calls and HTTP replies, starts new components, then runs
 * input, Update, routines and OnGUI, and leaves destruction and a scene change to the end. The
 * object tree owns the components through shared pointers, while registry_ and pendingStart_ hold
 * raw ones, so a destroy path must clear both before the memory goes. inFrame_ decides whether
 * Destroy and LoadScene act at once or wait. Component callbacks, queued calls and routine bodies
 * have their exceptions logged, so one failure does not end the loop. Only posted_ is guarded by a
 * lock here; the rest belongs to the main thread.
 */
#include "platform/engine/App.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "platform/engine/Format.h"
#include "platform/engine/HeapPolicy.h"

namespace nectar::engine {

// Members initialise in their declared order, not the order written here: http_ is handed log_ and
// releaser_, so both must stay declared ahead of it.
App::App(AppConfig config)
    : name_(std::move(config.name)),
      prefs_(config.preferences ? std::move(config.preferences) : std::make_unique<MemoryPreferences>()),
      http_(std::make_unique<Http>(config.transport ? std::move(config.transport) : MakeCurlTransport(config.curl),
                                   log_, releaser_)),
      reachability_(config.reachability),
      persistentDataPath_(std::move(config.persistentDataPath)) {
  KeepFreedHeapMemory();  // no frame pays for returning memory to the kernel
  http_->SetReadRepliesInPoll(config.readRepliesInDelivery);
}

App::~App() {
  // Routines first (their frames may refer to components), then requests, then the scene.
  for (auto& r : routines_) FinishRoutine(*r);
  routines_.clear();
  http_->CancelAll();
  {
    std::lock_guard lock(postedMutex_);
    posted_.clear();
  }
  input_.clear();
  for (auto& root : std::vector<std::shared_ptr<GameObject>>(roots_)) Teardown(*root);
  ForgetDestroyedStarts();
  roots_.clear();
}

// ---- run loop -------------------------------------------------------------------------------

void App::Frame(double dt) {
  inFrame_ = true;
  ++frame_;
  time_ += dt;
  log_.SetStamp(frame_, time_);

  // Swapped out under the lock but run without it: a callback that calls Post would otherwise lock
  // the same mutex twice. Its new post lands in the emptied queue and waits for the next frame.
  std::vector<std::function<void()>> posted;
  {
    std::lock_guard lock(postedMutex_);
    posted.swap(posted_);
  }
  RunQueued(std::move(posted), "callback");
  http_->Poll();
  StartPending();
  RunQueued(std::exchange(input_, {}), "input");
  // The size is read once and slots are reached by index, because an Update may add components,
  // which can reallocate registry_. Newcomers lie beyond n and get Start in a later frame before
  // their first Update; a null slot is a destroyed component.
  for (std::size_t i = 0, n = registry_.size(); i < n; ++i) {
    Component* c = registry_[i];
    if (c && c->started_ && c->isActiveAndEnabled()) Guard(*c, "Update", [c] { c->Update(); });
  }
  ResumeRoutines();
  for (std::size_t i = 0, n = registry_.size(); i < n; ++i) {
    Component* c = registry_[i];
    if (c && c->started_ && c->isActiveAndEnabled()) Guard(*c, "OnGUI", [c] { c->OnGUI(); });
  }
  DestroyPending();
  inFrame_ = false;
  if (!pendingScene_.empty()) ReplaceScene(std::exchange(pendingScene_, {}));
}

void App::RunFrames(int count, double dt) {
  for (int i = 0; i < count; ++i) Frame(dt);
}

// Runs what was queued before this call; what the calls queue waits for the next frame.
void App::RunQueued(std::vector<std::function<void()>> batch, const char* what) {
  for (auto& call : batch) {
    try {
      call();
    } catch (...) {
      LogFailure(nullptr, what, std::current_exception());
    }
  }
}

void App::Post(std::function<void()> callback) {
  std::lock_guard lock(postedMutex_);
  posted_.push_back(std::move(callback));
}

// Takes no lock, unlike Post, so it must be called on the main thread.
void App::QueueInput(std::function<void()> event) { input_.push_back(std::move(event)); }

void App::StartPending() {
  if (pendingStart_.empty()) return;
  // Components created by a Start go into the emptied list and wait for the next frame. The batch
  // is out of reach of ForgetDestroyedStarts, so its raw pointers stay valid only because Destroy
  // is deferred during a frame.
  auto batch = std::exchange(pendingStart_, {});
  std::vector<Component*> waiting;
  for (Component* c : batch) {
    if (c->destroyed_ || c->started_) continue;
    if (!c->isActiveAndEnabled()) {
      waiting.push_back(c);  // starts once it is enabled on an active object
      continue;
    }
    c->started_ = true;
    Guard(*c, "Start", [c] { c->Start(); });
  }
  // Waiting components go back in front to keep creation order: with A inactive and B's Start
  // creating C, the list becomes A, C.
  pendingStart_.insert(pendingStart_.begin(), waiting.begin(), waiting.end());
}

// ---- components -----------------------------------------------------------------------------

void App::Register(Component& component) {
  component.registryIndex_ = registry_.size();
  registry_.push_back(&component);
  pendingStart_.push_back(&component);
}

void App::Awaken(Component& c) {
  if (c.awoken_) return;
  c.awoken_ = true;
  Guard(c, "Awake", [&c] { c.Awake(); });
}

void App::Enable(Component& c) {
  if (c.enableCalled_ || c.destroyed_) return;
  c.enableCalled_ = true;
  Guard(c, "OnEnable", [&c] { c.OnEnable(); });
}

void App::Disable(Component& c) {
  if (!c.enableCalled_) return;
  c.enableCalled_ = false;
  Guard(c, "OnDisable", [&c] { c.OnDisable(); });
}

void App::LogFailure(const Component* component, const char* what, std::exception_ptr failure) {
  std::string reason = "unknown failure";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
  }
  log_.Error(Str("Exception in ", what, ": ", reason), component && component->object_ ? component->name() : "");
}

// ---- objects --------------------------------------------------------------------------------

GameObject& App::CreateObject(std::string name, GameObject* parent) {
  auto object = std::make_shared<GameObject>(*this, std::move(name));
  GameObject& ref = *object;
  object->parent_ = parent;
  if (parent) {
    object->activeInHierarchy_ = parent->activeInHierarchy_;
    parent->children_.push_back(std::move(object));
  } else {
    roots_.push_back(std::move(object));
  }
  return ref;
}

std::shared_ptr<GameObject> App::CloneTree(const GameObject& original, ReferenceMap& map,
                                           std::vector<std::pair<GameObject*, std::shared_ptr<Component>>>& attach) {
  auto copy = std::make_shared<GameObject>(*this, original.name_);
  copy->activeSelf_ = original.activeSelf_;
  copy->transform = original.transform;
  map.Add(&original, copy);
  for (const auto& c : original.components_) {
    if (c->destroyed_) continue;
    auto cloned = c->Clone();
    map.Add(c.get(), cloned);
    attach.emplace_back(copy.get(), std::move(cloned));
  }
  for (const auto& child : original.children_) {
    if (child->destroyed_) continue;
    auto childCopy = CloneTree(*child, map, attach);
    childCopy->parent_ = copy.get();
    copy->children_.push_back(std::move(childCopy));
  }
  return copy;
}

namespace {
void SetHierarchyFlags(GameObject& object, bool parentActive, auto& setter) {
  // An object counts as active only when its ancestors are too: with root on, child off and
  // grandchild on, the flags become true, false, false.
  setter(object, parentActive && object.activeSelf());
  for (const auto& child : object.children()) SetHierarchyFlags(*child, parentActive && object.activeSelf(), setter);
}
}  // namespace

GameObject& App::Instantiate(const GameObject& original, GameObject* parent) {
  ReferenceMap map;
  std::vector<std::pair<GameObject*, std::shared_ptr<Component>>> attach;
  auto copy = CloneTree(original, map, attach);
  // Runs after the full clone because a component may refer to an object or component copied later
  // than itself, which the map would not yet hold.
  for (auto& [object, component] : attach) component->RemapReferences(map);
  // Place the tree, with its active flags, before any component of it wakes up.
  auto setter = [](GameObject& o, bool active) { o.activeInHierarchy_ = active; };
  SetHierarchyFlags(*copy, parent ? parent->activeInHierarchy_ : true, setter);
  GameObject& ref = *copy;
  copy->parent_ = parent;
  if (parent)
    parent->children_.push_back(std::move(copy));
  else
    roots_.push_back(std::move(copy));
  for (auto& [object, component] : attach) object->Attach(std::move(component));
  return ref;
}

void App::Destroy(GameObject& object) {
  if (object.destroyed_) return;
  if (!inFrame_) {
    DestroyNow(object);
    return;
  }
  destroyQueue_.push_back(object.shared_from_this());
}

void App::Destroy(Component& component) {
  if (component.destroyed_) return;
  if (!inFrame_) {
    // Holds the component past its removal from the object's list below, and serves as the value
    // compared there.
    auto keep = component.shared_from_this();
    Disable(component);
    StopRoutinesOf(component);
    if (component.awoken_) Guard(component, "OnDestroy", [&] { component.OnDestroy(); });
    component.destroyed_ = true;
    registry_[component.registryIndex_] = nullptr;
    ++registryHoles_;
    // A component destroyed before it started must not be started (it is freed below).
    pendingStart_.erase(std::remove(pendingStart_.begin(), pendingStart_.end(), &component), pendingStart_.end());
    auto& list = component.object_->components_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    return;
  }
  component.pendingDestroy_ = true;
  destroyComponentQueue_.push_back(component.shared_from_this());
}

void App::DestroyPending() {
  while (!destroyQueue_.empty() || !destroyComponentQueue_.empty()) {
    auto components = std::exchange(destroyComponentQueue_, {});
    // Cleared so that Destroy below takes its immediate path; with the flag still true it would
    // queue the component again and this loop would never end.
    bool wasInFrame = std::exchange(inFrame_, false);
    for (auto& c : components) Destroy(*c);
    auto objects = std::exchange(destroyQueue_, {});
    // An object in the batch may already be gone: if a parent and then its child were queued,
    // tearing down the parent marks the child destroyed too.
    for (auto& o : objects)
      if (!o->destroyed_) {
        Teardown(*o);
        DetachFromParent(*o);
      }
    ForgetDestroyedStarts();  // once for the batch, before `objects` frees them
    inFrame_ = wasInFrame;
  }
  ReapRoutines();
  // Compacts when more than 64 slots and over a quarter of the registry are empty: 65 holes
  // suffice in 259 slots, not in 260. The frame's loops over registry_ are done by now, so indices
  // may change.
  if (registryHoles_ > 64 && registryHoles_ * 4 > registry_.size()) CompactRegistry();
}

void App::DestroyNow(GameObject& object) {
  if (object.destroyed_) return;
  auto keep = object.shared_from_this();
  Teardown(object);
  DetachFromParent(object);
  ForgetDestroyedStarts();
}

// Disables, stops and destroys every component of the subtree, children first.
void App::Teardown(GameObject& object) {
  if (object.destroyed_) return;
  // Marked first, so a Destroy of this object from a callback below returns at once. Copies of the
  // lists are walked because such callbacks may change them. Unlinking and freeing are left to the
  // caller.
  object.destroyed_ = true;
  for (auto& child : std::vector<std::shared_ptr<GameObject>>(object.children_)) Teardown(*child);
  for (auto& c : std::vector<std::shared_ptr<Component>>(object.components_)) {
    if (c->destroyed_) continue;
    Disable(*c);
    StopRoutinesOf(*c);
    if (c->awoken_) Guard(*c, "OnDestroy", [&] { c->OnDestroy(); });
    c->destroyed_ = true;
    if (c->registryIndex_ < registry_.size() && registry_[c->registryIndex_] == c.get()) {
      registry_[c->registryIndex_] = nullptr;
      ++registryHoles_;
    }
  }
}

void App::ForgetDestroyedStarts() {
  std::erase_if(pendingStart_, [](Component* c) { return c->destroyed_; });
}

void App::DetachFromParent(GameObject& object) {
  auto& list = object.parent_ ? object.parent_->children_ : roots_;
  auto at = std::find_if(list.begin(), list.end(), [&](const auto& o) { return o.get() == &object; });
  if (at != list.end()) list.erase(at);
  // The erase may have dropped the last reference held by the tree, so callers must hold a
  // shared_ptr to the object for this write.
  object.parent_ = nullptr;
}

void App::CompactRegistry() {
  std::vector<Component*> live;
  live.reserve(registry_.size() - registryHoles_);
  for (Component* c : registry_)
    if (c) {
      c->registryIndex_ = live.size();
      live.push_back(c);
    }
  registry_ = std::move(live);
  registryHoles_ = 0;
}

namespace {
GameObject* FindActive(const std::vector<std::shared_ptr<GameObject>>& list, std::string_view name) {
  for (const auto& o : list) {
    // Skipping an inactive object's subtree loses nothing, as its descendants are inactive too. An
    // object queued by Destroy is still found until the end of the frame.
    if (o->isDestroyed() || !o->activeInHierarchy()) continue;
    if (o->name() == name) return o.get();
    if (auto* found = FindActive(o->children(), name)) return found;
  }
  return nullptr;
}
}  // namespace

GameObject* App::Find(std::string_view name) const { return FindActive(roots_, name); }

// ---- scenes ---------------------------------------------------------------------------------

void App::RegisterScene(std::string name, SceneBuilder builder) { scenes_[std::move(name)] = std::move(builder); }

bool App::LoadScene(std::string_view name) {
  if (scenes_.find(std::string(name)) == scenes_.end()) {
    log_.Error(Str("Scene '", name, "' couldn't be loaded because it has not been registered"));
    return false;
  }
  // A second load in the same frame overwrites the first name, so only the last one is built.
  if (inFrame_)
    pendingScene_ = std::string(name);
  else
    ReplaceScene(std::string(name));
  return true;
}

void App::ReplaceScene(const std::string& name) {
  for (auto& root : std::vector<std::shared_ptr<GameObject>>(roots_)) Teardown(*root);
  ForgetDestroyedStarts();
  roots_.clear();
  ReapRoutines();
  CompactRegistry();
  sceneName_ = name;
  scenes_.at(name)(*this);
}

// ---- routines -------------------------------------------------------------------------------

RoutineId App::StartRoutine(Component& owner, Routine routine) {
  auto state = std::make_unique<RoutineState>();
  state->app = this;
  state->handle = routine.Release();
  state->owner = &owner;
  ++owner.liveRoutines_;
  state->id = RoutineId{nextRoutineId_++};
  state->waitFrame = frame_;
  state->handle.promise().state = state.get();
  RoutineState& ref = *state;
  RoutineId id = ref.id;
  routines_.push_back(std::move(state));
  if (owner.destroyed_ || !owner.object_->activeInHierarchy()) {
    // A routine cannot start on an inactive object.
    log_.Error(Str("Coroutine couldn't be started because the game object '", owner.name(), "' is inactive!"));
    FinishRoutine(ref);
    return id;
  }
  Resume(ref);
  return id;
}

void App::Resume(RoutineState& state) {
  // While the depth is above zero ReapRoutines does nothing, so a scene load or destruction
  // triggered by the routine cannot free the state still in use here.
  ++resumeDepth_;
  state.running = true;
  state.handle.resume();
  state.running = false;
  --resumeDepth_;
  // A routine that stops itself is only marked, because destroying a coroutine that is not
  // suspended is undefined behaviour; its frame is destroyed here.
  if (state.finished) {  // stopped while it ran
    FinishRoutine(state);
    return;
  }
  if (state.handle.done()) {
    if (auto failure = state.handle.promise().failure) LogFailure(state.owner, "coroutine", failure);
    FinishRoutine(state);
  }
}

void App::FinishRoutine(RoutineState& state) {
  // May run twice for one routine, so the owner's count drops only on the first call.
  if (!state.finished) --state.owner->liveRoutines_;
  state.finished = true;
  if (state.running || !state.handle) return;  // destroyed once it suspends
  state.handle.destroy();
  state.handle = {};
}

void App::StopRoutine(RoutineId id) {
  for (auto& r : routines_)
    if (r->id == id && !r->finished) FinishRoutine(*r);
}

void App::StopRoutinesOf(const Component& owner) {
  if (owner.liveRoutines_ == 0) return;  // most components run none: no walk over every routine
  for (auto& r : routines_)
    if (r->owner == &owner && !r->finished) FinishRoutine(*r);
}

bool App::WaitSatisfied(RoutineState& state) {
  switch (state.wait.kind) {
    case Wait::Kind::Frame:
      return true;
    case Wait::Kind::Seconds:
      // Compared once a frame, so it can overshoot: with untilTime 2.0 and steps of 0.75 from 0,
      // the wait ends at 2.25.
      return time_ >= state.wait.untilTime;
    case Wait::Kind::Until: {
      bool ready = false;
      try {
        // An absent condition counts as false, so such a wait lasts until the routine is stopped;
        // one that throws ends the routine.
        ready = state.wait.condition && state.wait.condition();
      } catch (...) {
        LogFailure(state.owner, "coroutine wait", std::current_exception());
        FinishRoutine(state);
      }
      return ready;
    }
  }
  return false;
}

void App::ResumeRoutines() {
  ++resumeDepth_;
  for (std::size_t i = 0, n = routines_.size(); i < n; ++i) {
    RoutineState& state = *routines_[i];
    // A routine started by an Update in frame 5 has waitFrame 5: it is passed over in frame 5 and
    // looked at in frame 6.
    if (state.finished || state.waitFrame >= frame_) continue;  // a wait begun this frame waits a frame
    // Checked again because the condition itself may have thrown or stopped this routine, and its
    // handle is then gone.
    if (!WaitSatisfied(state) || state.finished) continue;
    Resume(state);
  }
  --resumeDepth_;
  ReapRoutines();
}

void App::ReapRoutines() {
  if (resumeDepth_ > 0) return;
  std::erase_if(routines_, [](const std::unique_ptr<RoutineState>& r) { return r->finished && !r->handle; });
}

std::size_t App::routineCount() const {
  return static_cast<std::size_t>(
      std::count_if(routines_.begin(), routines_.end(), [](const auto& r) { return !r->finished; }));
}

// ---- services -------------------------------------------------------------------------------

void App::OpenURL(std::string url) { openedUrls_.push_back(std::move(url)); }

}  // namespace nectar::engine
