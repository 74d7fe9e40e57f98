// Run-loop semantics of the engine stand-in: frame order, routine timing, lifetimes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/App.h"
#include "platform/engine/Format.h"
#include "platform/engine/HeapPolicy.h"
#include "platform/engine/Log.h"
#include "platform/engine/SpareText.h"
#include "platform/engine/Widgets.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nectar::engine {
namespace {

using Trace = std::vector<std::string>;

// Collects the lines that test components write through Note and that the fixture compares through
// trace(). It lives in the App's shared state, so a component reaches it with nothing but its own
// app(), it outlives a scene reload, and a second App, as in the routine-stopping cases, has a
// separate trace. Most tests build objects, run a known number of frames and then compare the
// whole vector, which checks the order of calls and the frame of each one together.
struct TraceSlot {
  Trace lines;
};

// The prefix is the frame counter at the time of the call. It is still 0 before the first Frame,
// so work done during a test's setup shows as "f0", and the first Frame writes "f1".
void Note(App& app, std::string line) {
  app.Shared<TraceSlot>().lines.push_back(Str("f", app.frameCount(), " ", line));
}

// Records every lifecycle call with the frame it happened in.
class Recorder : public ComponentOf<Recorder> {
 public:
  // The default shows up in many expected traces: AddComponent on an active object runs Awake and
  // OnEnable before the caller can set a tag, so those two lines read "r." even when later ones
  // carry another name.
  std::string tag = "r";
  int value = 0;
  Ref<GameObject> linked;
  Ref<Recorder> peer;

  // Instantiate depends on this for references between parts of a template. A Ref member that is
  // not passed to the map would go on naming the template's object after a copy, so a new Ref
  // field needs a line here.
  void RemapReferences(const ReferenceMap& map) override {
    map.Remap(linked);
    map.Remap(peer);
  }
  // Returning false tells the sender that this component lacks the operation; only "Ping" is
  // accepted and traced.
  bool Invoke(std::string_view operation) override {
    if (operation != "Ping") return false;
    Note(app(), tag + ".Ping");
    return true;
  }

 protected:
  void Awake() override { Note(app(), tag + ".Awake"); }
  void OnEnable() override { Note(app(), tag + ".OnEnable"); }
  void OnDisable() override { Note(app(), tag + ".OnDisable"); }
  void Start() override { Note(app(), tag + ".Start"); }
  void Update() override {
    if (logUpdates) Note(app(), tag + ".Update");
  }
  void OnGUI() override {
    if (logUpdates) Note(app(), tag + ".OnGUI");
  }
  void OnDestroy() override { Note(app(), tag + ".OnDestroy"); }

