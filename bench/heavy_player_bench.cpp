// The heavy player's session, frame by frame: one device signs in with 500 friends who play and
// 1,000 levels each (the full fetch's reply is 5.5 MB), opens the level-start menu with its
// leaderboard, wins the level (the leaderboard fetch brings the same array again), changes its
// counts ten times (a saved-game write each) and signs out, against a loopback game server and
// picture host. Every App::Frame is timed on the wall clock; the events of the session are queued
// as the player's input, so their work lands in a frame as on a device.
//
// Counters (milliseconds): worst_frame and p99_frame over every frame of every session;
// fetch_to_merged, from the full fetch's reply leaving the transport to the end of the frame that
// merged it (median of the sessions); board_to_stored, the same for the leaderboard's reply;
// bare_simdjson, a DOM parse of the same reply taken beside each session, right after its fetch
// merged (median of the sessions' medians of three); merged_ratio, the median of the sessions'
// own fetch_to_merged / bare parse, so that a session and the parse it is held to fall in the
// same minutes of a machine whose speed moves; bare_simdjson_after and merged_ratio_after, the
// parse taken once after every session (median of 15) and fetch_to_merged over it. The *_cpu
// figures are the main thread's processor time per frame, which the machine's other loads leave
// alone; frames_over_4ms counts frames over the budget on the wall clock. worst_cpu_<part> and
// worst_wall_<part> are the worst frame of each part (signin, open, win, counts, signout).
// BM_HeavyPlayerSessionBusyDisk runs the same sessions while another thread keeps the same disk
// busy with synced writes, as an app downloading or installing beside the game does.
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HeavyReplies.h"
#include "platform/engine/App.h"
#include "platform/kit/GameStateObject.h"
#include "platform/kit/LeaderboardDisplay.h"
#include "platform/kit/LevelController.h"
#include "platform/kit/NetworkFacade.h"
#include "social/FacebookManager.h"
#include "support/TempDir.h"
#include "support/World.h"

namespace nectar {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kFriends = 500;
constexpr int kLevels = 1000;
constexpr int kOwnId = 100000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The calling thread's processor time: a frame's own work, without the time the machine's other
// loads took the processor away.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Notes when the replies of the full fetch and the leaderboard leave the transport.
class TimingTransport final : public engine::HttpTransport {
 public:
  explicit TimingTransport(std::unique_ptr<engine::HttpTransport> inner) : inner_(std::move(inner)) {}
  void Send(engine::RequestRef request) override { inner_->Send(std::move(request)); }
  std::vector<engine::RequestRef> Poll() override {
    auto done = inner_->Poll();
    for (const auto& r : done) {
      if (r->url.ends_with("/getplayeralldata")) fetchReceived = Clock::now();
      if (r->url.ends_with("/getleaderboard")) boardReceived = Clock::now();
    }
    return done;
  }
  std::size_t inFlight() const override { return inner_->inFlight(); }
  std::vector<engine::RequestRef> CancelAll() override { return inner_->CancelAll(); }
  void SetTimeout(double seconds) override { inner_->SetTimeout(seconds); }

  std::optional<Clock::time_point> fetchReceived, boardReceived;

 private:
  std::unique_ptr<engine::HttpTransport> inner_;
};

// Notes the frames in which the full fetch merged and the leaderboard stored its array.
class MilestoneSink final : public engine::LogSink {
 public:
  void Write(const engine::LogLine& line) override {
    if (line.text.starts_with("LevelsPlayed") || line.text.starts_with("This Is First Launche")) merged = true;
    if (line.text.starts_with("LeaderBoard:")) stored = true;
  }
  bool merged = false;
  bool stored = false;
};

// simdjson's DOM parse of one reply with a parser kept warm, timed on the calling thread.
class BareParse {
 public:
  explicit BareParse(const std::string& reply) : padded_(reply) { Once(); }
  // The median of `runs` parses, milliseconds.
  double MedianMs(int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(Once());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }

