/*
 * Runs one game client in this process and plays it from outside: it builds an App, loads the game
 * scene, presses scene buttons or calls kit operations, and tells the transcript what came of it.
 * StartGame makes the App with its transport and SDK, and EndGame takes it down, so whatever must
 * outlive a restart (signed-in user, request total, logs, toasts) is held by the device itself. An
 * action that cannot be done returns the reason as text. A refusal by the game's own rules, such
 * as too few gems, counts as done and is only noted.
 */
#include "Device.h"

#include <boost/json.hpp>
#include <stdexcept>
#include <utility>

#include "GameScene.h"
#include "Screen.h"
#include "platform/engine/Format.h"
#include "platform/engine/Widgets.h"
#include "platform/kit/GameStateObject.h"
#include "platform/kit/LevelController.h"
#include "platform/kit/Toast.h"
#include "player/PreferenceKeys.h"
#include "server/DatabaseHelper.h"
#include "social/FacebookManager.h"
#include "screens/requests/InboxRow.h"
#include "screens/requests/PlayerRequestHandler.h"
#include "social/OfflineFriendsData.h"

namespace nectar::sim {

// Hands every line of the running game to its device.
class Device::LogTap final : public engine::LogSink {
 public:
  explicit LogTap(Device& device) : device_(device) {}
  void Write(const engine::LogLine& line) override { device_.WriteLine(line); }