 public:
  // Off by default, so tests about waking, disabling or messages do not have to list an Update and
  // an OnGUI line for every frame they run.
  bool logUpdates = false;
};

class EngineTest : public ::testing::Test {
 protected:
  App app{AppConfig{}};
  // Returns the live vector, not a copy: lines written after the call are visible through the same
  // reference. The App is built anew for each test, so the trace starts out empty.
  Trace& trace() { return app.Shared<TraceSlot>().lines; }
  void Clear() { trace().clear(); }
};

// The second Frame adds only Update and OnGUI, which shows that Start is not repeated. Awake and
// OnEnable carry f0 because AddComponent ran them before any frame.
TEST_F(EngineTest, StartRunsOnceBeforeTheFirstUpdateAndGuiFollowsUpdate) {
  auto& r = app.CreateObject("a").AddComponent<Recorder>();
  r.logUpdates = true;
  app.Frame(0.1);
  app.Frame(0.1);
  EXPECT_EQ(trace(), (Trace{"f0 r.Awake", "f0 r.OnEnable", "f1 r.Start", "f1 r.Update", "f1 r.OnGUI", "f2 r.Update",
                            "f2 r.OnGUI"}));
}

TEST_F(EngineTest, ComponentOnInactiveObjectWakesAtFirstActivation) {
  auto& object = app.CreateObject("a");
  object.SetActive(false);
  object.AddComponent<Recorder>();
  app.Frame(0.1);
  EXPECT_TRUE(trace().empty());
  // One frame has already run, so waking is stamped f1, inside SetActive itself. Start waits for
  // the next frame and is stamped f2.
  object.SetActive(true);
  app.Frame(0.1);
  // Toggling the component runs OnDisable and OnEnable at once, still in f2, and brings no second
  // Awake.
  object.GetComponent<Recorder>()->SetEnabled(false);
  object.GetComponent<Recorder>()->SetEnabled(true);
  EXPECT_EQ(trace(), (Trace{"f1 r.Awake", "f1 r.OnEnable", "f2 r.Start", "f2 r.OnDisable", "f2 r.OnEnable"}));
}

// A component whose routines write what they see into the trace.
class Runner : public ComponentOf<Runner> {
 public:
  bool flag = false;
  // Three steps split by two waits. The first step runs before StartCoroutine returns, and each
  // later one is resumed by a frame.
  Routine Frames() {
    Note(app(), "step1");
    co_await NextFrame();
    Note(app(), "step2");
    co_await NextFrame();
    Note(app(), "step3");
  }
  Routine UntilFlag() {
    Note(app(), "waiting");
    // The condition reads the member through this each time it is tested, so a test can set flag
    // between frames and the next test of the condition sees it.
    co_await WaitUntil([this] { return flag; });
    Note(app(), "flag seen");
  }
  Routine Seconds(double s) {
    co_await WaitSeconds(s);
    // Prints tenths of a second as a whole number, so the expected text does not depend on how a
    // double is formatted: a time of 0.5 gives "t=5".
    Note(app(), Str("after seconds t=", static_cast<int>(app().time() * 10)));
  }
  Routine Throws() {
    // Waiting first moves the throw out of StartCoroutine and into a frame, where the run loop is
    // the one that resumes the routine and must catch it.
    co_await NextFrame();
    throw std::runtime_error("boom");
  }

 protected:
  void Update() override {
    if (startInUpdate) {
      // Cleared before the start, so later Updates do not start a further routine each frame.
      startInUpdate = false;
      StartCoroutine(UntilFlag());
    }
  }

