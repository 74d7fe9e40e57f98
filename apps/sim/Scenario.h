#pragma once
// A scenario: the simulated Facebook, the game server's records to start from, the devices and
// the steps they take. Read from JSON (docs/scenarios.md); every unknown step or field, every
// value of the wrong type and every reference to a user or device that does not exist is an
// error that names the step and the field.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/engine/App.h"
#include "platform/engine/Log.h"
#include "platform/engine/Preferences.h"
#include "platform/kit/Boosts.h"
#include "simfacebook/SimFacebookSdk.h"

namespace nectar::sim {

// What is wrong with a scenario: `where` names the place ("step 4 (login), field \"result\"",
// "field \"devices[1].name\""), `what` the fault.
class ScenarioError : public std::runtime_error {
 public:
  ScenarioError(std::string where, std::string what);
  const std::string& where() const { return where_; }

 private:
  std::string where_;
};

struct FacebookUser {
  std::string id;
  std::string firstName;
  std::string email;
  bool usesApp = true;
};

// A player record on the game server before the run starts.
struct PlayerSeed {
  std::string fbId;
  std::string name;
  std::string email;
  std::optional<std::vector<std::int32_t>> scores;  // level n at index n - 1
  std::optional<std::vector<std::int32_t>> stars;
  std::vector<std::pair<std::string, std::int32_t>> counters;  // "Lifes", "Gems", the boosts
  std::optional<std::vector<std::string>> friends;
};

struct DeviceSpec {
  std::string name;
  std::optional<std::string> signedInAs;  // the Facebook SDK starts with this user's token
  engine::NetworkReachability reachability = engine::NetworkReachability::ReachableViaLocalAreaNetwork;
  std::optional<std::string> server;  // the game server's base address; default: the run's server
  engine::PrefMap prefs;              // the preferences store to start from
};

// --- steps ------------------------------------------------------------------------------------

struct StartStep {
  bool kill = false;  // a running game is killed (unsaved preferences lost), not quit
};
struct LoginStep {
  fb::LoginOutcome outcome;
};
struct LogoutStep {};
struct ReachabilityStep {
  engine::NetworkReachability reachability;
};
struct WaitStep {
  enum class Kind { Frames, Seconds, Idle };
  Kind kind = Kind::Idle;
  std::int64_t frames = 0;
  double seconds = 0;
};
struct TapStep {
  std::string object;  // an object path, matched as in screen expectations
};
struct OpenLevelStep {
  std::int32_t level = 1;
};
struct StartLevelStep {};
struct WinStep {
  std::int32_t score = 0;
};
struct FailStep {};
struct GiveUpStep {};
struct MapStep {};
struct CountStep {  // add-gems, spend-gems, add-lives
  enum class Kind { AddGems, SpendGems, AddLives };
  Kind kind = Kind::AddGems;
  std::int32_t count = 0;
};
struct SpendLifeStep {};
struct BuyBoostStep {
  kit::BoostType boost = kit::BoostType::ExtraMoves;
  std::int32_t count = 1;
  std::int32_t price = 0;
};
struct SpendBoostStep {
  kit::BoostType boost = kit::BoostType::ExtraMoves;
};
struct DamagePrefsStep {};
// The player asks friends through the Facebook request dialog, which ends as scripted.
struct AskStep {
  bool gems = false;  // a gem request (an invitation) rather than a life request
  fb::AppRequestOutcome outcome;
};
struct OpenRequestsStep {};  // the requests pop-up: invite rewards and the incoming requests
// The inbox's rows, until the game has an inbox screen: answer a request, collect a gift (one by
// its request id, or every one shown).
struct AnswerStep {
  std::optional<std::string> request;
};
struct CollectGiftStep {
  std::optional<std::string> request;
};
// An invite reward row of the gifts pop-up (the friend's), or every shown row (collect all).
struct CollectRewardStep {
  std::optional<std::string> friendId;
};
// The game is opened from a link: a notification of app requests (their ids, comma-separated), or
// any address. The running game quits first; the link stays for that one start.
struct OpenLinkStep {
  std::optional<std::string> requests;
  std::optional<std::string> url;
};  // the game quits, then its preferences file is cut to half its length

// Where a log or toast expectation looks: the whole run on the device, or since its game last started.
enum class Since { Run, Start };

struct PrefExpect {
  std::string key;
  std::optional<engine::PrefValue> equals;  // nullopt: the key must be absent
};
struct LogExpect {
  std::string text;
  bool contains = false;  // a line containing `text`, not a line equal to it
  bool present = true;
  std::optional<engine::LogLevel> level;
  Since since = Since::Run;
};
struct ToastExpect {
  std::string text;
  bool present = true;
  Since since = Since::Run;
};
struct ScreenExpect {
  std::string object;
  std::optional<bool> shown;
  std::optional<std::string> text;
};
struct SignedInExpect {
  bool signedIn = true;
};
struct PlayerExpect {
  std::string fbId;
  bool exists = true;
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::vector<std::int32_t>> scores;
  std::optional<std::vector<std::int32_t>> stars;
  std::vector<std::pair<std::string, std::int32_t>> counters;  // only the named ones are compared
  std::optional<std::vector<std::string>> friends;
};
struct AppRequestExpect {
  std::string reqId;
  bool exists = true;
  std::optional<std::string> asker;
  std::optional<std::vector<std::string>> recipients;
  std::optional<std::string> answerer;
  std::optional<std::string> payload;  // canonical text, {"life":1}
  std::optional<int> flag;
};
// What a device holds of the app requests: rows handed to its inbox, invite reward rows shown,
// life-request records held until it is online. Only the named counts are compared.
struct InboxExpect {
  std::optional<std::size_t> requests, gifts, rewards, held;
};
// The simulated Facebook: how many app requests wait for a user.
struct FacebookExpect {
  std::string recipient;
  std::size_t count = 0;
};
struct ExpectStep {
  std::variant<PrefExpect, LogExpect, ToastExpect, ScreenExpect, SignedInExpect, PlayerExpect, AppRequestExpect,
               InboxExpect, FacebookExpect>
      what;
  bool onServer() const {
    return std::holds_alternative<PlayerExpect>(what) || std::holds_alternative<AppRequestExpect>(what);
  }
  bool onFacebook() const { return std::holds_alternative<FacebookExpect>(what); }
};

using StepAction = std::variant<StartStep, LoginStep, LogoutStep, ReachabilityStep, WaitStep, TapStep, OpenLevelStep,
                                StartLevelStep, WinStep, FailStep, GiveUpStep, MapStep, CountStep, SpendLifeStep,
                                BuyBoostStep, SpendBoostStep, DamagePrefsStep, AskStep, OpenRequestsStep, AnswerStep,
                                CollectGiftStep, CollectRewardStep, OpenLinkStep, ExpectStep>;

struct Step {
  std::size_t number = 0;            // 1-based, as the transcript and errors name it
  std::string kind;                  // as written: "login", "expect", ...
  std::vector<std::string> devices;  // the devices it acts on or looks at (none for wait, server)
  std::string note;                  // printed in the transcript
  bool settle = true;                // actions: run frames until idle afterwards
  StepAction action;
};

struct Scenario {
  std::string name;
  std::string description;
  std::vector<FacebookUser> users;
  std::vector<std::pair<std::string, std::string>> friendships;
  std::vector<PlayerSeed> players;
  std::vector<DeviceSpec> devices;
  std::vector<Step> steps;
  std::size_t levels = 3;  // the game's number of levels on every device

  const FacebookUser* FindUser(std::string_view id) const;
  bool seedsServer() const { return !players.empty(); }
  bool readsServer() const;  // has an expectation on server records
};

// Throws ScenarioError.
Scenario ParseScenario(std::string_view json);
Scenario LoadScenario(const std::filesystem::path& file);

// Names used in messages and the transcript.
std::string_view ReachabilityName(engine::NetworkReachability reachability);

}  // namespace nectar::sim
