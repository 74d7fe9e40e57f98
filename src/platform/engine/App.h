#pragma once
// App: one running game (one simulated device). It owns the scene, the run loop, the routines,
// the services (log, preferences, HTTP, reachability, sound, browser) and every piece of state
// that the game keeps "class-wide". Nothing of a game lives in a process-wide variable.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Http.h"
#include "platform/engine/Log.h"
#include "platform/engine/Preferences.h"
#include "platform/engine/Releaser.h"
#include "platform/engine/Routine.h"

namespace nectar::engine {

enum class NetworkReachability {
  NotReachable = 0,
  ReachableViaCarrierDataNetwork = 1,
  ReachableViaLocalAreaNetwork = 2
};

struct SoundPlay {
  std::string clip;
  std::string source;  // name of the object whose audio source played it
  std::uint64_t frame = 0;
  double time = 0;
};

struct AppConfig {
  std::string name = "device";
  std::filesystem::path persistentDataPath;  // without a trailing separator
  std::unique_ptr<Preferences> preferences;  // default: in memory
  std::unique_ptr<HttpTransport> transport;  // default: libcurl with `curl`
  CurlOptions curl;
  NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
  // Replies with a reader are read in the delivery step that receives them, on the main thread,
  // instead of on the reply-reading thread: for runs that must repeat frame by frame.
  bool readRepliesInDelivery = false;
};

struct RoutineState {
  App* app = nullptr;
  Routine::Handle handle;
  Component* owner = nullptr;
  RoutineId id;
  Wait wait;
  std::uint64_t waitFrame = 0;  // frame in which the current wait began
  bool running = false;
  bool finished = false;  // done or stopped; the frame is destroyed
};

class App {
 public:
  explicit App(AppConfig config = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // --- run loop ---------------------------------------------------------------------------
  // One frame: clock, deliveries, Start, Update, routines, GUI, destruction (and scene load).
  void Frame(double dt);
  void RunFrames(int count, double dt);
  double time() const { return time_; }
  std::uint64_t frameCount() const { return frame_; }
  bool inFrame() const { return inFrame_; }

  // --- objects ----------------------------------------------------------------------------
  GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
  // Copies `original` with its children and components (field values included) under `parent`.
  GameObject& Instantiate(const GameObject& original, GameObject* parent = nullptr);
  // Destruction is deferred to the end of the frame (immediate outside a frame).
  void Destroy(GameObject& object);
  void Destroy(Component& component);
  // The first active object with this exact name, depth first.
  GameObject* Find(std::string_view name) const;
  template <typename T>
  T* FindObjectOfType() const;
  const std::vector<std::shared_ptr<GameObject>>& roots() const { return roots_; }

  // --- scenes -----------------------------------------------------------------------------
  using SceneBuilder = std::function<void(App&)>;
  void RegisterScene(std::string name, SceneBuilder builder);
  // Outside a frame the scene is replaced at once; inside one, at the end of the frame.
  bool LoadScene(std::string_view name);
  const std::string& sceneName() const { return sceneName_; }

  // --- app-wide state ("class-wide" fields), created on first use, kept across scene loads --
  template <typename T>
  T& Shared();

  // --- deliveries -------------------------------------------------------------------------
  // Runs `callback` in the delivery step of a later frame, never inside the current call. Any
  // thread may post; the callback runs on the main thread.
  void Post(std::function<void()> callback);
  // The player's input (a tap, a key): delivered in the next frame after the Start pass and
  // before Update, as the engine's event system does, so that what it does (a scene load
  // included) takes effect where the same call made by a component would.
  void QueueInput(std::function<void()> event);
  bool inputPending() const { return !input_.empty(); }

  // --- services ---------------------------------------------------------------------------
  const std::string& name() const { return name_; }
  Log& log() { return log_; }
  Preferences& prefs() { return *prefs_; }
  Http& http() { return *http_; }
  // Frees large values off the main thread (see Releaser).
  Releaser& releaser() { return *releaser_; }
  NetworkReachability internetReachability() const { return reachability_; }
  void SetInternetReachability(NetworkReachability r) { reachability_ = r; }
  void OpenURL(std::string url);
  const std::vector<std::string>& openedUrls() const { return openedUrls_; }
  void RecordSound(SoundPlay play) { sounds_.push_back(std::move(play)); }
  const std::vector<SoundPlay>& soundsPlayed() const { return sounds_; }
  const std::filesystem::path& persistentDataPath() const { return persistentDataPath_; }
  std::size_t routineCount() const;

  // --- used by GameObject and Component -----------------------------------------------------
  RoutineId StartRoutine(Component& owner, Routine routine);
  void StopRoutine(RoutineId id);
  void StopRoutinesOf(const Component& owner);
  void Register(Component& component);
  void Awaken(Component& component);
  void Enable(Component& component);
  void Disable(Component& component);
  // Runs a component callback, logging whatever it throws.
  template <typename F>
  void Guard(Component& component, const char* what, F&& f);

 private:
  void RunQueued(std::vector<std::function<void()>> batch, const char* what);
  void StartPending();
  void ResumeRoutines();
  bool WaitSatisfied(RoutineState& state);
  void Resume(RoutineState& state);
  void FinishRoutine(RoutineState& state);
  void ReapRoutines();
  void DestroyPending();
  void DestroyNow(GameObject& object);
  void Teardown(GameObject& object);
  // Drops torn-down components from the components still to start (before they are freed).
  void ForgetDestroyedStarts();
  void DetachFromParent(GameObject& object);
  void CompactRegistry();
  void ReplaceScene(const std::string& name);
  std::shared_ptr<GameObject> CloneTree(const GameObject& original, ReferenceMap& map,
                                        std::vector<std::pair<GameObject*, std::shared_ptr<Component>>>& attach);
  void LogFailure(const Component* component, const char* what, std::exception_ptr failure);

  // First in, last out: whatever the other members free through it on their way out is freed.
  std::shared_ptr<Releaser> releaser_ = std::make_shared<Releaser>();
  std::string name_;
  Log log_;
  std::unique_ptr<Preferences> prefs_;
  std::unique_ptr<Http> http_;
  NetworkReachability reachability_;
  std::filesystem::path persistentDataPath_;

  double time_ = 0;
  std::uint64_t frame_ = 0;
  bool inFrame_ = false;

  std::vector<std::shared_ptr<GameObject>> roots_;
  std::vector<Component*> registry_;  // every live component, in creation order; null = gone
  std::size_t registryHoles_ = 0;
  std::vector<Component*> pendingStart_;  // created, not yet started
  std::vector<std::shared_ptr<GameObject>> destroyQueue_;
  std::vector<std::shared_ptr<Component>> destroyComponentQueue_;

  std::vector<std::unique_ptr<RoutineState>> routines_;
  std::uint64_t nextRoutineId_ = 1;
  int resumeDepth_ = 0;

  std::mutex postedMutex_;  // posts may come from other threads
  std::vector<std::function<void()>> posted_;
  std::vector<std::function<void()>> input_;

  std::unordered_map<std::string, SceneBuilder> scenes_;
  std::string sceneName_;
  std::string pendingScene_;

  std::unordered_map<std::type_index, std::shared_ptr<void>> shared_;
  std::vector<std::string> openedUrls_;
  std::vector<SoundPlay> sounds_;
};

template <typename T>
T& App::Shared() {
  auto& slot = shared_[std::type_index(typeid(T))];
  if (!slot) slot = std::make_shared<T>();
  return *static_cast<T*>(slot.get());
}

template <typename T>
T* App::FindObjectOfType() const {
  for (auto* c : registry_)
    if (c && !c->isDestroyed() && c->gameObject().activeInHierarchy())
      if (auto* t = dynamic_cast<T*>(c)) return t;
  return nullptr;
}

template <typename F>
void App::Guard(Component& component, const char* what, F&& f) {
  try {
    f();
  } catch (...) {
    LogFailure(&component, what, std::current_exception());
  }
}

}  // namespace nectar::engine