 public:
  bool startInUpdate = false;
};

TEST_F(EngineTest, FirstStepRunsInsideStartCoroutineAndEachWaitLastsAFrame) {
  auto& runner = app.CreateObject("a").AddComponent<Runner>();
  runner.StartCoroutine(runner.Frames());
  EXPECT_EQ(trace(), (Trace{"f0 step1"}));
  app.Frame(0.1);
  app.Frame(0.1);
  // A frame more than the routine needs: it ended in frame 2, so frame 3 adds no line and no
  // routine is left in the count.
  app.Frame(0.1);
  EXPECT_EQ(trace(), (Trace{"f0 step1", "f1 step2", "f2 step3"}));
  EXPECT_EQ(app.routineCount(), 0u);
}

// Even a condition that holds from the outset suspends the routine. Started from Update, it misses
// that frame's test, so "flag seen" comes in f2 and not beside "waiting" in f1.
TEST_F(EngineTest, ConditionAlreadyTrueIsTestedFirstInTheNextFrame) {
  auto& runner = app.CreateObject("a").AddComponent<Runner>();
  runner.flag = true;
  runner.startInUpdate = true;  // the wait begins in frame 1's Update; the condition holds at once
  app.Frame(0.1);
  EXPECT_EQ(trace(), (Trace{"f1 waiting"}));
  app.Frame(0.1);
  EXPECT_EQ(trace(), (Trace{"f1 waiting", "f2 flag seen"}));
}

TEST_F(EngineTest, ConditionIsTestedEveryFrameUntilItHolds) {
  auto& runner = app.CreateObject("a").AddComponent<Runner>();
  runner.StartCoroutine(runner.UntilFlag());
  // Five tests of a false condition leave only the "waiting" line from f0. The flag is set between
  // frames, so frame 6 is the first that can see it.
  app.RunFrames(5, 0.1);
  EXPECT_EQ(trace().size(), 1u);
  runner.flag = true;
  app.Frame(0.1);
  EXPECT_EQ(trace().back(), "f6 flag seen");
}

TEST_F(EngineTest, SecondsFollowTheEngineClock) {
  auto& runner = app.CreateObject("a").AddComponent<Runner>();
  runner.StartCoroutine(runner.Seconds(0.5));
  // Four frames of 0.1 bring the clock to 0.4, short of the 0.5 asked for; the fifth reaches it.
  app.RunFrames(4, 0.1);
  EXPECT_TRUE(trace().empty());
  app.Frame(0.1);  // t = 0.5
  ASSERT_EQ(trace().size(), 1u);
  EXPECT_EQ(trace()[0], "f5 after seconds t=5");
}

TEST_F(EngineTest, RoutinesStopWithTheirObject) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; they get the App and
    // the child and reach the parent through the child.
    void (*end)(App&, GameObject&);
  };
  const Case cases[] = {
      {"deactivated", [](App&, GameObject& o) { o.SetActive(false); }},
      {"parent deactivated", [](App&, GameObject& o) { o.parent()->SetActive(false); }},
      {"destroyed", [](App& a, GameObject& o) { a.Destroy(o); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own App, so its frame counter, trace and routine count start from zero
    // and cannot be affected by the case before.
    App local{AppConfig{}};
    auto& parent = local.CreateObject("parent");
    auto& child = local.CreateObject("child", &parent);
    auto& runner = child.AddComponent<Runner>();
    runner.StartCoroutine(runner.Frames());
    // Ends the object between frames, after "f0 step1" was written. Had the routine survived,
    // three further frames would have been enough for step2 and step3 to appear.
    c.end(local, child);
    local.RunFrames(3, 0.1);
    EXPECT_EQ(local.Shared<TraceSlot>().lines, (Trace{"f0 step1"}));
    EXPECT_EQ(local.routineCount(), 0u);
  }
}

TEST_F(EngineTest, RoutineThatDeactivatesItsOwnObjectFinishesItsStepThenStops) {
  struct SelfStopper : ComponentOf<SelfStopper> {
    Routine Run() {
      // Deactivation does not unwind the running step: the Note below still executes, and the
      // routine is dropped once it suspends at co_await.
      gameObject().SetActive(false);
      Note(app(), "after deactivate");
      co_await NextFrame();
      Note(app(), "never");
    }
  };
  auto& s = app.CreateObject("a").AddComponent<SelfStopper>();
  s.StartCoroutine(s.Run());
  app.RunFrames(2, 0.1);
  EXPECT_EQ(trace(), (Trace{"f0 after deactivate"}));
}

TEST_F(EngineTest, RoutineCannotStartOnInactiveObject) {
  auto& object = app.CreateObject("a");
  auto& runner = object.AddComponent<Runner>();
  object.SetActive(false);
  // The first step of Frames would write "step1" inside this very call, so an empty trace shows
  // that the start was refused and not merely postponed.
  runner.StartCoroutine(runner.Frames());
  EXPECT_TRUE(trace().empty());
  EXPECT_EQ(app.routineCount(), 0u);
}

// Three places where user code runs inside a frame are made to throw: an Update, a resumed routine
// and a posted callback. Each is caught separately and logged with its place, so one failure does
// not keep the other two from running.
TEST_F(EngineTest, ExceptionsAreLoggedNotThrown) {
  auto sink = std::make_shared<CaptureSink>();
  app.log().AddListener(sink);
  struct Thrower : ComponentOf<Thrower> {
   protected:
    void Update() override { throw std::runtime_error("update failed"); }
  };
  app.CreateObject("t").AddComponent<Thrower>();
  auto& runner = app.CreateObject("r").AddComponent<Runner>();
  runner.StartCoroutine(runner.Throws());
  app.Post([] { throw std::runtime_error("callback failed"); });
  EXPECT_NO_THROW(app.RunFrames(3, 0.1));
  EXPECT_TRUE(sink->Contains("Exception in Update: update failed"));
  EXPECT_TRUE(sink->Contains("Exception in coroutine: boom"));
  EXPECT_TRUE(sink->Contains("Exception in callback: callback failed"));
}

TEST_F(EngineTest, DestructionIsDeferredToTheEndOfTheFrame) {
  struct Killer : ComponentOf<Killer> {
    Ref<GameObject> victim;
    bool foundAfterDestroy = false;

   protected:
    void Update() override {
      // The Ref yields null once the victim is destroyed, so in later frames the body is skipped
      // and the object is not destroyed twice.
      if (auto* v = victim.get()) {
        app().Destroy(*v);
        // Looked up right after Destroy, in the same Update: the object must still be found,
        // because removal waits for the end of the frame.
        foundAfterDestroy = app().Find("victim") != nullptr;
      }
    }
  };
  auto& victim = app.CreateObject("victim");
  auto& r = victim.AddComponent<Recorder>();
  r.logUpdates = true;
  Ref<Recorder> handle(&r);
  auto& killer = app.CreateObject("killer").AddComponent<Killer>();
  killer.victim = Ref<GameObject>(&victim);
  app.Frame(0.1);  // both start; victim updates before the killer destroys it
  EXPECT_TRUE(killer.foundAfterDestroy);
  EXPECT_EQ(app.Find("victim"), nullptr);
  EXPECT_EQ(handle.get(), nullptr);
  // The victim still gets its OnGUI after the Destroy call in the same frame; OnDisable and
  // OnDestroy follow after that.
  EXPECT_EQ(trace(), (Trace{"f0 r.Awake", "f0 r.OnEnable", "f1 r.Start", "f1 r.Update", "f1 r.OnGUI", "f1 r.OnDisable",
                            "f1 r.OnDestroy"}));
}

TEST_F(EngineTest, InstantiateCopiesFieldsAndRemapsReferencesInsideTheTemplate) {
  auto& outside = app.CreateObject("outside");
  auto& templ = app.CreateObject("row");
  // Done before any component is added, so the template's recorders never wake and only the copy's
  // lines reach the trace.
  templ.SetActive(false);
  auto& label = app.CreateObject("label", &templ);
  auto& labelRecorder = label.AddComponent<Recorder>();
  labelRecorder.tag = "label";
  auto& root = templ.AddComponent<Recorder>();
  root.tag = "root";
  root.value = 42;
  root.linked = Ref<GameObject>(&outside);
  // Points from the template's root to a component on its own child, the case that must be
  // remapped; linked points outside and must stay as it is.
  root.peer = Ref<Recorder>(&labelRecorder);
  templ.transform.localScale = {2, 2, 2};
  EXPECT_TRUE(trace().empty());  // inactive template: nothing woke up

  auto& container = app.CreateObject("content");
  auto& copy = app.Instantiate(templ, &container);
  EXPECT_FALSE(copy.activeSelf());
  // The copy takes over the template's inactive state and has to be switched on before it wakes.
  copy.SetActive(true);
  auto* copied = copy.GetComponent<Recorder>();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->value, 42);
  EXPECT_EQ(copied->linked.get(), &outside);                                         // outside the template: kept
  EXPECT_EQ(copied->peer.get(), copy.FindChild("label")->GetComponent<Recorder>());  // inside: remapped
  EXPECT_NE(copied->peer.get(), &labelRecorder);
  EXPECT_EQ(copy.transform.localScale, (Vector3{2, 2, 2}));
  EXPECT_EQ(copy.parent(), &container);
  // The tags are already copied when the copies wake, hence "root.Awake" and not "r.Awake". The
  // root comes first although the label's recorder was created earlier, so waking goes from parent
  // to child.
  EXPECT_EQ(trace(), (Trace{"f0 root.Awake", "f0 root.OnEnable", "f0 label.Awake", "f0 label.OnEnable"}));
}

