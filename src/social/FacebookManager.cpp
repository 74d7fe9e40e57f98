/*
 * Runs the player's Facebook session: it starts the SDK, logs in and out, asks the Graph API for
 * name, email and friends, and runs the coroutine that registers or updates the player on the game
 * server. The end of SDK initialisation and a successful result both pass through
 * ChooseSignedInPath, which begins the signed-in steps only with a session and a network. From
 * then on answers arrive in no fixed order; they raise flags (userName, userFriends, onComplete,
 * fetchFailed) and DataHandler waits on those flags one stage at a time. The friends list and the
 * user id sit in per-App slots, so a new component after a scene load finds them again.
 */
#include "social/FacebookManager.h"

#include <regex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/engine/InstanceSlot.h"
#include "platform/engine/Format.h"
#include "platform/engine/JsonText.h"
#include "platform/kit/FriendsManager.h"
#include "platform/kit/GameStateObject.h"
#include "platform/kit/LevelController.h"
#include "platform/kit/NetworkFacade.h"
#include "platform/kit/Toast.h"
#include "player/HeldProgress.h"
#include "player/PreferenceKeys.h"
#include "player/StorageHandler.h"
#include "server/AddDataHelper.h"
#include "server/GetDataHelper.h"
#include "server/UpdateDataHelper.h"
#include "social/GraphAnswers.h"
#include "social/TokenRedaction.h"

