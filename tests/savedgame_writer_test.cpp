// Saved-game writes on the writer thread: the newest snapshot wins, a load sees the saves queued
// before it and never the disk while another file is written, a failed write is logged in a later
// frame and leaves loads with what the file holds, the App's exit writes what is queued, and a
// process killed while saves are queued leaves a whole file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/engine/App.h"
#include "platform/engine/Preferences.h"
#include "player/NrbfSnapshot.h"
#include "player/PreferenceKeys.h"
#include "player/ProgressSnapshot.h"
#include "player/SavedGameWriter.h"
#include "player/StorageHandler.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace nectar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Progress number `k`: `levels` levels whose scores and stars all derive from k, and k as the
// first counter, so a file read back tells which progress it holds and whether it is whole.
void StoreProgress(engine::Preferences& prefs, std::int32_t k, std::int32_t levels) {
  for (std::size_t i = 0; i < keys::boostersKeyList.size(); ++i)
    prefs.SetInt(keys::boostersKeyList[i], i == 0 ? k : static_cast<std::int32_t>(i));
  for (std::int32_t n = 1; n <= levels; ++n) {
    prefs.SetInt(keys::Level(n), (n + k) % 4);
    prefs.SetInt(keys::Score(n), n * 1000 + k);
  }
  Write(prefs, keys::LevelsPlayed, levels);
}

// The progress number a snapshot holds; fails the test when the snapshot is not one StoreProgress
// made.
std::int32_t ProgressNumber(const ProgressSnapshot& s) {
  StorageHandler::CheckLoadable(s);
  const std::int32_t k = s.boosts.at(0);
  for (std::int32_t n = 1; n <= s.LevelsPlayed; ++n) {
    const auto i = static_cast<std::size_t>(n - 1);
    if (s.scores[i] != n * 1000 + k || s.level_stars[i] != (n + k) % 4) {
      ADD_FAILURE() << "level " << n << " does not belong to progress " << k;
      return -1;
    }
  }
  return k;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::int32_t FileProgress(const fs::path& path) { return ProgressNumber(nrbf::DecodeProgressSnapshot(ReadFile(path))); }

// The file progress `k` of `levels` levels is saved as, written straight into the data folder.
void WriteProgressFile(const fs::path& path, std::int32_t k, std::int32_t levels) {
  ProgressSnapshot s;
  for (std::size_t i = 0; i < keys::boostersKeyList.size(); ++i)
    s.boosts.push_back(i == 0 ? k : static_cast<std::int32_t>(i));
  for (std::int32_t n = 1; n <= levels; ++n) {
    s.level_stars.push_back((n + k) % 4);
    s.scores.push_back(n * 1000 + k);
  }
  s.LevelsPlayed = levels;
  std::ofstream(path, std::ios::binary) << nrbf::EncodeProgressSnapshot(s);
}

// A FIFO where the writer puts `file`'s temporary file: the writer's next write of `file` hangs
// in opening it until Release() reads the FIFO, and then fails (a FIFO cannot be synced), so the
// file keeps what it held. A watchdog releases it after 20 s, so that a load that waits for the
// stuck write fails the test instead of hanging it.
class StuckWrite {
 public:
  explicit StuckWrite(const fs::path& file) : fifo_(file.string() + ".tmp") {
    if (::mkfifo(fifo_.c_str(), 0644) != 0) ADD_FAILURE() << "mkfifo " << fifo_;
    drainer_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      timedOut_ = !released_.wait_for(lock, 20s, [this] { return releasing_; });
      lock.unlock();
      const int fd = ::open(fifo_.c_str(), O_RDONLY | O_CLOEXEC);  // meets the writer's open
      char buffer[65536];
      while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
      }
      if (fd >= 0) ::close(fd);
    });
  }
  ~StuckWrite() { Release(); }
  // Lets the write go on (to its failure); true when the watchdog had to do it already.
  bool Release() {
    {
      std::lock_guard lock(mutex_);
      releasing_ = true;
    }
    released_.notify_one();
    if (drainer_.joinable()) drainer_.join();
    return timedOut_;
  }

 private:
  fs::path fifo_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool releasing_ = false;
  bool timedOut_ = false;
  std::thread drainer_;
};

struct QueuedDevice {
  test::TempDir folder;
  std::shared_ptr<engine::CaptureSink> log = std::make_shared<engine::CaptureSink>();
  std::unique_ptr<engine::App> app;