TEST_F(EngineTest, BroadcastReachesActiveObjectsThatHaveTheOperation) {
  auto& top = app.CreateObject("top");
  top.AddComponent<Recorder>().tag = "top";
  auto& plain = app.CreateObject("plain", &top);  // no operation: skipped silently
  auto& below = app.CreateObject("below", &plain);
  below.AddComponent<Recorder>().tag = "below";
  auto& hidden = app.CreateObject("hidden", &top);
  hidden.AddComponent<Recorder>().tag = "hidden";
  auto& underHidden = app.CreateObject("underHidden", &hidden);
  underHidden.AddComponent<Recorder>().tag = "underHidden";
  hidden.SetActive(false);
  // Removes the lines from waking and from hiding, which also calls OnDisable, so only the pings
  // are compared.
  Clear();
  top.BroadcastMessage("Ping");
  // SendMessage stays on the object itself: below, a child of plain, has the operation, yet the
  // answer is false and no second "below.Ping" appears.
  EXPECT_FALSE(plain.SendMessage("Ping"));
  EXPECT_EQ(trace(), (Trace{"f0 top.Ping", "f0 below.Ping"}));
}

TEST_F(EngineTest, PostedCallbacksArriveInALaterFrame) {
  bool delivered = false;
  app.Post([&] { delivered = true; });
  EXPECT_FALSE(delivered);
  app.Frame(0.1);
  EXPECT_TRUE(delivered);
}

