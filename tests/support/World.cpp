/*
 * Puts together a simulated device: an App with its preferences and files, the Facebook simulation
 * and the loopback servers. Restart does the building, and Start goes through it as well. Frames
 * and RunUntil then advance the App. The folder, the servers and the simulated world belong to the
 * World and outlast each App, so a restarted game finds them as it left them.
 */
#include "support/World.h"

#include <charconv>

#include "GameScene.h"
#include "server/DatabaseHelper.h"
#include "simfacebook/GraphPath.h"
#include "simfacebook/ProfilePicture.h"
#include "social/FacebookManager.h"
#include "support/FrameUntil.h"

namespace nectar::test {

namespace {
fb::SimWorldOptions WorldOptions(std::string pictureHost) {
  fb::SimWorldOptions options;
  options.tokenSecret = World::kTokenSecret;
  options.pictureHost = std::move(pictureHost);
  return options;
}

int Side(const fb::GraphPath& path, const char* name) {
  const std::string* text = path.Param(name);
  // Stays 50 when the parameter is absent or does not begin with a number, since from_chars leaves
  // the value alone on failure.
  int value = 50;
  if (text) std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

// Runs on the server's threads: made from the path alone, it reads nothing of the world.
ScriptedReply ProfilePicture(const RecordedRequest& request) {
  const auto path = fb::ParseGraphPath(request.target);
  if (!path || path->segments.size() != 2 || path->segments[1] != "picture")
    return ScriptedReply{404, "no picture at " + request.target, "text/plain", {}};
  return ScriptedReply{
      200, fb::MakeProfilePng(path->segments[0], Side(*path, "width"), Side(*path, "height")), "image/png", {}};
}
}  // namespace

// `pictures` is declared before facebook_, so its address is already known when the options are
// built.
World::World() : facebook_(std::make_shared<fb::SimFacebookWorld>(WorldOptions(pictures.url("")))) {
  pictures.HandleOthers(ProfilePicture);
}

World::~World() { app_.reset(); }

void World::AddUser(const std::string& id, const std::string& firstName, bool usesApp) {
  facebook_->AddUser(fb::SimUser{id, firstName, firstName + "@example.com", usesApp});
}

engine::App& World::Start(DeviceOptions options) {
  savedPrefs_.reset();
  return Restart(std::move(options));
}

engine::App& World::Restart(DeviceOptions options) {
  auto prefs = std::make_unique<engine::MemoryPreferences>();
  if (app_) {
    // The old store belongs to the App that is about to go, so its values are copied into a new
    // one first.
    for (const auto& [key, value] : app_->prefs().values()) {
      if (const auto* i = std::get_if<std::int32_t>(&value))
        prefs->SetInt(key, *i);
      else
        prefs->SetString(key, std::get<std::string>(value));
    }
    app_.reset();
  }
  // Runs after the copy, so a test's own values replace those carried over.
  if (options.prefs) options.prefs(*prefs);
  engine::AppConfig config;
  config.name = "device";
  config.persistentDataPath = folder_.path();
  config.preferences = std::move(prefs);
  config.reachability = options.reachability;
  if (options.transport) config.transport = options.transport();
  app_ = std::make_unique<engine::App>(std::move(config));
  // A new sink for each start: log() holds nothing from before a restart.
  log_ = std::make_shared<engine::CaptureSink>();
  if (options.captureLog) app_->log().AddListener(log_);
  DatabaseHelper::Settings(*app_).SERVER = options.server.empty() ? server.url("/plumswirlv1") : options.server;
  DatabaseHelper::Settings(*app_).timeoutSeconds = 5;
  app_->Shared<FacebookSettings>().pictureHost = pictures.url("");
  fb::SimSdkOptions sdkOptions;
  sdkOptions.loggedInAs = options.loggedInAs;
  auto sdk = std::make_shared<fb::SimFacebookSdk>(*app_, facebook_, std::move(sdkOptions));
  // Taken before `sdk` is moved from below.
  sdk_ = sdk.get();
  fb::InstallFacebook(*app_, std::move(sdk));
  RegisterGameScene(*app_);
  // Comes last because loading wakes the components, which need the settings, the SDK and the
  // registered scene in place.
  app_->LoadScene("game");
  return *app_;
}

void World::Frames(int count) {
  // Sixty frames make one second of game time, however long they really take.
  for (int i = 0; i < count; ++i) app_->Frame(1.0 / 60);
}

bool World::RunUntil(const std::function<bool()>& done) { return FrameUntil(*app_, done); }

}  // namespace nectar::test
