#pragma once
// One simulated device: a full game client (its own App, preferences file and persistent-data
// folder) with its own Facebook SDK over the run's shared simulated Facebook. The player acts
// through the scene's buttons and the kit's operations; everything the game logs is kept, written
// to log.jsonl and told to the transcript (shown when verbose); so is each call it makes to the
// game server.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimTransport.h"
#include "Transcript.h"
#include "platform/engine/App.h"
#include "Scenario.h"
#include "platform/kit/Boosts.h"
#include "simfacebook/SimFacebookSdk.h"
#include "simfacebook/SimFacebookWorld.h"

namespace nectar::sim {

struct DeviceSettings {
  std::string name;
  std::filesystem::path folder;  // prefs.json, data/ (the persistent-data folder), log.jsonl
  std::string server;            // the game server's base address
  std::optional<std::string> signedInAs;
  engine::NetworkReachability reachability = engine::NetworkReachability::ReachableViaLocalAreaNetwork;
  engine::PrefMap prefs;  // the store to start from
  std::uint64_t seed = 0;
  std::size_t levels = 3;  // the game's number of levels
  // For crowds of devices: false keeps no log lines and no server calls (in memory, log.jsonl or
  // the transcript).
  bool recordLog = true;
  // The connections to the game server each game start uses; none: a pool of its own per start.
  std::function<std::unique_ptr<engine::HttpTransport>()> network;
  FatePicker replyFate;                   // network faults; none: every reply delivered
  SimTransport::ExchangeObserver onCall;  // told of every call to the network, with its time
};

// A line the game logged, with the game start (1, 2, ...) it belongs to.
struct DeviceLogLine {
  engine::LogLine line;
  int start = 0;
};
struct DeviceToast {
  std::string text;
  int start = 0;
};

// What the game kit holds now.
struct DeviceCounts {
  std::int32_t lives = 0;
  std::int32_t gems = 0;
};

class Device {
 public:
  // One frame of simulated time.
  static constexpr double kFrameSeconds = 1.0 / 60;

  // Throws std::runtime_error when the folder or its files cannot be written.
  Device(DeviceSettings settings, std::shared_ptr<fb::SimFacebookWorld> facebook, Transcript& transcript);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const std::string& name() const { return settings_.name; }
  const std::filesystem::path& folder() const { return settings_.folder; }
  fb::SimFacebookSdk* sdk() { return sdk_; }
  bool running() const { return app_ != nullptr; }
  engine::App& app() { return *app_; }
  int starts() const { return starts_; }

  // The game starts: a fresh App on the same preferences file and folder. A running game quits
  // first, which saves its preferences as the engine does; a killed one loses what it did not save.
  void StartGame(bool kill);
  // The end of the run: the game quits (its preferences saved) and the log file is closed.
  void Quit();

  // The player's actions. Each returns why it could not be done (empty when it was) and tells
  // the transcript what came of it.
  std::string LogIn(const fb::LoginOutcome& outcome);
  std::string LogOut();
  std::string Tap(const std::string& path);
  void SetReachability(engine::NetworkReachability reachability);
  std::string OpenLevel(std::int32_t level);
  std::string StartLevel();
  std::string Win(std::int32_t score);
  std::string FailLevel();
  std::string GiveUp();
  std::string ToMap();
  std::string AddGems(std::int32_t count);
  std::string SpendGems(std::int32_t count);
  std::string AddLives(std::int32_t count);
  std::string SpendLife();
  std::string BuyBoost(kit::BoostType boost, std::int32_t count, std::int32_t price);
  std::string SpendBoost(kit::BoostType boost);
  // The game quits (its preferences saved), then the preferences file is cut to half its length,
  // as a damaged storage would leave it.
  std::string DamagePreferences();
  // Asks friends through the request dialog, which ends with `outcome`. Asked while nobody is
  // signed in, the log-in opens first; the outcome then answers the dialog that opens after it.
  std::string Ask(bool gems, const fb::AppRequestOutcome& outcome);
  std::string AnswerRequests(const std::optional<std::string>& request);
  std::string CollectGifts(const std::optional<std::string>& request);
  std::string CollectRewards(const std::optional<std::string>& friendId);
  // The game quits and starts again from `url`, the app link of this one start.
  std::string OpenLink(const std::string& url);
  // The request ids of the shown rows of the requests tab (or the gifts tab), and the friends of
  // the shown invite reward rows.
  std::vector<std::string> InboxRowIds(bool gifts) const;
  std::vector<std::string> RewardRowIds() const;
  // Why the device's app-request state differs from `e`; empty when it matches.
  std::string CheckInbox(const InboxExpect& e) const;

  // One frame of the running game; new toasts go to the transcript.
  void Frame(double dt);
  // Requests made and not yet answered.
  bool busy() const { return transport_ && transport_->inFlight() > 0; }
  std::size_t requestsSent() const { return sent_ + (transport_ ? transport_->sent() : 0); }
  // Prints how the screen changed since the last call.
  void ReportScreen();
  // The screen as the last ReportScreen saw it (empty when the game was not running).
  const std::vector<std::string>& screen() const { return screen_; }
  // None when the game is not running.
  std::optional<DeviceCounts> counts() const;

  const std::vector<DeviceLogLine>& log() const { return log_; }
  const std::vector<DeviceToast>& toasts() const { return toasts_; }

 private:
  class LogTap;
  std::string NotRunning() const;
  void WriteLine(const engine::LogLine& line);
  void TakeToasts();
  void EndGame(bool save);
  std::string AcceptInboxRows(bool gifts, const std::optional<std::string>& request);

  DeviceSettings settings_;
  std::shared_ptr<fb::SimFacebookWorld> facebook_;
  Transcript& transcript_;
  std::unique_ptr<engine::App> app_;
  fb::SimFacebookSdk* sdk_ = nullptr;
  SimTransport* transport_ = nullptr;
  std::optional<std::string> signedInUser_;  // the SDK's token store, kept across starts
  std::optional<std::string> linkedUser_;    // whose app link opened the last start
  std::FILE* logFile_ = nullptr;
  int starts_ = 0;
  std::size_t sent_ = 0;  // requests of earlier games
  std::size_t toastsSeen_ = 0;
  std::vector<DeviceLogLine> log_;
  std::vector<DeviceToast> toasts_;
  std::vector<std::string> screen_;
};

}  // namespace nectar::sim