TEST_F(EngineTest, SceneLoadInsideAFrameHappensAtItsEndAndSharedStateSurvives) {
  int builds = 0;
  app.RegisterScene("game", [&](App& a) {
    ++builds;
    a.CreateObject("Main Camera").AddComponent<Recorder>().tag = Str("cam", builds);
  });
  // Outside a frame the scene is built before LoadScene returns, so the camera can be looked up
  // straight away.
  ASSERT_TRUE(app.LoadScene("game"));
  app.Shared<TraceSlot>().lines.push_back("kept");
  struct Reloader : ComponentOf<Reloader> {
   protected:
    void Update() override {
      // Inside Update the same call only schedules the load. The lookup on the next line still
      // finds the first camera, and the builder runs a second time after the frame's updates.
      app().LoadScene("game");
      app().Shared<TraceSlot>().lines.push_back(app().Find("Main Camera") ? "old scene still there" : "gone");
    }
  };
  app.Find("Main Camera")->AddComponent<Reloader>();
  app.Frame(0.1);
  EXPECT_EQ(builds, 2);
  // Awake and OnEnable run inside AddComponent, before the builder sets the tag.
  EXPECT_EQ(trace(), (Trace{"f0 r.Awake", "f0 r.OnEnable", "kept", "f1 cam1.Start", "old scene still there",
                            "f1 cam1.OnDisable", "f1 cam1.OnDestroy", "f1 r.Awake", "f1 r.OnEnable"}));
  EXPECT_FALSE(app.LoadScene("missing"));
}

