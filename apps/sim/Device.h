#pragma once
// One simulated device: a full game client (its own App, preferences file and persistent-data
// folder) with its own Facebook SDK over the run's shared simulated Facebook.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/App.h"
#include "platform/facebook/SimFacebookSdk.h"
#include "platform/facebook/SimFacebookWorld.h"

namespace nectar::sim {

struct DeviceSettings {
  std::string name;
  std::filesystem::path folder;  // holds prefs.json and the persistent-data folder
  std::string server;            // the game server's base address
  std::optional<std::string> loggedInAs;
  bool online = true;
};

class Device {
 public:
  Device(DeviceSettings settings, std::shared_ptr<fb::SimFacebookWorld> facebook, bool colours);

  // The game starts (or starts again): a fresh App on the same preferences file and folder.
  void StartGame();
  void LogIn(fb::LoginOutcome outcome);  // the player taps the log-in button; the dialog ends so
  void LogOut();                          // the player taps the log-out button
  void SetOnline(bool online);
  void Frame(double dt);

  const std::string& name() const { return settings_.name; }
  engine::App& app() { return *app_; }
  bool started() const { return app_ != nullptr; }
  // Toasts shown since the last call.
  std::vector<std::string> TakeToasts();

 private:
  void Tap(const char* button);

  DeviceSettings settings_;
  std::shared_ptr<fb::SimFacebookWorld> facebook_;
  bool colours_;
  std::unique_ptr<engine::App> app_;
  fb::SimFacebookSdk* sdk_ = nullptr;
  std::optional<std::string> signedInUser_;  // the SDK's token store, kept across restarts
  std::size_t toastsSeen_ = 0;
};

}  // namespace nectar::sim