  // `beforeWriter` prepares the data folder before the writer starts.
  explicit QueuedDevice(const std::function<void(const fs::path&)>& beforeWriter = {}) {
    if (beforeWriter) beforeWriter(folder.path());
    engine::AppConfig config;
    config.persistentDataPath = folder.path();
    app = std::make_unique<engine::App>(std::move(config));
    app->log().AddListener(log);
    CreateSharedProgressSnapshot(*app);
    StartSavedGameWriter(*app);
  }
  fs::path savedGame() const { return StorageHandler::SavedGamePath(*app); }
  fs::path offlineGame() const { return StorageHandler::SavedOfflineGamePath(*app); }
  std::size_t failures() const {
    std::size_t n = 0;
    for (const auto& line : log->lines) n += line.text.starts_with("Excption : ");
    return n;
  }
};

TEST(SavedGameWriterTest, ALoadReadsTheNewestOfTheSavesQueuedBeforeIt) {
  QueuedDevice device;
  auto& prefs = device.app->prefs();
  for (std::int32_t k = 1; k <= 20; ++k) {
    StoreProgress(prefs, k, 500);
    StorageHandler::SaveOfflineGame(*device.app);
  }
  prefs.DeleteAll();
  StorageHandler::LoadOfflineGame(*device.app);
  EXPECT_EQ(prefs.GetInt("Lifes"), 20) << "the last save's progress";
  EXPECT_EQ(prefs.GetInt("Score500"), 500 * 1000 + 20);
  EXPECT_EQ(device.failures(), 0u);
}

// Two files: each gets its own newest snapshot, and waiting for one leaves the other alone.
TEST(SavedGameWriterTest, EachFileKeepsItsOwnNewestSnapshot) {
  QueuedDevice device;
  auto& prefs = device.app->prefs();
  StoreProgress(prefs, 1, 50);
  StorageHandler::SaveGame(*device.app);
  StoreProgress(prefs, 2, 50);
  StorageHandler::SaveOfflineGame(*device.app);
  StoreProgress(prefs, 3, 50);
  StorageHandler::SaveGame(*device.app);
  SavedGameWriterOf(*device.app)->WaitForAll();
  EXPECT_EQ(FileProgress(StorageHandler::SavedGamePath(*device.app)), 3);
  EXPECT_EQ(FileProgress(device.offlineGame()), 2);
}

TEST(SavedGameWriterTest, AFailedWriteIsLoggedInALaterFrameAndKeepsTheOldFile) {
  QueuedDevice device;
  auto& prefs = device.app->prefs();
  StoreProgress(prefs, 1, 10);
  StorageHandler::SaveOfflineGame(*device.app);
  SavedGameWriterOf(*device.app)->WaitForAll();
  fs::create_directory(device.offlineGame().string() + ".tmp");  // the temporary file cannot be made
  StoreProgress(prefs, 2, 10);
  StorageHandler::SaveOfflineGame(*device.app);
  SavedGameWriterOf(*device.app)->WaitForAll();
  EXPECT_EQ(device.failures(), 0u) << "logged on the main thread only";
  device.app->Frame(0.02);
  EXPECT_EQ(device.failures(), 1u);
  EXPECT_EQ(FileProgress(device.offlineGame()), 1);
}

TEST(SavedGameWriterTest, TheAppsExitWritesWhatIsQueued) {
  QueuedDevice device;
  StoreProgress(device.app->prefs(), 7, 2000);
  StorageHandler::SaveOfflineGame(*device.app);
  const fs::path file = device.offlineGame();
  device.app.reset();
  EXPECT_EQ(FileProgress(file), 7);
}

// The sign-out saves one file and loads the other. That load is answered from the writer's copy
// of its file, without the disk (here the file is moved away under it) and without waiting for
// the writer, stuck on the disk with the other file.
TEST(SavedGameWriterTest, ALoadNeedsNeitherTheDiskNorTheWriteOfAnotherFile) {
  QueuedDevice device([](const fs::path& folder) { WriteProgressFile(folder / "SavedGame.bin", 5, 300); });
  auto& prefs = device.app->prefs();
  StuckWrite stuck(device.offlineGame());
  StoreProgress(prefs, 6, 300);
  StorageHandler::SaveOfflineGame(*device.app);
  auto expectFileLoaded = [&](const char* when) {
    prefs.DeleteAll();
    StorageHandler::LoadGame(*device.app);
    EXPECT_EQ(prefs.GetInt("Lifes"), 5) << when;
    EXPECT_EQ(prefs.GetInt("Score300"), 300 * 1000 + 5) << when;
  };
  expectFileLoaded("the first load");
  fs::rename(device.savedGame(), device.folder / "moved away");
  expectFileLoaded("a load with the file moved away");
  EXPECT_FALSE(stuck.Release()) << "a load waited for the offline game's write";

  // That write failed: the offline game was never written, and a load of it finds nothing.
  SavedGameWriterOf(*device.app)->WaitForAll();
  device.app->Frame(0.02);
  EXPECT_EQ(device.failures(), 1u);
  EXPECT_FALSE(fs::exists(device.offlineGame()));
  prefs.DeleteAll();
  StorageHandler::LoadOfflineGame(*device.app);
  EXPECT_FALSE(prefs.HasKey("Lifes"));
}