TEST_F(EngineTest, TapsArriveAsInputBetweenStartAndUpdateAndTheirSceneLoadWaitsForTheFrameEnd) {
  int builds = 0;
  app.RegisterScene("game", [&](App& a) {
    ++builds;
    auto& camera = a.CreateObject("Main Camera");
    auto& r = camera.AddComponent<Recorder>();
    r.tag = Str("cam", builds);
    r.logUpdates = true;
    auto& button = camera.AddComponent<Button>();
    // Captures the App and not the camera or button, which are gone after a reload while the
    // handler's next copy belongs to a new button.
    button.onClick.push_back([&a] {
      Note(a, "tap");
      a.LoadScene("game");
    });
  });
  ASSERT_TRUE(app.LoadScene("game"));
  // Uses up the camera's Start, so the frame with the tap shows only input, Update, OnGUI and the
  // teardown.
  app.Frame(0.1);
  Clear();
  app.Find("Main Camera")->GetComponent<Button>()->Tap();
  EXPECT_TRUE(trace().empty());  // nothing happens inside the call
  EXPECT_TRUE(app.inputPending());
  app.Frame(0.1);
  EXPECT_EQ(builds, 2);
  // The old scene runs the whole frame; the new one is built at its end (Awake before the tag is set).
  EXPECT_EQ(trace(), (Trace{"f2 tap", "f2 cam1.Update", "f2 cam1.OnGUI", "f2 cam1.OnDisable", "f2 cam1.OnDestroy",
                            "f2 r.Awake", "f2 r.OnEnable"}));

  // A tap on a button that is gone by the next frame does nothing.
  Clear();
  auto* button = app.Find("Main Camera")->GetComponent<Button>();
  button->Tap();
  // Outside a frame Destroy acts at once, hence the f2 stamps. The tap is still queued at that
  // point and finds no button in the next frame, so builds stays at 2.
  app.Destroy(*app.Find("Main Camera"));
  app.Frame(0.1);
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(trace(), (Trace{"f2 cam2.OnDisable", "f2 cam2.OnDestroy"}));
}

// Rows of a list torn down together, as a menu does: siblings destroyed in one frame, some made in
// that frame and not yet started, some running routines, among siblings that stay. The rest keep
// their order, start and run; nothing of the destroyed starts, runs or stays attached.
TEST_F(EngineTest, SiblingsDestroyedTogetherStopAndLeaveTheRestInOrder) {
  struct Killer : ComponentOf<Killer> {
    GameObject* list = nullptr;
    std::vector<Ref<GameObject>> victims;

   protected:
    void Update() override {
      // The killer does its work in a single frame: victims is emptied at the end of that Update,
      // and later calls return here without making more late rows.
      if (victims.empty()) return;
      app().CreateObject("late", list).AddComponent<Recorder>();
      auto& gone = app().CreateObject("lateGone", list).AddComponent<Recorder>();
      gone.tag = "gone";
      // The row made a moment ago joins the victims, which covers an object that is created and
      // destroyed in the same frame before it could start.
      victims.emplace_back(&gone.gameObject());
      for (auto& v : victims)
        if (auto* o = v.get()) app().Destroy(*o);
      victims.clear();
    }
  };
  auto& list = app.CreateObject("list");
  std::vector<Runner*> runners;
  for (int i = 0; i < 8; ++i) runners.push_back(&app.CreateObject(Str("row", i), &list).AddComponent<Runner>());
  // Rows 0 and 1 run a routine to its end, then another; row 2 runs one; the others none.
  for (int i = 0; i < 2; ++i) runners[i]->StartCoroutine(runners[i]->Seconds(0));
  app.Frame(0.1);
  for (int i = 0; i < 3; ++i) runners[i]->StartCoroutine(runners[i]->UntilFlag());
  // Rows 0, 2, 3 and 5 go away in the next frame, after which their raw pointers in runners must
  // not be used. These handles turn null instead.
  std::vector<Ref<Runner>> handles(runners.begin(), runners.end());
  auto& killer = app.CreateObject("killer").AddComponent<Killer>();
  killer.list = &list;
  for (int i : {0, 2, 3, 5}) killer.victims.emplace_back(&runners[i]->gameObject());
  Clear();
  app.Frame(0.1);
  app.Frame(0.1);
  // Sets the flag on the four rows that remain. Only row 1 has a routine waiting, so exactly one
  // "flag seen" is expected, in f4.
  for (auto& h : handles)
    if (auto* r = h.get()) r->flag = true;
  app.Frame(0.1);

  std::vector<std::string> names;
  for (const auto& child : list.children()) names.push_back(child->name());
  EXPECT_EQ(names, (std::vector<std::string>{"row1", "row4", "row6", "row7", "late"}));
  // (The late rows wake before their tags are set.)
  EXPECT_EQ(trace(), (Trace{"f2 r.Awake", "f2 r.OnEnable", "f2 r.Awake", "f2 r.OnEnable", "f2 gone.OnDisable",
                            "f2 gone.OnDestroy", "f3 r.Start", "f4 flag seen"}));
  for (int i : {0, 2, 3, 5}) EXPECT_EQ(handles[i].get(), nullptr) << i;
  EXPECT_EQ(app.routineCount(), 0u);
}

