#pragma once
// A whole device for tests: an App with the reference game scene, the simulated Facebook (its
// own world, or a shared one), a loopback HTTP server standing in for the game server, another
// serving the simulated Facebook's profile pictures, and the captured log. Declared in this order
// so that the App closes its connections before the servers stop.
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/App.h"
#include "simfacebook/SimFacebookSdk.h"
#include "simfacebook/SimFacebookWorld.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace nectar::test {

struct DeviceOptions {
  static DeviceOptions LoggedInAs(std::string userId) {
    DeviceOptions options;
    options.loggedInAs = std::move(userId);
    return options;
  }
  std::optional<std::string> loggedInAs;  // the SDK starts with this user's token
  engine::NetworkReachability reachability = engine::NetworkReachability::ReachableViaLocalAreaNetwork;
  std::function<void(engine::Preferences&)> prefs;  // preferences to start from
  std::string server;  // the game server's base address; empty: the loopback `server` below
  // Makes the device's HTTP transport; empty: libcurl.
  std::function<std::unique_ptr<engine::HttpTransport>()> transport;
  bool captureLog = true;  // false: log() stays empty, as a device with no log output
};

class World {
 public:
  World();
  ~World();

  // The secret the simulated Facebook signs its access tokens with.
  static constexpr const char* kTokenSecret = "test-secret";

  // A Facebook user of this world.
  void AddUser(const std::string& id, const std::string& firstName, bool usesApp = true);

  // Builds the device and loads the game scene; its components wake up, nothing has run yet.
  engine::App& Start(DeviceOptions options = {});
  // Starts again with the same preferences store and files (a restart of the game).
  engine::App& Restart(DeviceOptions options = {});

  engine::App& app() { return *app_; }
  fb::SimFacebookSdk& sdk() { return *sdk_; }
  fb::SimFacebookWorld& facebook() { return *facebook_; }
  engine::CaptureSink& log() { return *log_; }
  engine::Preferences& prefs() { return app_->prefs(); }

  void Frames(int count);
  // Frames until `done` holds (bounded by wall-clock time); false when it never did.
  bool RunUntil(const std::function<bool()>& done);
  // The game server's path for an endpoint ("/getplayeralldata").
  static std::string Path(const std::string& endpoint) { return "/plumswirlv1" + endpoint; }

  LoopbackServer server;
  // The simulated Facebook's picture host: "/<id>/picture" answers the user's generated PNG (its
  // "width" and "height", 50 x 50 by default) unless a test scripts that path. The world's
  // picture addresses and the Facebook settings' picture host point here.
  LoopbackServer pictures;

 private:
  TempDir folder_;
  std::shared_ptr<fb::SimFacebookWorld> facebook_;
  std::shared_ptr<engine::CaptureSink> log_;
  std::unique_ptr<engine::Preferences> savedPrefs_;
  std::unique_ptr<engine::App> app_;
  fb::SimFacebookSdk* sdk_ = nullptr;
};

}  // namespace nectar::test