namespace nectar {

using engine::SetShown;

using engine::Str;
namespace json = boost::json;

namespace {

struct FriendsSlot {
  std::vector<FriendRef> list;
  // The pictures of the list before its last rebuild, by Facebook id: a friend shown again keeps
  // the picture already downloaded instead of downloading it at every leaderboard fetch.
  std::unordered_map<std::string, engine::SpriteRef> pictures;
  // While the list is rebuilt from a record set (from OnFriendsCleared to OnFriendsLoaded): the
  // names it holds, so that each record's check for a friend of the same name is one look-up
  // rather than a walk of the list (500 records made that 125,000 comparisons in one frame).
  std::optional<std::unordered_set<std::string>> rebuiltNames;
};
// A struct of its own because App::Shared finds a slot by its type. It holds no value until an id
// is stored, which LoggedSuccefull does.
struct UserIdSlot {
  std::optional<std::string> value;
};

}  // namespace

// What HandleResult reads of a log-in or share result, with the access token already redacted.
struct FacebookManager::ResultView {
  // Stays false for a null result pointer, which Handle reports apart from an empty answer.
  bool present = false;
  // An error that is set but holds no text counts as no error in Handle.
  std::optional<std::string> error;
  bool cancelled = false;
  std::string raw;
};

FacebookManager* FacebookManager::instance(engine::App& app) { return engine::InstanceOf<FacebookManager>(app); }
std::vector<FriendRef>& FacebookManager::Friends(engine::App& app) { return app.Shared<FriendsSlot>().list; }
std::optional<std::string>& FacebookManager::userID(engine::App& app) { return app.Shared<UserIdSlot>().value; }

// Besides making itself the App's instance, the component becomes the receiver of the player
// reads, so their reports reach the PlayerReadReceiver overrides that DataHandler depends on. The
// score in both payload texts is the one at this moment: a score of 1200 gives
// {"challenge_score":1200}.
void FacebookManager::Awake() {
  engine::SetInstance(*this);
  SetReceiver<PlayerReadReceiver>(*this);
  requestObjectID = requestGemObjectID = app().Shared<FacebookSettings>().requestObjectID;
  data = dataGem = Str("{\"challenge_score\":", kit::LevelController::score(app()), "}");
}

fb::FacebookSdk* FacebookManager::Sdk() const { return fb::Facebook(app()); }

bool FacebookManager::Online() const {
  return app().internetReachability() != engine::NetworkReachability::NotReachable;
}

// Gives an empty text, not an error, when there is no SDK or no current access token.
std::string FacebookManager::CurrentUserId() const {
  auto* sdk = Sdk();
  auto token = sdk ? sdk->CurrentAccessToken() : std::nullopt;
  return token ? token->userId : std::string();
}

// ---- initialisation ---------------------------------------------------------------------------

void FacebookManager::CallFBInit() {
  app().log().Info("init facebook");
  auto* sdk = Sdk();
  if (!sdk) {
    app().log().Error("init facebook: no Facebook SDK installed");
    return;
  }
  // An SDK that is already initialised is only activated. Init is not called again, so
  // OnInitComplete does not run and this path starts no sign-in.
  if (sdk->IsInitialized()) {
    sdk->ActivateApp();
    return;
  }
  // The SDK may answer after this component is gone. Capturing a Ref instead of `this` lets the
  // callback test for that and do nothing; the other SDK callbacks below do the same.
  engine::Ref<FacebookManager> self(this);
  sdk->Init(
      [self] {
        if (auto* m = self.get()) m->OnInitComplete();
      },
      [self](bool shown) {
        if (auto* m = self.get()) m->OnHideGame(shown);
      });
}

void FacebookManager::OnHideGame(bool isGameShown) { app().log().Info(Str("Is game showing? ", isGameShown)); }

void FacebookManager::OnInitComplete() {
  auto* sdk = Sdk();
  app().log().Info(Str("<color=yellow>FB.Init completed: Is user logged in? ", sdk && sdk->IsLoggedIn(), "</color>"));
  ChooseSignedInPath();
}

// Signed in and online: the signed-in steps. Signed in but offline: the offline saved game.
// Nobody signed in: the saved game.
bool FacebookManager::ChooseSignedInPath() {
  auto* sdk = Sdk();
  const bool loggedIn = sdk && sdk->IsLoggedIn();
  // The network is tested here because the signed-in steps consist largely of Graph and game
  // server calls.
  if (loggedIn && Online()) {
    LoggedSuccefull();
    return true;
  }
  if (loggedIn) {
    kit::ShowToast(app(), "Please Connect to Internet.");
    StorageHandler::LoadOfflineGame(app());
  } else {
    StorageHandler::LoadGame(app());
    kit::ShowToast(app(), "Please Login First.");
  }
  // False covers the offline player with a valid session too, so HandleResult then drops a request
  // dialog that was waiting for the log-in.
  return false;
}

// ---- log-in -----------------------------------------------------------------------------------

void FacebookManager::CallFBLogin() {
  // One log-in at a time: the flag goes up here and Handle lowers it whatever the result is, so
  // further presses while the log-in is open do nothing.
  if (loginOnce) return;
  loginOnce = true;
  app().log().Info("login");
  auto* sdk = Sdk();
  if (!sdk) return;
  engine::Ref<FacebookManager> self(this);
  // The later look-ups rest on these permissions: "email" for GetUserEmail and "user_friends" for
  // the friends queries.
  sdk->LogInWithReadPermissions({"public_profile", "email", "user_friends"},
                                [self](std::shared_ptr<const fb::LoginResult> r) {
                                  if (auto* m = self.get()) m->HandleResult(std::move(r));
                                });
}

// The answer goes to the same HandleResult as a read log-in, so a successful one runs
// ChooseSignedInPath, and with it the signed-in steps, again.
void FacebookManager::CallFBLoginForPublish() {
  auto* sdk = Sdk();
  if (!sdk) return;
  engine::Ref<FacebookManager> self(this);
  sdk->LogInWithPublishPermissions({"publish_actions"}, [self](std::shared_ptr<const fb::LoginResult> r) {
    if (auto* m = self.get()) m->HandleResult(std::move(r));
  });
}

// Turns a raised LoginEnable into one log-in. OnGUI is called repeatedly, so the flag is lowered
// at once to keep the next pass from asking again.
void FacebookManager::OnGUI() {
  if (!LoginEnable) return;
  CallFBLogin();
  LoginEnable = false;
}

// The raw text is redacted before it enters the view because Handle both logs it and keeps it in
// lastResponse. A null result leaves the view at its defaults.
void FacebookManager::HandleResult(std::shared_ptr<const fb::LoginResult> result) {
  ResultView view;
  if (result) {
    view = {true, result->error, result->cancelled,
            RedactToken(result->rawResult, result->accessToken ? result->accessToken->tokenString : "")};
  }
  // Runs for failed results as well: a waiting ask has to be cleared then, or a later log-in made
  // for another reason would open its dialog.
  OpenPendingAsk(Handle(view));
}

// The returned bool is ignored, so a share never opens or clears a waiting ask. A successful share
// still goes through ChooseSignedInPath as a log-in does.
void FacebookManager::HandleResult(std::shared_ptr<const fb::ShareResult> result) {
  ResultView view;
  if (result) view = {true, result->error, result->cancelled, RedactToken(result->rawResult, "")};
  Handle(view);
}

// The first matching case wins, so a result that has an error and is also cancelled is reported as
// an error. Only a result with raw text, no error and no cancellation reaches ChooseSignedInPath.
// Null and empty answers change lastResponse but leave status as it was.
bool FacebookManager::Handle(const ResultView& result) {
  auto& log = app().log();
  loginOnce = false;
  if (!result.present) {
    lastResponse = "Null Response\n";
    log.Info(lastResponse);
    return false;
  }
  if (result.error && !result.error->empty()) {
    status = "Error - Check log for details";
    lastResponse = "Error Response:\n" + *result.error;
    log.Info(*result.error);
    return false;
  }
  if (result.cancelled) {
    status = "Cancelled - Check log for details";
    lastResponse = "Cancelled Response:\n" + result.raw;
    log.Info(result.raw);
    return false;
  }
  if (result.raw.empty()) {
    lastResponse = "Empty Response\n";
    log.Info(lastResponse);
    return false;
  }
  status = "Success - Check log for details";
  lastResponse = "Success Response:\n" + result.raw;
  return ChooseSignedInPath();
}

// ---- signed in --------------------------------------------------------------------------------

void FacebookManager::LoggedSuccefull() {
  auto& app = this->app();
  const std::string id = CurrentUserId();
  // Stored before the other steps because later code takes the player's id from this preference,
  // for example as the sender of a life request.
  Write(app.prefs(), keys::fbID, id);
  GetUserName();
  GetUserEmail();
  GetUserFriends();
  // The three look-ups are already on their way, yet none has to be answered first: the coroutine
  // waits for the flags it needs.
  StartCoroutine(DataHandler());
  Write(app.prefs(), keys::Facebook_Logged, 1);
  app.prefs().Save();
  ShowLoginButtons(false);
  userID(app) = id;
  GetPicture(id);
  if (auto* facade = kit::NetworkFacade::Instance(app)) facade->userID = id;
  // Comes last, when the id and the logged-in mark are already in the preferences.
  StorageHandler::SaveOfflineGame(app);
}

void FacebookManager::GetUserName() { AskGraph("/me?fields=first_name", &FacebookManager::OnUserName); }

void FacebookManager::GetUserEmail() { AskGraph("/me?fields=email", &FacebookManager::OnUserEmail); }

// The braces limit each friend to the id. OnUserFriends finds them in the answer under "friends",
// then "data".
void FacebookManager::GetUserFriends() { AskGraph("/me?fields=friends{id}", &FacebookManager::OnUserFriends); }

void FacebookManager::AskGraph(const char* path, GraphHandler handler) {
  CallGraph(path, fb::HttpMethod::GET, handler);
}

// Without an SDK nothing is sent and the handler is not called, so a flag that the handler would
// raise stays down.
void FacebookManager::CallGraph(std::string path, fb::HttpMethod method, GraphHandler handler, fb::FormFields form) {
  auto* sdk = Sdk();
  if (!sdk) return;
  engine::Ref<FacebookManager> self(this);
  sdk->API(
      std::move(path), method,
      [self, handler](std::shared_ptr<const fb::GraphResult> r) {
        if (auto* m = self.get()) (m->*handler)(std::move(r));
      },
      std::move(form));
}

namespace {

// The text member `name` of a Graph answer's top-level object.
std::optional<std::string> TextMember(const fb::GraphResult& result, std::string_view name) {
  // An answer that is no object, a missing member and a member of another type all give nullopt:
  // {"email":5} counts as having no email.
  const auto* object = result.json.if_object();
  const auto* member = object ? object->if_contains(name) : nullptr;
  if (!member || !member->is_string()) return std::nullopt;
  return std::string(member->get_string());
}

}  // namespace

void FacebookManager::OnUserName(std::shared_ptr<const fb::GraphResult> result) {
  auto& log = app().log();
  auto firstName = result && !result->error ? TextMember(*result, "first_name") : std::nullopt;
  if (!firstName) {
    // GraphError may find nothing wrong when the answer is sound but lacks the name; the fallback
    // text then gives the reason.
    auto error = GraphError(result);
    log.Info("Error code: " + error.value_or("no \"first_name\" in the answer"));
    log.Info("Can not find name: " + (result ? result->rawResult : std::string()));
    return;
  }
  Write(app().prefs(), keys::playerName, *firstName);
  log.Info("Got User Name!");
  // Raised only after the name is stored, since DataHandler goes on to AddNewPlayer or
  // UpdatePlayer as soon as it sees the flag.
  userName = true;
}

// No flag depends on the email, so the sign-in goes on without it and a failure is only logged.
void FacebookManager::OnUserEmail(std::shared_ptr<const fb::GraphResult> result) {
  auto& log = app().log();
  auto email = result && !result->error ? TextMember(*result, "email") : std::nullopt;
  if (!email) {
    log.Info("Error code: " + GraphError(result).value_or("no \"email\" in the answer"));
    return;
  }
  Write(app().prefs(), keys::playerEmail, *email);
  log.Info("Got User Email!");
}

void FacebookManager::OnUserFriends(std::shared_ptr<const fb::GraphResult> result) {
  auto& log = app().log();
  // The code after this block uses `result` unchecked and relies on GraphError reporting an error
  // for a null result.
  if (auto error = GraphError(result)) {
    log.Info("Error code: " + *error);
    log.Info("Can not add friends: " + (result ? result->rawResult : std::string()));
    return;
  }
  log.Info("Got User Players!");
  // The raw answer is handed over before it is examined here, so an unexpected shape below does
  // not hold it back.
  if (auto* writes = AddDataHelper::instance(app())) writes->AddPlayerFriends(result->rawResult);
  try {
    const auto* answer = result->json.if_object();
    if (!answer) throw std::runtime_error("the friends answer is not a JSON object");
    log.Info("res : " + engine::IndentedJson(*answer));
    const auto* friends = answer->if_contains("friends");
    const auto* list = friends && friends->is_object() ? friends->get_object().if_contains("data") : nullptr;
    if (!list || !list->is_array()) throw std::runtime_error("no \"friends\" \"data\" array in the answer");
    const std::string ids = engine::IndentedJson(*list);
    log.Info("Ids: " + ids);
    // Only the inner array is stored: {"friends":{"data":[{"id":"12"}]}} becomes [{"id":"12"}]. It
    // must be written before CheckRewards, which reads this preference back and expects an array.
    Write(app().prefs(), keys::friends, ids);
    CheckRewards();
  } catch (const std::exception& e) {
    log.Info(Str("Exception:", e.what()));
  }
}

// The sign-in sequence. Each wait is tested once per frame, from the frame after it began.
engine::Routine FacebookManager::DataHandler() {
  auto& app = this->app();
  if (auto* reads = GetDataHelper::instance(app)) reads->GetPlayerAllData(CurrentUserId());
  // Either outcome ends the wait; both flags are raised by the read's reports through
  // PlayerReadReceiver. If both are up, onComplete wins.
  co_await engine::WaitUntil([this] { return onComplete || fetchFailed; });
  if (!onComplete) {
    // The record could not be fetched: keep the local progress and try again at the next start
    // or log-in rather than waiting here for the rest of the scene.
    // The log-in buttons come back so that the player can try again.
    app.log().Warning("Sign-in stopped: the player record could not be fetched");
    kit::ShowToast(app, "Could not reach the game server.");
    ShowLoginButtons(true);
    co_return;
  }
  if (auto* facade = kit::NetworkFacade::Instance(app)) facade->SetLoggedIn(true);
  if (!isUserRegistered) {
    // Lives and gems go into the preferences before AddNewPlayer runs, so that they hold the
    // current game state by then.
    if (auto* gameState = kit::GameStateObject::Instance(app)) Write(app.prefs(), keys::Lifes, gameState->lives);
    Write(app.prefs(), keys::Gems, kit::GameStateObject::gems(app));
    app.log().Info("Registering New User");
    co_await engine::WaitUntil([this] { return userName; });
    if (auto* writes = AddDataHelper::instance(app)) writes->AddNewPlayer();
    co_return;
  }
  app.log().Info("Already user Registered");
  co_await engine::WaitUntil([&app] {
    auto* f = kit::NetworkFacade::Instance(app);
    return f && f->IsLoggedIn();
  });
  if (auto* facade = kit::NetworkFacade::Instance(app))
    if (auto* friends = facade->friendsManager.get()) friends->PlaceFriendsOnMap();
  // Raised by OnFriendsLoaded, when the server's friend records are in, and not by the Facebook
  // friends answer.
  co_await engine::WaitUntil([this] { return userFriends; });
  if (auto* sdk = Sdk()) {
    engine::Ref<FacebookManager> self(this);
    sdk->GetAppLink([self](std::shared_ptr<const fb::AppLinkResult> r) {
      if (auto* m = self.get()) m->DeepLinkCallback(std::move(r));
    });
    sdk->FetchDeferredAppLinkData([self](std::shared_ptr<const fb::AppLinkResult> r) {
      if (auto* m = self.get()) m->DeferredDeepLinkCallback(std::move(r));
    });
  }
  // Must be up before the answers to the two look-ups below arrive, because their callbacks test
  // it at that time.
  if (auto* gameState = kit::GameStateObject::Instance(app)) gameState->appLaunch = true;
  GetAppRequests();
  GetFriendsAppRequests();
  co_await engine::WaitUntil([this] { return userName; });
  if (auto* writes = UpdateDataHelper::instance(app)) writes->UpdatePlayer();
}

// The log-in button and the game state object's two further log-in buttons.
void FacebookManager::ShowLoginButtons(bool shown) {
  SetShown(facebookButton, shown);
  if (auto* gameState = kit::GameStateObject::Instance(app())) {
    SetShown(gameState->loginButton1, shown);
    SetShown(gameState->loginButton2, shown);
  }
}

// ---- log-out ----------------------------------------------------------------------------------

void FacebookManager::CallFBLogout() {
  auto& app = this->app();
  auto& prefs = app.prefs();
  if (auto* sdk = Sdk()) sdk->LogOut();
  ShowLoginButtons(true);
  if (auto* facade = kit::NetworkFacade::Instance(app)) {
    facade->SetLoggedIn(false);
    app.log().Info(Str(facade->IsLoggedIn()));
  }
  // DeleteAll further down wipes every preference. Whatever has to survive the log-out is read
  // before it and written back after it.
  const std::int32_t music = Read(prefs, keys::Music);
  const std::int32_t sound = Read(prefs, keys::Sound);
  // Gift collections and progress the server has not confirmed stay for their player's next sign-in.
  const std::string held = Read(prefs, keys::heldCollections);
  const std::string progress = held_progress::KeepAtSignOut(prefs);
  // Taken while the player's preferences still exist; after DeleteAll there would be nothing left
  // to save.
  StorageHandler::SaveOfflineGame(app);
  prefs.DeleteAll();
  Write(prefs, keys::Music, music);
  Write(prefs, keys::Sound, sound);
  // Written back only when there is something to keep, so no blank entries are left behind.
  if (!held.empty()) Write(prefs, keys::heldCollections, held);
  if (!progress.empty()) Write(prefs, keys::heldProgress, progress);
  prefs.Save();
  StorageHandler::LoadGame(app);
  app.log().Info(Str("---------", Read(prefs, keys::Gems)));
  app.LoadScene("game");
  app.log().Info(Str("--------", Read(prefs, keys::Gems)));
}

// ---- screens ----------------------------------------------------------------------------------

void FacebookManager::GetRequests() {
  auto& app = this->app();
  if (!Online()) {
    kit::ShowToast(app, "Please Connect to Internet.");
    return;
  }
  auto* sdk = Sdk();
  const bool loggedIn = sdk && sdk->IsLoggedIn();
  app.log().Info(
      Str("FB.IsLoggedIn ", loggedIn, " : isUserRegistered ", isUserRegistered, " : userFriends ", userFriends));
  if (!loggedIn) {
    kit::ShowToast(app, "Please Login First.");
    return;
  }
  // Comes before the marker is hidden below, since a reward found here switches that marker on.
  CheckForReward();
  SetShown(apprequestPopup, true);
  if (auto* gameState = kit::GameStateObject::Instance(app)) {
    SetShown(gameState->requestsMarker, false);
    // The sign-in raises the app-launch flag so that its own look-ups send nothing to the game
    // server; the player opening the requests pop-up lowers it, and the inbox loads now.
    gameState->appLaunch = false;
  }
  GetAppRequests();
  GetFriendsAppRequests();
}

void FacebookManager::OnTestButtonClick() {
  GetAppRequests();
  GetFriendsAppRequests();
}

engine::Routine FacebookManager::LateCall() {
  co_await engine::WaitSeconds(5);
  if (auto* gameState = kit::GameStateObject::Instance(app())) SetShown(gameState->toastPanel, false);
}

void FacebookManager::OnAnsweredRequests(const std::vector<std::string>& requestIds) {
  BatchDeleteAppRequest(requestIds);
}

// Two records are the same friend when userName matches; FacebookID is not compared. The record
// already in the list stays, and a null record is ignored.
void FacebookManager::AddFriend(FriendRef friendData) {
  if (!friendData) return;
  auto& friends = Friends(app());
  for (const auto& known : friends)
    if (known && known->userName == friendData->userName) return;
  friends.push_back(std::move(friendData));
}

// A record of the rebuilt friends list: its picture is asked for, and the friends list shares it.
void FacebookManager::OnFriendsCleared() {
  auto& slot = app().Shared<FriendsSlot>();
  // Pictures are gathered from the old list before it is cleared. If an id occurs twice, emplace
  // keeps the first picture.
  slot.pictures.clear();
  for (const auto& known : slot.list)
    if (known && known->picture) slot.pictures.emplace(known->FacebookID, known->picture);
  slot.list.clear();
  // An empty index beside an empty list: from here both grow together, one name for each record.
  slot.rebuiltNames.emplace();
}

void FacebookManager::OnFriendLoaded(const FriendRef& friendData) {
  if (!friendData) return;
  auto& slot = app().Shared<FriendsSlot>();
  if (auto it = slot.pictures.find(friendData->FacebookID); it != slot.pictures.end())
    friendData->picture = it->second;
  else
    GetPictureByURL(friendData->FacebookID, friendData);
  // The names index holds every record of the list, unless the list was changed elsewhere since.
  if (slot.rebuiltNames && slot.rebuiltNames->size() != slot.list.size()) slot.rebuiltNames.reset();
  // Example: the index holds 2 names, but a record pushed from elsewhere made the list 3 long. The
  // sizes differ, the index is dropped, and this and the following records take AddFriend's slower
  // walk, which sees the whole list.
  if (!slot.rebuiltNames) return AddFriend(friendData);
  if (slot.rebuiltNames->insert(friendData->userName).second) slot.list.push_back(friendData);
}

// A false `loaded` keeps DataHandler waiting at its friends stage. The index serves the rebuild
// only, so it ends here and later additions go through AddFriend.
void FacebookManager::OnFriendsLoaded(bool loaded) {
  userFriends = loaded;
  app().Shared<FriendsSlot>().rebuiltNames.reset();
}

}  // namespace nectar