 private:
  double Once() {
    const auto start = Clock::now();
    auto document = parser_.parse(padded_);
    benchmark::DoNotOptimize(document.error());
    return Ms(Clock::now() - start);
  }
  simdjson::dom::parser parser_;
  simdjson::padded_string padded_;
};

struct Session {
  std::vector<double> frames;  // milliseconds
  std::vector<double> cpu;     // the main thread's processor time, milliseconds
  // The worst processor and wall-clock time of a frame in each part of the session.
  std::map<std::string, double> worstCpu, worstWall;
  double fetchToMerged = 0;
  double boardToStored = 0;
  double bareParse = 0;  // the reply's bare parse, right after the fetch merged
  std::string error;
};

Session RunSession(const std::string& fetchReply, const std::string& boardReply, BareParse& bare) {
  Session session;
  test::World world;
  world.AddUser(std::to_string(kOwnId), "Heavy");
  world.server.Reply("/plumswirlv1/getplayeralldata", 200, fetchReply);
  world.server.Reply("/plumswirlv1/getleaderboard", 200, boardReply);
  world.server.HandleOthers([](const test::RecordedRequest&) {
    return test::ScriptedReply{200, "[]", "application/json", {}};
  });

  TimingTransport* timing = nullptr;
  auto options = test::DeviceOptions::LoggedInAs(std::to_string(kOwnId));
  options.captureLog = false;  // a device's log has no output; its lines are still built
  options.prefs = [](engine::Preferences& prefs) {
    prefs.SetInt("Lauched", 1);
    prefs.SetInt("firstLaunch", 1);  // a returning player: the later merge
    for (int k = 1; k <= kLevels; ++k) {
      prefs.SetInt("Score" + std::to_string(k), 500 + k);
      prefs.SetInt("Level" + std::to_string(k), 1 + k % 3);
    }
    prefs.SetInt("LevelsPlayed", kLevels);
  };
  options.transport = [&timing] {
    auto transport = std::make_unique<TimingTransport>(engine::MakeCurlTransport());
    timing = transport.get();
    return transport;
  };
  auto& app = world.Start(std::move(options));
  auto milestones = std::make_shared<MilestoneSink>();
  app.log().AddListener(milestones);

  std::optional<Clock::time_point> merged, stored;
  std::string part = "signin";
  auto frame = [&] {
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuMs();
    app.Frame(1.0 / 60);
    const auto end = Clock::now();
    session.cpu.push_back(ThreadCpuMs() - cpuStart);
    session.worstCpu[part] = std::max(session.worstCpu[part], session.cpu.back());
    session.frames.push_back(Ms(end - start));
    session.worstWall[part] = std::max(session.worstWall[part], session.frames.back());
    if (milestones->merged && !merged) {
      merged = end;
      // Between two frames: the parse falls in the same state of the host as the reading it is
      // held to, and no frame is timed across it.
      session.bareParse = bare.MedianMs(3);
    }
    if (milestones->stored && !stored) stored = end;
  };
  auto until = [&](const char* what, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + 30s;
    while (!done()) {
      if (Clock::now() > deadline) {
        if (session.error.empty()) session.error = std::string("timed out: ") + what;
        return false;
      }
      frame();
    }
    return true;
  };
  auto settle = [&] { return until("requests to end", [&] { return app.http().inFlight() == 0; }); };

  auto* manager = FacebookManager::instance(app);
  if (!until("sign-in", [&] { return manager->onComplete || manager->fetchFailed; }) || !manager->onComplete) {
    if (session.error.empty()) session.error = "the sign-in failed";
    return session;
  }
  settle();  // the friends' pictures

  auto& level = *kit::LevelController::Instance(app);
  auto& display = *kit::LeaderboardDisplay::Instance(app);
  part = "open";
  app.QueueInput([&] { level.OpenLevel(1); });
  until("level-start rows", [&] { return !display.rows.empty(); });

  part = "win";
  app.QueueInput([&] { level.StartPlay(); });
  frame();
  app.QueueInput([&] {
    kit::LevelController::score(app) = 9000;
    level.SetGameStatus(kit::GameState::Win);
  });
  until("leaderboard fetch", [&] { return stored.has_value(); });
  until("level-complete rows", [&] { return !display.rows.empty(); });
  settle();

  auto& gameState = *kit::GameStateObject::Instance(app);
  part = "counts";
  for (int i = 0; i < 10; ++i) {
    app.QueueInput([&gameState, i] { i % 2 ? gameState.AddGems(5) : gameState.AddLife(1); });
    for (int f = 0; f < 3; ++f) frame();
  }
  settle();

  part = "signout";
  app.QueueInput([manager] { manager->CallFBLogout(); });
  for (int f = 0; f < 10; ++f) frame();

  if (!timing || !timing->fetchReceived || !merged || !timing->boardReceived || !stored) {
    session.error = "a milestone was not seen";
    return session;
  }
  session.fetchToMerged = Ms(*merged - *timing->fetchReceived);
  session.boardToStored = Ms(*stored - *timing->boardReceived);
  return session;
}

// Writes 256 KiB and syncs it, over and over, in a file of the temporary folder (the devices'
// folders are there too) until it is destroyed.
class BusyDisk {
 public:
  BusyDisk() {
    thread_ = std::thread([this] {
      const int fd = ::open((folder_ / "busy").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const std::string block(256 << 10, 'b');
      for (off_t n = 0; fd >= 0 && !stop_; ++n) {
        if (::pwrite(fd, block.data(), block.size(), (n % 64) * static_cast<off_t>(block.size())) < 0) break;
        ::fdatasync(fd);
      }
      if (fd >= 0) ::close(fd);
    });
  }
  ~BusyDisk() {
    stop_ = true;
    thread_.join();
  }

 private:
  test::TempDir folder_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

void RunHeavyPlayerSessions(benchmark::State& state, bool busyDisk) {
  std::optional<BusyDisk> busy;
  if (busyDisk) busy.emplace();
  const std::string fetchReply = bench::RecordArray(kFriends, kLevels, kOwnId);
  std::string boardReply = fetchReply;  // the leaderboard's array: the same records
  BareParse bare(fetchReply);
  std::vector<double> frames, cpu, merged, stored, bareBeside, ratios;
  std::map<std::string, double> worstCpuOf, worstWallOf;
  for (auto _ : state) {
    Session session = RunSession(fetchReply, boardReply, bare);
    if (!session.error.empty()) {
      state.SkipWithError(session.error.c_str());
      return;
    }
    frames.insert(frames.end(), session.frames.begin(), session.frames.end());
    cpu.insert(cpu.end(), session.cpu.begin(), session.cpu.end());
    for (const auto& [part, ms] : session.worstCpu) worstCpuOf[part] = std::max(worstCpuOf[part], ms);
    for (const auto& [part, ms] : session.worstWall) worstWallOf[part] = std::max(worstWallOf[part], ms);
    merged.push_back(session.fetchToMerged);
    stored.push_back(session.boardToStored);
    bareBeside.push_back(session.bareParse);
    ratios.push_back(session.fetchToMerged / session.bareParse);
  }
  std::sort(frames.begin(), frames.end());
  std::sort(cpu.begin(), cpu.end());
  auto p99 = [](const std::vector<double>& sorted) {
    return sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  };
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  const double bareAfter = bare.MedianMs(15);
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["worst_frame"] = frames.back();
  state.counters["p99_frame"] = p99(frames);
  state.counters["worst_frame_cpu"] = cpu.back();
  state.counters["p99_frame_cpu"] = p99(cpu);
  state.counters["frames_over_4ms"] =
      static_cast<double>(frames.end() - std::upper_bound(frames.begin(), frames.end(), 4.0));
  state.counters["fetch_to_merged"] = median(merged);
  state.counters["board_to_stored"] = median(stored);
  state.counters["bare_simdjson"] = median(bareBeside);
  state.counters["merged_ratio"] = median(ratios);
  state.counters["bare_simdjson_after"] = bareAfter;
  state.counters["merged_ratio_after"] = median(merged) / bareAfter;
  for (const auto& [part, ms] : worstCpuOf) state.counters["worst_cpu_" + part] = ms;
  for (const auto& [part, ms] : worstWallOf) state.counters["worst_wall_" + part] = ms;
  state.counters["reply_MB"] = static_cast<double>(fetchReply.size()) / 1e6;
}
void BM_HeavyPlayerSession(benchmark::State& state) { RunHeavyPlayerSessions(state, false); }
void BM_HeavyPlayerSessionBusyDisk(benchmark::State& state) { RunHeavyPlayerSessions(state, true); }
BENCHMARK(BM_HeavyPlayerSession)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeavyPlayerSessionBusyDisk)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace nectar
