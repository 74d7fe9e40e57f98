// The saved-game files with 10,000 levels played: encoding and decoding the snapshot (target: at
// most 0.2 ms each), the atomic write with its syncs on its own, whole saves and loads, and what a
// save costs the main thread when the writer thread does the rest.
//
// File sizes for the same 10,000 levels: ours is reported as the counter "file_bytes" (81,328).
// .NET's BinaryFormatter (Mono 6.8, lists filled with Add as the game does) writes 132,426 bytes:
// its backing arrays keep their spare capacity (16,384 entries for 10,000). Measured with
//   mono SnapshotTool.exe write values.txt out.bin   (tests/mono/SnapshotTool.cs)
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/engine/App.h"
#include "platform/engine/Preferences.h"
#include "player/NrbfSnapshot.h"
#include "player/PreferenceKeys.h"
#include "player/ProgressSnapshot.h"
#include "player/SavedGameWriter.h"
#include "player/StorageHandler.h"
#include "support/TempDir.h"

namespace nectar {
namespace {

constexpr std::int32_t kLevels = 10000;

ProgressSnapshot TenThousandLevels() {
  ProgressSnapshot s;
  s.boosts = {5, 10, 0, 3, 4, 2, 1, 0, 7, 99};
  for (std::int32_t i = 1; i <= kLevels; ++i) {
    s.level_stars.push_back(i % 4);
    s.scores.push_back((i * 7919) % 100000);
  }
  s.LevelsPlayed = kLevels;
  return s;
}

void BM_EncodeSnapshot(benchmark::State& state) {
  const ProgressSnapshot snapshot = TenThousandLevels();
  std::size_t size = 0;
  for (auto _ : state) {
    std::string bytes = nrbf::EncodeProgressSnapshot(snapshot);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["file_bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_EncodeSnapshot)->Unit(benchmark::kMicrosecond);

void BM_DecodeSnapshot(benchmark::State& state) {
  const std::string bytes = nrbf::EncodeProgressSnapshot(TenThousandLevels());
  for (auto _ : state) {
    ProgressSnapshot decoded = nrbf::DecodeProgressSnapshot(bytes);
    benchmark::DoNotOptimize(decoded.scores.data());
  }
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeSnapshot)->Unit(benchmark::kMicrosecond);

// Temporary file, fsync, rename, fsync of the folder: what the disk costs, apart from the codec.
void BM_WriteAndSync(benchmark::State& state) {
  test::TempDir folder;
  const std::string bytes = nrbf::EncodeProgressSnapshot(TenThousandLevels());
  const auto file = folder / "SavedOfflineGame.bin";
  for (auto _ : state) {
    if (!engine::WriteFileAtomically(file, bytes)) state.SkipWithError("the write failed");
  }
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_WriteAndSync)->Unit(benchmark::kMicrosecond)->UseRealTime();

struct Device {
  test::TempDir folder;
  std::unique_ptr<engine::App> app;
  Device() {
    engine::AppConfig config;
    config.persistentDataPath = folder.path();
    app = std::make_unique<engine::App>(std::move(config));
    CreateSharedProgressSnapshot(*app);
    const ProgressSnapshot s = TenThousandLevels();
    auto& prefs = app->prefs();
    for (std::size_t i = 0; i < s.boosts.size(); ++i) prefs.SetInt(keys::boostersKeyList[i], s.boosts[i]);
    for (std::int32_t n = 1; n <= kLevels; ++n) {
      prefs.SetInt(keys::Level(n), s.level_stars[static_cast<std::size_t>(n - 1)]);
      prefs.SetInt(keys::Score(n), s.scores[static_cast<std::size_t>(n - 1)]);
    }
    Write(prefs, keys::LevelsPlayed, kLevels);
  }
};

// The whole save: the snapshot refreshed from 20,000 preferences, encoded, written and synced.
void BM_SaveOfflineGame(benchmark::State& state) {
  Device device;
  for (auto _ : state) StorageHandler::SaveOfflineGame(*device.app);
}
BENCHMARK(BM_SaveOfflineGame)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What a save costs the main thread once the App has its writer: the snapshot refreshed from
// 20,000 preferences and queued; encoding and the synced write follow on the writer's thread.
void BM_QueueOfflineSave(benchmark::State& state) {
  Device device;
  StartSavedGameWriter(*device.app);
  for (auto _ : state) StorageHandler::SaveOfflineGame(*device.app);
  SavedGameWriterOf(*device.app)->WaitForAll();
}
BENCHMARK(BM_QueueOfflineSave)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole load: read, decode, check, then 20,000 preferences and 20,000 log lines.
void BM_LoadOfflineGame(benchmark::State& state) {
  Device device;
  StorageHandler::SaveOfflineGame(*device.app);
  for (auto _ : state) StorageHandler::LoadOfflineGame(*device.app);
}
BENCHMARK(BM_LoadOfflineGame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nectar