// A routine that stops itself while it runs ends once: its component's other routine still stops
// when the component goes.
TEST_F(EngineTest, RoutinesOfAComponentWhoseRoutineStoppedItselfStopWithIt) {
  struct Stopper : ComponentOf<Stopper> {
    RoutineId self;
    Routine StopsItself() {
      // This wait is needed before self is read: the first step runs inside StartCoroutine, whose
      // result has not been assigned to self yet.
      co_await NextFrame();
      StopCoroutine(self);
      Note(app(), "stopped itself");
      co_await NextFrame();
      Note(app(), "never");
    }
    Routine Waits() {
      co_await WaitUntil([] { return false; });
    }
  };
  auto& object = app.CreateObject("a");
  auto& stopper = object.AddComponent<Stopper>();
  stopper.StartCoroutine(stopper.Waits());
  stopper.self = stopper.StartCoroutine(stopper.StopsItself());
  app.RunFrames(2, 0.1);
  // The one left is Waits, whose condition never holds, so it can end only together with its
  // component.
  EXPECT_EQ(app.routineCount(), 1u);
  app.Destroy(object);
  app.RunFrames(2, 0.1);
  EXPECT_EQ(trace(), (Trace{"f1 stopped itself"}));
  EXPECT_EQ(app.routineCount(), 0u);
}

TEST_F(EngineTest, AComponentDestroyedBeforeItStartedIsNeverStarted) {
  auto& object = app.CreateObject("a");
  auto& kept = object.AddComponent<Recorder>();
  auto& gone = object.AddComponent<Recorder>();
  // The name would give the destroyed component away if it were started after all: the trace would
  // then hold "gone.Start".
  gone.tag = "gone";
  app.Destroy(gone);  // outside a frame: at once, before the first Start pass
  Clear();
  app.Frame(0.1);
  EXPECT_EQ(trace(), (Trace{"f1 r.Start"}));
  EXPECT_FALSE(kept.isDestroyed());
}

// Once an App exists, freeing memory does not hand it back to the kernel inside free(): a
// heavy session's frees, followed by one small free in a frame, had returned about 100 MB there.
TEST(HeapPolicyTest, FreedBlocksStayWithTheProcess) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the policy is glibc's allocator's";
#else
  // Comes before the allocations, since the policy under test is in force only once an App exists.
  App app;
  auto held = [] {
    const struct mallinfo2 info = mallinfo2();
    // Both parts are added because a 1 MiB block may come from the heap or from a mapping of its
    // own, and either kind could be handed back on free.
    return info.arena + info.hblkhd;  // from the kernel: heap and mapped blocks
  };
  std::vector<void*> blocks;
  for (int i = 0; i < 48; ++i) blocks.push_back(std::malloc(1 << 20));
  const std::size_t peak = held();
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);  // the heap's top first
  // Allows 1 MiB of slack against the 48 MiB allocated; returning more than that to the kernel
  // fails the test.
  EXPECT_GE(held() + (1 << 20), peak);
#endif
}

// The spare buffers are process-wide: each test starts from none kept.
void DropSpares() {
  while (SpareTextCount() > 0) TakeSpareText(kSmallestSpare);
}

// The string is empty but owns its storage. At these sizes that storage is on the heap and moves
// along with the string, so tests can recognise a buffer by its data() address.
std::string BufferOf(std::size_t capacity) {
  std::string text;
  text.reserve(capacity);
  return text;
}

