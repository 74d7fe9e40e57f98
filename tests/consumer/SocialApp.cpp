// The game's side: an App with the reference scene and the simulated Facebook as its SDK, a few
// frames, an app link read; prints nectar's version.
#include <cstdio>
#include <memory>

#include "GameScene.h"
#include "Version.h"
#include "platform/engine/App.h"
#include "simfacebook/SimFacebookSdk.h"
#include "simfacebook/SimFacebookWorld.h"
#include "social/FacebookManager.h"
#include "social/WebAddress.h"

int main() {
  using namespace nectar;
  engine::App app;
  auto world = std::make_shared<fb::SimFacebookWorld>(fb::SimWorldOptions{.tokenSecret = "consumer"});
  fb::InstallFacebook(app, std::make_shared<fb::SimFacebookSdk>(app, world));
  RegisterGameScene(app);
  app.LoadScene("game");
  app.RunFrames(3, 1.0 / 60);
  if (app.FindObjectOfType<FacebookManager>() == nullptr) {
    std::fputs("social-app: the game scene has no FacebookManager\n", stderr);
    return 1;
  }
  const auto link = ParseWebAddress("https://fb.me/nectar?request_ids=1,2");
  if (!link || link->host != "fb.me") {
    std::fputs("social-app: the app link was not read\n", stderr);
    return 1;
  }
  std::printf("nectar %s\n", Version());
  return 0;
}