// A load of a file whose write then fails gets what the file still holds, never the snapshot
// that did not reach the disk: when it comes while the write is under way and after it failed.
TEST(SavedGameWriterTest, AFailedWriteLeavesLoadsWithWhatTheFileHolds) {
  QueuedDevice device;
  auto& prefs = device.app->prefs();
  StoreProgress(prefs, 1, 200);
  StorageHandler::SaveOfflineGame(*device.app);
  SavedGameWriterOf(*device.app)->WaitForAll();

  {
    StuckWrite stuck(device.offlineGame());
    StoreProgress(prefs, 2, 200);
    StorageHandler::SaveOfflineGame(*device.app);
    std::thread releaser([&stuck] {
      std::this_thread::sleep_for(50ms);  // the load below is most likely waiting by then
      stuck.Release();
    });
    prefs.DeleteAll();
    StorageHandler::LoadOfflineGame(*device.app);
    releaser.join();
    EXPECT_EQ(prefs.GetInt("Lifes"), 1) << "a load during the failing write";
    EXPECT_EQ(prefs.GetInt("Score200"), 200 * 1000 + 1);
  }
  prefs.DeleteAll();
  StorageHandler::LoadOfflineGame(*device.app);
  EXPECT_EQ(prefs.GetInt("Lifes"), 1) << "a load after it";
  EXPECT_EQ(FileProgress(device.offlineGame()), 1);
  device.app->Frame(0.02);
  EXPECT_EQ(device.failures(), 1u);
}

// The writer reads its files before any load: what a load through it finds and logs is what a
// load reading the file finds and logs, for every kind of file there can be.
TEST(SavedGameWriterTest, ALoadThroughTheWriterFindsWhatTheFileHolds) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> place;
  } cases[] = {
      {"no file", [](const fs::path&) {}},
      {"a saved game", [](const fs::path& file) { WriteProgressFile(file, 4, 30); }},
      {"not a saved game", [](const fs::path& file) { std::ofstream(file) << "{\"Lifes\": 5}"; }},
      {"a folder in its place", [](const fs::path& file) { fs::create_directory(file); }},
  };
  for (const auto& c : cases) {
    test::TempDir folder;
    c.place(folder / "SavedGame.bin");
    auto loadWith = [&](bool writer) {
      engine::AppConfig config;
      config.persistentDataPath = folder.path();
      engine::App app(std::move(config));
      auto log = std::make_shared<engine::CaptureSink>();
      app.log().AddListener(log);
      CreateSharedProgressSnapshot(app);
      if (writer) StartSavedGameWriter(app);
      app.prefs().SetInt("Lifes", 9);
      StorageHandler::LoadGame(app);
      return std::make_pair(engine::PrefsToJson(app.prefs().values()), log->Texts());
    };
    const auto read = loadWith(false);
    const auto kept = loadWith(true);
    EXPECT_EQ(kept.first, read.first) << c.name;
    EXPECT_EQ(kept.second, read.second) << c.name;
    EXPECT_EQ(read.second.empty(), c.name == std::string("no file")) << c.name;
  }
}

// The child side of the kill test: saves progress 1, 2, 3, ... of 10,000 levels without pause
// until it is killed. Runs only when the parent names the folder.
TEST(SavedGameWriterChild, SavesUntilKilled) {
  const char* folder = std::getenv("NECTAR_TEST_SAVE_FOLDER");
  if (!folder) GTEST_SKIP() << "run by SavedGameWriterTest.AKilledProcessLeavesAWholeFile";
  engine::AppConfig config;
  config.persistentDataPath = folder;
  engine::App app(std::move(config));
  CreateSharedProgressSnapshot(app);
  StartSavedGameWriter(app);
  for (std::int32_t k = 1;; ++k) {
    StoreProgress(app.prefs(), k, 10000);
    StorageHandler::SaveOfflineGame(app);
    std::this_thread::sleep_for(1ms);
  }
}

TEST(SavedGameWriterTest, AKilledProcessLeavesAWholeFile) {
  for (auto delay : {30ms, 75ms, 160ms}) {
    test::TempDir folder;
    const fs::path file = folder / "SavedOfflineGame.bin";
    test::SpawnArguments spawn(
        {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=SavedGameWriterChild.SavesUntilKilled"},
        {{"NECTAR_TEST_SAVE_FOLDER", folder.path().string()}}, false);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, spawn.argv[0].c_str(), nullptr, nullptr, spawn.argvPointers.data(),
                            spawn.envPointers.data()),
              0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(delay);  // several saves later, one of them half written
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own: " << status;
    ASSERT_TRUE(fs::exists(file)) << delay.count();
    EXPECT_GE(FileProgress(file), 1) << delay.count();
  }
}

}  // namespace
}  // namespace nectar