 private:
  // A plain reference is enough: the tap is registered with an App that the device owns and ends
  // in its own destructor.
  Device& device_;
};

// The signed-in user is read from settings_, not from the parameter, which has been moved from by
// then. This relies on settings_ being declared before signedInUser_ in the class, since members
// are initialised in declaration order.
Device::Device(DeviceSettings settings, std::shared_ptr<fb::SimFacebookWorld> facebook, Transcript& transcript)
    : settings_(std::move(settings)),
      facebook_(std::move(facebook)),
      transcript_(transcript),
      signedInUser_(settings_.signedInAs) {
  // Creating data/ also creates the device folder above it, so the two files written next have a
  // place to go.
  std::filesystem::create_directories(settings_.folder / "data");
  std::string error;
  if (!engine::WriteFileAtomically(settings_.folder / "prefs.json", engine::PrefsToJson(settings_.prefs), &error))
    throw std::runtime_error("cannot write " + (settings_.folder / "prefs.json").string() + ": " + error);
  // With recording off logFile_ stays null, which WriteLine and Quit both test for.
  if (!settings_.recordLog) return;
  logFile_ = std::fopen((settings_.folder / "log.jsonl").c_str(), "wb");
  // Opening the log is the last step that can fail. The destructor does not run for a half-built
  // object, so a later throw would leave the file open.
  if (!logFile_) throw std::runtime_error("cannot write " + (settings_.folder / "log.jsonl").string());
}

Device::~Device() { Quit(); }

// Does nothing when no game runs, so StartGame, Quit and the others call it without asking first.
// Everything needed from the App, the SDK and the transport is read before app_.reset(), because
// afterwards sdk_ and transport_ must not be used.
void Device::EndGame(bool save) {
  if (!app_) return;
  TakeToasts();
  // The token is read on a kill as well: a killed game loses unsaved preferences but stays signed
  // in at the next start.
  if (sdk_ && sdk_->CurrentAccessToken())
    signedInUser_ = sdk_->CurrentAccessToken()->userId;
  else
    signedInUser_.reset();
  if (save) app_->prefs().Save();
  // Each start has a new transport that counts for itself. If the first game sent 12 requests and
  // the second has sent 5 so far, sent_ is 12 and requestsSent() gives 17.
  sent_ += transport_->sent();
  app_.reset();
  sdk_ = nullptr;
  transport_ = nullptr;
  // This is an index into one App's toast list, so it goes back to 0 for the next App.
  toastsSeen_ = 0;
}

void Device::StartGame(bool kill) {
  // The old game ends before the app link is cleared and the counter moves on, so its last toasts
  // still carry the old start number.
  EndGame(!kill);
  // An app link opens one start only.
  if (linkedUser_) facebook_->ClearAppLink(*std::exchange(linkedUser_, std::nullopt));
  // Counted up before the App exists, because the transport's seed and the lines logged during
  // start-up already use the new number. The first start is 1.
  ++starts_;

  engine::AppConfig config;
  config.name = settings_.name;
  config.persistentDataPath = settings_.folder / "data";
  config.preferences = std::make_unique<engine::FilePreferences>(settings_.folder / "prefs.json");
  config.reachability = settings_.reachability;
  config.readRepliesInDelivery = true;  // every reply completes in the frame after its request
  fb::SimWorldOptions defaults;
  // Each start gets a seed of its own that is still repeatable: a seed of 7 gives 8 at the first
  // start and 9 at the second. A seed of 0 is passed on as 0.
  auto transport = std::make_unique<SimTransport>(
      settings_.network ? settings_.network() : engine::MakeCurlTransport(), facebook_, defaults.pictureHost,
      settings_.seed == 0 ? 0 : settings_.seed + static_cast<std::uint64_t>(starts_), settings_.replyFate);
  // The pointer is taken before ownership moves into the config; EndGame sets it back to null.
  transport_ = transport.get();
  // onCall hears of calls even when recording is off; only the transcript entry depends on
  // recordLog. A network error is entered with status 0 and its error text, any other call with
  // its response code and no error text.
  transport_->OnExchange([this](const engine::WebRequest& request, double milliseconds) {
    if (settings_.onCall) settings_.onCall(request, milliseconds);
    if (!settings_.recordLog) return;
    transcript_.Call(settings_.name,
                     {EndpointName(request.url, settings_.server), request.isNetworkError ? 0 : request.responseCode,
                      request.isNetworkError ? request.error : std::string(), milliseconds});
  });
  config.transport = std::move(transport);
  app_ = std::make_unique<engine::App>(std::move(config));
  // Added before the SDK and the scene are set up, so that what they log is caught. Without
  // recording there is no tap, and log_ stays empty.
  if (settings_.recordLog) app_->log().AddListener(std::make_shared<LogTap>(*this));
  // The server address and, further down, the level count are set before LoadScene, so the scene's
  // code finds them in place.
  DatabaseHelper::Settings(*app_).SERVER = settings_.server;

  fb::SimSdkOptions options;
  // Hands the user that EndGame kept to the new SDK, which is how a sign-in lasts from one start
  // to the next.
  options.loggedInAs = signedInUser_;
  auto sdk = std::make_shared<fb::SimFacebookSdk>(*app_, facebook_, std::move(options));
  sdk_ = sdk.get();
  fb::InstallFacebook(*app_, std::move(sdk));
  RegisterGameScene(*app_);
  app_->Shared<GameSceneSettings>().levelCount = settings_.levels;
  app_->LoadScene("game");
}

// Can be called more than once, as it is when the destructor follows an explicit call. The game
// ends before the file is closed, so that lines logged on the way out are still written.
void Device::Quit() {
  EndGame(true);
  if (logFile_) {
    std::fclose(logFile_);
    logFile_ = nullptr;
  }
}

void Device::WriteLine(const engine::LogLine& line) {
  log_.push_back({line, starts_});
  transcript_.DeviceLog(settings_.name, line);
  if (!logFile_) return;
  boost::json::object record;
  record["start"] = starts_;
  record["frame"] = line.frame;
  record["time"] = line.time;
  record["level"] = engine::ToText(line.level);
  record["text"] = line.text;
  if (!line.contextName.empty()) record["context"] = line.contextName;
  // One record per line: line breaks inside the text are escaped by the serializer, so the added
  // newline is the only real one.
  const std::string text = boost::json::serialize(record) + "\n";
  std::fwrite(text.data(), 1, text.size(), logFile_);
}

// toastsSeen_ marks how far the list has been read, so a toast is reported once however often this
// runs. With 3 shown and toastsSeen_ at 1, entries 1 and 2 are taken.
void Device::TakeToasts() {
  if (!app_) return;
  const auto& shown = kit::Toast::Shown(*app_);
  for (; toastsSeen_ < shown.size(); ++toastsSeen_) {
    toasts_.push_back({shown[toastsSeen_].text, starts_});
    transcript_.DeviceEvent(settings_.name, "toast: " + shown[toastsSeen_].text);
  }
}

// Call it only while a game runs, since app_ is used without a test. Toasts are collected after
// the frame so that those it raised are included.
void Device::Frame(double dt) {
  app_->Frame(dt);
  TakeToasts();
}

// A stopped game counts as an empty screen, so the lines seen before it ended are compared with
// nothing. The old screen is replaced only after the comparison.
void Device::ReportScreen() {
  auto now = app_ ? RenderScreen(*app_) : std::vector<std::string>{};
  auto changes = ScreenChanges(screen_, now);
  transcript_.ScreenChanges(settings_.name, changes);
  screen_ = std::move(now);
}

// Also none when the scene has no game state object, which keeps that case apart from a player
// with 0 lives.
std::optional<DeviceCounts> Device::counts() const {
  if (!app_) return std::nullopt;
  auto* state = kit::GameStateObject::Instance(*app_);
  if (!state) return std::nullopt;
  return DeviceCounts{state->lives, kit::GameStateObject::gems(*app_)};
}

std::string Device::NotRunning() const { return settings_.name + ": the game is not running (start it first)"; }

// --- actions --------------------------------------------------------------------------------------

std::string Device::Tap(const std::string& path) {
  // The checks run from missing object to disabled button, and nothing in the game is touched
  // until all have passed. Actions built on Tap hand its message back unchanged.
  if (!app_) return NotRunning();
  auto* object = FindObject(*app_, path);
  if (!object) return settings_.name + ": the scene has no object " + path;
  if (!object->activeInHierarchy()) return settings_.name + ": " + PathOf(*object) + " is not shown; nothing to tap";
  auto* button = object->GetComponent<engine::Button>();
  if (!button) return settings_.name + ": " + PathOf(*object) + " is not a button";
  if (!button->interactable) return settings_.name + ": " + PathOf(*object) + " is disabled";
  // The tap lands in the device's next frame, at the input's place in the frame order.
  button->Tap();
  // Exactly one frame runs, so an answer that needs more frames has not arrived when Tap returns.
  Frame(kFrameSeconds);
  return {};
}

std::string Device::LogIn(const fb::LoginOutcome& outcome) {
  if (!app_) return NotRunning();
  // A log-in that asking opened is answered as it stands.
  if (sdk_->openLoginDialogs() > 0) {
    sdk_->ScriptLogin(outcome);
    return {};
  }
  // The number of dialogs before the tap is what shows afterwards whether the tap opened one.
  const auto before = sdk_->loginDialogs().size();
  if (auto failure = Tap("LoginButton"); !failure.empty()) return failure;
  // Without a new dialog the outcome is not scripted, so it cannot be left over to answer some
  // later log-in. The tap itself worked, hence the empty result.
  if (sdk_->loginDialogs().size() == before) {
    transcript_.Note("no log-in dialog opened");
    return {};
  }
  sdk_->ScriptLogin(outcome);
  return {};
}

std::string Device::LogOut() { return Tap("LogoutButton"); }

// Kept in the settings too, so a change made while the game is stopped applies from the next
// start.
void Device::SetReachability(engine::NetworkReachability reachability) {
  settings_.reachability = reachability;
  if (app_) app_->SetInternetReachability(reachability);
}

std::string Device::OpenLevel(std::int32_t level) {
  if (!app_) return NotRunning();
  auto* controller = kit::LevelController::Instance(*app_);
  if (!controller) return settings_.name + ": the scene has no level controller";
  if (!controller->OpenLevel(level))
    return engine::Str(settings_.name, ": level ", level, " cannot be opened (the game has ", controller->levels.size(),
                       " levels)");
  return {};
}

std::string Device::StartLevel() {
  if (!app_) return NotRunning();
  auto* controller = kit::LevelController::Instance(*app_);
  if (auto failure = Tap("MenuPlay/Play"); !failure.empty()) return failure;
  // Read after the tap's frame, when the game has reacted. A missing controller only drops this
  // note; the tap has already succeeded.
  if (controller && controller->gameStatus() != kit::GameState::Playing)
    transcript_.Note("no life left: the level did not start");
  return {};
}

std::string Device::Win(std::int32_t score) {
  if (!app_) return NotRunning();
  auto* controller = kit::LevelController::Instance(*app_);
  if (!controller || controller->gameStatus() != kit::GameState::Playing)
    return settings_.name + ": no level is being played (open-level, then start-level)";
  // The score goes in before the status, so that whatever the change to Win sets off finds it. The
  // stars are read after the change for the same reason.
  kit::LevelController::score(*app_) = score;
  controller->SetGameStatus(kit::GameState::Win);
  // No frame runs here, so toasts raised by the win are collected by hand.
  TakeToasts();
  transcript_.Note(engine::Str("level ", controller->currentLevel, " won with ", score, " points: ", controller->stars,
                               controller->stars == 1 ? " star" : " stars"));
  return {};
}

std::string Device::FailLevel() {
  if (!app_) return NotRunning();
  auto* controller = kit::LevelController::Instance(*app_);
  if (!controller || controller->gameStatus() != kit::GameState::Playing)
    return settings_.name + ": no level is being played (open-level, then start-level)";
  controller->SetGameStatus(kit::GameState::PreFailed);
  return {};
}

std::string Device::GiveUp() { return Tap("MenuFailed/GiveUp"); }

// Unlike Win and FailLevel, this does not ask for a level in play.
std::string Device::ToMap() {
  if (!app_) return NotRunning();
  auto* controller = kit::LevelController::Instance(*app_);
  if (!controller) return settings_.name + ": the scene has no level controller";
  controller->SetGameStatus(kit::GameState::Map);
  return {};
}

namespace {
kit::GameStateObject* GameState(engine::App& app) { return kit::GameStateObject::Instance(app); }
}  // namespace

std::string Device::AddGems(std::int32_t count) {
  if (!app_) return NotRunning();
  auto* state = GameState(*app_);
  if (!state) return settings_.name + ": the scene has no game state object";
  state->AddGems(count);
  transcript_.Note(engine::Str("gems: ", kit::GameStateObject::gems(*app_)));
  return {};
}

std::string Device::SpendGems(std::int32_t count) {
  if (!app_) return NotRunning();
  auto* state = GameState(*app_);
  if (!state) return settings_.name + ": the scene has no game state object";
  const bool spent = state->SpendGems(count);
  // A refused purchase or spend is a result and not a failure: the note says so, and the action
  // still returns empty. The balance is read after the attempt. SpendLife, BuyBoost and SpendBoost
  // work the same way.
  transcript_.Note(engine::Str(spent ? "" : "not enough gems; ", "gems: ", kit::GameStateObject::gems(*app_)));
  return {};
}

std::string Device::AddLives(std::int32_t count) {
  if (!app_) return NotRunning();
  auto* state = GameState(*app_);
  if (!state) return settings_.name + ": the scene has no game state object";
  state->AddLife(count);
  // Reports what the kit holds afterwards, which need not have grown by count.
  transcript_.Note(engine::Str("lives: ", state->lives));
  return {};
}

std::string Device::SpendLife() {
  if (!app_) return NotRunning();
  auto* state = GameState(*app_);
  if (!state) return settings_.name + ": the scene has no game state object";
  const bool spent = state->SpendLife();
  transcript_.Note(engine::Str(spent ? "" : "no life left; ", "lives: ", state->lives));
  return {};
}

std::string Device::BuyBoost(kit::BoostType boost, std::int32_t count, std::int32_t price) {
  if (!app_) return NotRunning();
  auto* state = GameState(*app_);
  if (!state) return settings_.name + ": the scene has no game state object";
  const bool bought = state->BuyBoost(boost, count, price);
  transcript_.Note(engine::Str(bought ? "" : "not enough gems; ", kit::BoostKey(boost), ": ", state->BoostCount(boost),
                               ", gems: ", kit::GameStateObject::gems(*app_)));
  return {};
}

std::string Device::SpendBoost(kit::BoostType boost) {
  if (!app_) return NotRunning();
  auto* state = GameState(*app_);
  if (!state) return settings_.name + ": the scene has no game state object";
  const bool spent = state->SpendBoost(boost);
  transcript_.Note(engine::Str(spent ? "" : "none left; ", kit::BoostKey(boost), ": ", state->BoostCount(boost)));
  return {};
}

std::string Device::Ask(bool gems, const fb::AppRequestOutcome& outcome) {
  if (!app_) return NotRunning();
  // Both counts are taken before the tap. If there were 2 request dialogs and now there are 3, the
  // tap opened one; if only the log-in count grew, the log-in came first.
  const auto requests = sdk_->appRequestDialogs().size();
  const auto logins = sdk_->loginDialogs().size();
  if (auto failure = Tap(gems ? "AskGemsButton" : "AskLifeButton"); !failure.empty()) return failure;
  if (sdk_->appRequestDialogs().size() > requests) {
    sdk_->ScriptAppRequest(outcome);
  } else if (sdk_->loginDialogs().size() > logins) {
    sdk_->ScriptAppRequest(outcome);
    transcript_.Note("nobody is signed in: the log-in opens first, the request dialog after it");
  } else {
    // Nothing is scripted here, so the outcome does not wait for a dialog of a later action.
    transcript_.Note("no request dialog opened");
  }
  return {};
}

namespace {

// The shown rows of one inbox tab.
std::vector<InboxRow*> InboxRows(engine::App& app, bool gifts) {
  // The pointers belong to the scene, so the list is gathered anew for each use and not stored. A
  // scene without an inbox gives an empty list, and empty references and inactive rows are passed
  // over.
  std::vector<InboxRow*> rows;
  auto* inbox = PlayerRequestHandler::instance(app);
  if (!inbox) return rows;
  for (const auto& ref : gifts ? inbox->appAcceptedRequestObj : inbox->appRequestObj)
    if (auto* object = ref.get(); object && object->activeSelf())
      if (auto* row = object->GetComponent<InboxRow>()) rows.push_back(row);
  return rows;
}

}  // namespace

// The player opens the tab, ticks the rows (the one of `request`, or every shown row) and
// presses the tab's accept button.
std::string Device::AcceptInboxRows(bool gifts, const std::optional<std::string>& request) {
  if (!app_) return NotRunning();
  const std::string tab = gifts ? "Inbox/Gift" : "Inbox/Request";
  // The tab is opened first because Tap refuses objects that are not shown.
  if (auto failure = Tap(gifts ? "Inbox/GiftTab" : "Inbox/RequestTab"); !failure.empty()) return failure;
  std::size_t ticked = 0;
  for (auto* row : InboxRows(*app_, gifts)) {
    if (request && row->req_id != *request) continue;
    // A row that is already ticked is counted but not tapped.
    auto* mark = row->checkMark.get();
    if (!mark || !mark->isOn)
      if (auto failure = Tap(PathOf(row->gameObject()) + "/Check"); !failure.empty()) return failure;
    ++ticked;
  }
  // Reached when the given id matches no shown row, or when no id was given and the tab is empty.
  // Accept is not pressed in either case.
  if (ticked == 0) return settings_.name + ": no such " + (gifts ? "gift" : "request") + " in the inbox";
  if (auto failure = Tap(tab + "/Accept"); !failure.empty()) return failure;
  auto* state = GameState(*app_);
  // These are the counts one frame after the tap on Accept; what a later reply changes is not in
  // them.
  transcript_.Note(engine::Str(ticked, gifts ? " gift(s) collected" : " request(s) answered",
                               "; lives: ", state ? state->lives : 0, ", gems: ", kit::GameStateObject::gems(*app_)));
  return {};
}

std::string Device::AnswerRequests(const std::optional<std::string>& request) {
  return AcceptInboxRows(false, request);
}

std::string Device::CollectGifts(const std::optional<std::string>& request) { return AcceptInboxRows(true, request); }

namespace {
// The shown invite reward rows of the gifts pop-up.
std::vector<OfflineFriendsData*> RewardRows(engine::App& app) {
  std::vector<OfflineFriendsData*> rows;
  auto* manager = FacebookManager::instance(app);
  auto* content = manager ? manager->content.get() : nullptr;
  // The pop-up is tested as a whole, since its rows can be active themselves while the pop-up
  // around them is hidden.
  if (!content || !content->activeInHierarchy()) return rows;
  for (const auto& child : content->children())
    if (child->activeSelf())
      if (auto* row = child->GetComponent<OfflineFriendsData>()) rows.push_back(row);
  return rows;
}
}  // namespace

std::string Device::CollectRewards(const std::optional<std::string>& friendId) {
  if (!app_) return NotRunning();
  // Without a friend the pop-up's own button collects everything at once. With one, the first
  // shown row of that friend is tapped.
  if (!friendId) return Tap("GiftsPopup/CollectAll");
  for (auto* row : RewardRows(*app_))
    if (row->fbid == *friendId) return Tap(PathOf(row->gameObject()) + "/Collect");
  return settings_.name + ": no invite reward row for " + *friendId + " is shown";
}

std::vector<std::string> Device::InboxRowIds(bool gifts) const {
  std::vector<std::string> ids;
  // A stopped game gives an empty list, just as an empty tab does; running() tells the two apart.
  if (app_)
    for (const auto* row : InboxRows(*app_, gifts)) ids.push_back(row->req_id);
  return ids;
}

std::vector<std::string> Device::RewardRowIds() const {
  std::vector<std::string> ids;
  if (app_)
    for (const auto* row : RewardRows(*app_)) ids.push_back(row->fbid);
  return ids;
}

std::string Device::CheckInbox(const InboxExpect& e) const {
  if (!app_) return NotRunning();
  const std::size_t requests = InboxRows(*app_, false).size();
  const std::size_t gifts = InboxRows(*app_, true).size();
  const std::size_t rewards = RewardRows(*app_).size();
  boost::system::error_code ec;
  // Parsing with an error code does not throw, so text that is not valid JSON, or is not an array,
  // counts as 0 held records.
  const auto heldValue = boost::json::parse(Read(app_->prefs(), keys::pendingAppRequests), ec);
  const std::size_t held = !ec && heldValue.is_array() ? heldValue.get_array().size() : 0;
  std::vector<std::string> wrong;
  auto compare = [&](const char* what, const std::optional<std::size_t>& expected, std::size_t actual) {
    // An expectation that is not set is not compared. Two request rows where three were expected
    // give "2 request rows, expected 3", and all differences end up in one message.
    if (expected && *expected != actual) wrong.push_back(engine::Str(actual, " ", what, ", expected ", *expected));
  };
  compare("request rows", e.requests, requests);
  compare("gift rows", e.gifts, gifts);
  compare("reward rows", e.rewards, rewards);
  compare("held records", e.held, held);
  if (wrong.empty()) return {};
  std::string text = settings_.name + ":";
  for (std::size_t i = 0; i < wrong.size(); ++i) text += (i ? ", " : " ") + wrong[i];
  return text;
}

std::string Device::OpenLink(const std::string& url) {
  // Ending the game first brings signedInUser_ up to date from the SDK. When nobody is signed in,
  // the device is therefore left stopped.
  EndGame(true);
  if (!signedInUser_) return settings_.name + ": nobody is signed in, so no app link reaches the game";
  const std::string user = *signedInUser_;
  // The old link goes before the new one is set, as clearing it afterwards would remove the new
  // one when the user is the same.
  if (linkedUser_) facebook_->ClearAppLink(*std::exchange(linkedUser_, std::nullopt));
  facebook_->SetAppLink(user, url);
  transcript_.Note("app link: " + url);
  StartGame(false);
  // Set only after the start, because StartGame clears the link of whoever linkedUser_ names. Set
  // earlier, it would remove this link before the game could open from it.
  linkedUser_ = user;
  return {};
}

std::string Device::DamagePreferences() {
  // The game must be down before the cut, or its own save would write the file whole again. It
  // stays down until the next StartGame.
  EndGame(true);
  const auto file = settings_.folder / "prefs.json";
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  // Integer division rounds down: 1001 bytes are cut to 500. Either step's error ends up in ec and
  // is reported below.
  if (!ec) std::filesystem::resize_file(file, size / 2, ec);
  if (ec) return settings_.name + ": cannot damage " + file.string() + ": " + ec.message();
  transcript_.Note(engine::Str("prefs.json cut from ", size, " to ", size / 2, " bytes"));
  return {};
}

}  // namespace nectar::sim