// A long reading's buffer comes back for the next one: the smallest kept that is large enough,
// none that is too small, and buffers outside the spare sizes are not kept at all.
TEST(SpareTextTest, TheSmallestKeptBufferThatFitsIsTakenAndOthersAreLeft) {
  DropSpares();
  std::string two = BufferOf(2u << 20), six = BufferOf(6u << 20), small = BufferOf(kSmallestSpare / 2),
              huge = BufferOf(kLargestSpare + (1u << 20));
  // Noted before the buffers are given away, because GiveSpareText leaves the caller's string
  // without them.
  const char* twoAt = two.data();
  const char* sixAt = six.data();
  GiveSpareText(two);
  GiveSpareText(six);
  GiveSpareText(small);
  GiveSpareText(huge);
  EXPECT_TRUE(two.empty() && small.capacity() < kSmallestSpare && huge.capacity() < kSmallestSpare);
  EXPECT_EQ(SpareTextCount(), 2u);

  const std::string fresh = TakeSpareText(8u << 20);  // none fits: a new reservation
  EXPECT_GE(fresh.capacity(), 8u << 20);
  EXPECT_EQ(SpareTextCount(), 2u);
  // The 2 MiB buffer is too small for 3 MiB, so the 6 MiB one is handed out, empty and with its
  // storage unchanged.
  const std::string forThree = TakeSpareText(3u << 20);
  EXPECT_EQ(forThree.data(), sixAt);
  EXPECT_TRUE(forThree.empty());
  const std::string forOne = TakeSpareText(1u << 20);
  EXPECT_EQ(forOne.data(), twoAt);
  EXPECT_EQ(SpareTextCount(), 0u);
}

TEST(SpareTextTest, WhenFullTheSmallestGoesAndALargerOneIsKept) {
  DropSpares();
  for (std::size_t i = 0; i < kMostSpares; ++i) {
    // Fills every place with buffers of 2 MiB, 3 MiB and so on, so the smallest kept is known to
    // be the 2 MiB one.
    std::string buffer = BufferOf((2 + i) << 20);
    GiveSpareText(buffer);
  }
  std::string smaller = BufferOf(kSmallestSpare);
  GiveSpareText(smaller);  // smaller than all kept: freed
  EXPECT_EQ(SpareTextCount(), kMostSpares);
  std::string larger = BufferOf(12u << 20);
  const char* largerAt = larger.data();
  GiveSpareText(larger);  // replaces the 2 MiB one
  EXPECT_EQ(SpareTextCount(), kMostSpares);
  // With the 2 MiB buffer gone, the best fit for a 2 MiB request is the 3 MiB one.
  EXPECT_GE(TakeSpareText(2u << 20).capacity(), 3u << 20);
  EXPECT_EQ(TakeSpareText(11u << 20).data(), largerAt);
  DropSpares();
}

// The log gives a long line's memory back once every sink has seen the line whole.
TEST(SpareTextTest, TheLogGivesALongLineBackAfterItsSinks) {
  DropSpares();
  Log log;
  auto capture = std::make_shared<CaptureSink>();
  log.AddListener(capture);
  std::string line(3u << 20, 'x');
  const char* lineAt = line.data();
  // Moving the string hands its own storage to the log, so the address noted above can be looked
  // for among the spares afterwards. The sink's copy must stay complete even though that storage
  // is reused.
  log.Info(std::move(line));
  log.Info("short");
  ASSERT_EQ(capture->lines.size(), 2u);
  EXPECT_EQ(capture->lines[0].text, std::string(3u << 20, 'x'));
  // Only the long line's buffer is kept; the short line is below the spare sizes.
  EXPECT_EQ(SpareTextCount(), 1u);
  EXPECT_EQ(TakeSpareText(3u << 20).data(), lineAt);
}

}  // namespace
}  // namespace nectar::engine
