// Saved-game writes on the writer thread: the newest snapshot wins, a load sees the saves queued
// before it, a failed write is logged in a later frame, the App's exit writes what is queued, and
// a process killed while saves are queued leaves a whole file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/engine/App.h"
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

struct QueuedDevice {
  test::TempDir folder;
  std::shared_ptr<engine::CaptureSink> log = std::make_shared<engine::CaptureSink>();
  std::unique_ptr<engine::App> app;

  QueuedDevice() {
    engine::AppConfig config;
    config.persistentDataPath = folder.path();
    app = std::make_unique<engine::App>(std::move(config));
    app->log().AddListener(log);
    CreateSharedProgressSnapshot(*app);
    StartSavedGameWriter(*app);
  }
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
