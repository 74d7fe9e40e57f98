// nectar-sim: runs the game headless. For now: `nectar-sim demo` starts one App with the
// reference game scene, runs a few frames and prints the device's log.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "GameScene.h"
#include "Version.h"
#include "platform/engine/App.h"

namespace {

int RunDemo() {
  using namespace nectar;
  auto folder = std::filesystem::temp_directory_path() / ("nectar-sim-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);

  engine::AppConfig config;
  config.name = "device-1";
  config.persistentDataPath = folder;
  config.preferences = std::make_unique<engine::FilePreferences>(folder / "prefs.json");
  engine::App app(std::move(config));
  // Every line reaches the transcript, whatever the game's own console switch says.
  app.log().AddListener(std::make_shared<engine::StreamSink>(stdout, ::isatty(STDOUT_FILENO) != 0, "[device-1] "));

  std::printf("nectar-sim %s: one device, the game scene, 10 frames\n", Version());
  RegisterGameScene(app);
  app.LoadScene("game");
  app.RunFrames(10, 1.0 / 60);
  app.prefs().Save();
  std::printf("done: %llu frames, %.3f s of engine time\n", static_cast<unsigned long long>(app.frameCount()),
              app.time());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}

void Usage() { std::fprintf(stderr, "usage: nectar-sim demo\n"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "demo") == 0) return RunDemo();
  Usage();
  return 2;
}
