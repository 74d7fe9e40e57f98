// nectar-sim: runs the game headless on simulated devices against a game server.
// `nectar-sim demo` plays the flagship flow: three friends sign in, one of them new to the game
// server; one cancels a log-in first; one goes offline and comes back.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Device.h"
#include "ScriptedGameServer.h"
#include "Version.h"
#include "platform/engine/Format.h"
#include "platform/kit/NetworkFacade.h"

namespace {

using namespace nectar;

constexpr double kFrame = 1.0 / 60;

// Simulated time moves in frames; the devices' HTTP is real, so give loopback replies a moment.
void RunFrames(std::vector<sim::Device*> devices, int frames) {
  for (int i = 0; i < frames; ++i) {
    for (auto* d : devices) d->Frame(kFrame);
    ::usleep(1000);
  }
}

void Step(const std::string& text) { std::printf("\n== %s\n", text.c_str()); }

void Report(sim::Device& device) {
  for (const auto& toast : device.TakeToasts()) std::printf("  [%s] toast: %s\n", device.name().c_str(), toast.c_str());
  auto& prefs = device.app().prefs();
  auto* facade = kit::NetworkFacade::Instance(device.app());
  std::printf("  [%s] signed in: %s, fbID \"%s\", name \"%s\", levels %d, best score of level 1: %d, gems %d\n",
              device.name().c_str(), facade && facade->IsLoggedIn() ? "yes" : "no", prefs.GetString("fbID").c_str(),
              prefs.GetString("playerName").c_str(), prefs.GetInt("LevelsPlayed"), prefs.GetInt("Score1"),
              prefs.GetInt("Gems"));
}

std::string Record(const char* id, const char* name, const char* scores, const char* stars, const char* boosts) {
  return engine::Str("{\"fb_id\":\"", id, "\",\"name\":\"", name, "\",\"score_data\":", scores,
                     ",\"level_stars\":", stars, ",\"boosts\":", boosts, "}");
}

int RunDemo() {
  const bool colours = ::isatty(STDOUT_FILENO) != 0;
  auto folder = std::filesystem::temp_directory_path() / ("nectar-sim-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);

  fb::SimWorldOptions worldOptions;
  worldOptions.tokenSecret = "nectar-sim-demo";
  auto facebook = std::make_shared<fb::SimFacebookWorld>(worldOptions);
  facebook->AddUser({"101", "Ann", "ann@example.com", true});
  facebook->AddUser({"202", "Bob", "bob@example.com", true});
  facebook->AddUser({"303", "Cid", "cid@example.com", false});
  facebook->MakeFriends("101", "202");
  facebook->MakeFriends("101", "303");
  facebook->MakeFriends("202", "303");

  sim::ScriptedGameServer server;
  const std::string ann = Record("101", "Ann", R"({"1":"1200","2":"800","3":"1500"})", R"({"1":3,"2":1,"3":2})",
                                 R"({"Lifes":5,"Gems":40,"ExtraMoves":1,"Stripes":0,"ExtraTime":0,"Bomb":2,)"
                                 R"("Colorful_bomb":0,"Hand":0,"Random_color":0,"Packages":0})");
  const std::string bob = Record("202", "Bob", R"({"1":"900","2":"1100"})", R"({"1":2,"2":3})",
                                 R"({"Lifes":3,"Gems":15,"ExtraMoves":0,"Stripes":1,"ExtraTime":0,"Bomb":0,)"
                                 R"("Colorful_bomb":0,"Hand":0,"Random_color":0,"Packages":0})");
  server.Seed("101", "[" + ann + "," + bob + "]");
  server.Seed("202", "[" + bob + "," + ann + "]");

  std::printf("nectar-sim %s — three friends on a shared simulated Facebook, game server at %s\n", Version(),
              server.url().c_str());
  auto device = [&](const char* name) {
    return std::make_unique<sim::Device>(sim::DeviceSettings{name, folder / name, server.url(), std::nullopt, true},
                                         facebook, colours);
  };
  auto annPhone = device("ann-phone");
  auto bobPhone = device("bob-phone");
  auto cidPhone = device("cid-phone");
  std::vector<sim::Device*> all = {annPhone.get(), bobPhone.get(), cidPhone.get()};

  Step("every phone starts the game, nobody signed in");
  for (auto* d : all) d->StartGame();
  RunFrames(all, 3);
  for (auto* d : all) Report(*d);

  Step("ann-phone: Ann logs in (known to the game server: her record is merged)");
  annPhone->LogIn(fb::LoginOutcome::AcceptAs("101"));
  RunFrames(all, 30);
  Report(*annPhone);

  Step("bob-phone: Bob cancels the log-in dialog, then logs in");
  bobPhone->LogIn(fb::LoginOutcome::Cancel());
  RunFrames(all, 5);
  bobPhone->LogIn(fb::LoginOutcome::AcceptAs("202"));
  RunFrames(all, 30);
  Report(*bobPhone);

  Step("cid-phone: Cid logs in for the first time (new to the game server)");
  cidPhone->LogIn(fb::LoginOutcome::AcceptAs("303"));
  RunFrames(all, 30);
  Report(*cidPhone);

  Step("ann-phone goes offline and restarts the game, then comes back online and restarts again");
  annPhone->SetOnline(false);
  annPhone->StartGame();
  RunFrames({annPhone.get()}, 5);
  Report(*annPhone);
  annPhone->SetOnline(true);
  annPhone->StartGame();
  RunFrames({annPhone.get()}, 30);
  Report(*annPhone);

  Step("bob-phone: Bob logs out (only the music and sound settings stay)");
  bobPhone->LogOut();
  RunFrames({bobPhone.get()}, 3);
  Report(*bobPhone);

  for (auto* d : all) d->app().prefs().Save();
  std::printf("\ndone.\n");
  annPhone.reset();
  bobPhone.reset();
  cidPhone.reset();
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
