#include "Device.h"

#include <unistd.h>

#include "GameScene.h"
#include "platform/engine/Widgets.h"
#include "platform/kit/Toast.h"
#include "server/DatabaseHelper.h"

namespace nectar::sim {

Device::Device(DeviceSettings settings, std::shared_ptr<fb::SimFacebookWorld> facebook, bool colours)
    : settings_(std::move(settings)), facebook_(std::move(facebook)), colours_(colours),
      signedInUser_(settings_.loggedInAs) {
  std::filesystem::create_directories(settings_.folder / "data");
}

void Device::StartGame() {
  if (sdk_ && sdk_->CurrentAccessToken())
    signedInUser_ = sdk_->CurrentAccessToken()->userId;
  else if (sdk_)
    signedInUser_.reset();
  app_.reset();
  sdk_ = nullptr;
  toastsSeen_ = 0;

  engine::AppConfig config;
  config.name = settings_.name;
  config.persistentDataPath = settings_.folder / "data";
  config.preferences = std::make_unique<engine::FilePreferences>(settings_.folder / "prefs.json");
  config.reachability = settings_.online ? engine::NetworkReachability::ReachableViaLocalAreaNetwork
                                         : engine::NetworkReachability::NotReachable;
  app_ = std::make_unique<engine::App>(std::move(config));
  // The transcript shows every line the game writes, whatever its own console switch says.
  app_->log().AddListener(std::make_shared<engine::StreamSink>(stdout, colours_, "  [" + settings_.name + "] "));
  DatabaseHelper::Settings(*app_).SERVER = settings_.server;

  fb::SimSdkOptions options;
  options.loggedInAs = signedInUser_;
  auto sdk = std::make_shared<fb::SimFacebookSdk>(*app_, facebook_, std::move(options));
  sdk_ = sdk.get();
  fb::InstallFacebook(*app_, std::move(sdk));
  RegisterGameScene(*app_);
  app_->LoadScene("game");
}

void Device::Tap(const char* button) {
  if (auto* object = app_->Find(button))
    if (auto* b = object->GetComponent<engine::Button>()) b->Click();
}

void Device::LogIn(fb::LoginOutcome outcome) {
  sdk_->ScriptLogin(std::move(outcome));
  Tap("LoginButton");
}

void Device::LogOut() { Tap("LogoutButton"); }

void Device::SetOnline(bool online) {
  settings_.online = online;
  if (app_)
    app_->SetInternetReachability(online ? engine::NetworkReachability::ReachableViaLocalAreaNetwork
                                         : engine::NetworkReachability::NotReachable);
}

void Device::Frame(double dt) { app_->Frame(dt); }

std::vector<std::string> Device::TakeToasts() {
  std::vector<std::string> out;
  const auto& shown = kit::Toast::Shown(*app_);
  for (; toastsSeen_ < shown.size(); ++toastsSeen_) out.push_back(shown[toastsSeen_].text);
  return out;
}

}  // namespace nectar::sim
