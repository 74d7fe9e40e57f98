// FacebookManager: asking friends for lives and gems, the incoming app requests, their removal
// from Facebook, and the invite rewards of the gifts pop-up.
#include <exception>
#include <stdexcept>
#include <utility>

#include <boost/json.hpp>

#include "platform/engine/Format.h"
#include "platform/engine/JsonText.h"
#include "platform/kit/GameStateObject.h"
#include "platform/kit/Toast.h"
#include "player/PreferenceKeys.h"
#include "server/AddDataHelper.h"
#include "server/AppRequest.h"
#include "server/GetDataHelper.h"
#include "server/RecordJson.h"
#include "social/FacebookIds.h"
#include "social/FacebookManager.h"
#include "social/GraphAnswers.h"
#include "social/OfflineFriendsData.h"

namespace nectar {

using engine::SetShown;

using engine::Str;
namespace json = boost::json;

namespace {

// Starts the log line for anything the two app-request callbacks throw, a missing edge as well as
// a malformed node; the actual reason follows it.
constexpr const char* kNoRequests = "Exception May be No requests found";
constexpr std::size_t kLoggedPieceLength = 80;

// The array at `edge` -> "data" of a Graph answer; throws when the answer has no such array.
const json::array& EdgeData(const json::value& answer, std::string_view edge) {
  // The returned reference points into `answer`, which therefore has to outlive it. An empty array
  // is a valid result and does not throw.
  const auto* object = answer.if_object();
  if (!object) throw std::runtime_error("the answer is not a JSON object");
  const auto* member = object->if_contains(edge);
  if (!member) throw std::runtime_error(Str("no \"", edge, "\" in the answer"));
  const auto* edgeObject = member->if_object();
  const auto* data = edgeObject ? edgeObject->if_contains("data") : nullptr;
  if (!data || !data->is_array()) throw std::runtime_error(Str("no \"", edge, "\" \"data\" array in the answer"));
  return data->get_array();
}

// The text member "id" of a Graph node; throws when it is missing or not a text.
std::string NodeId(const json::value& node, std::string_view what) {
  // A numeric id is refused as well: {"id":123} throws, {"id":"123"} gives 123. The node's text
  // goes into the message so that the log shows what arrived.
  const auto* object = node.if_object();
  const auto* id = object ? object->if_contains("id") : nullptr;
  if (!id || !id->is_string()) throw std::runtime_error(Str(what, " without a text \"id\": ", json::serialize(node)));
  return std::string(id->get_string());
}

// An outside text cut short for a log line.
std::string Shorten(std::string_view text) {
  // A text of exactly 80 bytes stays whole; one of 81 becomes its first 80 and three dots. Bytes
  // are counted, so a multi-byte character can be split at the cut.
  if (text.size() <= kLoggedPieceLength) return std::string(text);
  return Str(text.substr(0, kLoggedPieceLength), "...");
}

// The recipients text ("to") of a request dialog's raw result; empty when there is none.
std::string RecipientsText(const std::string& raw) {
  // With an error_code, parse reports malformed text instead of throwing, and a bad result ends up
  // as an empty text like a missing "to". {"to":"11,12"} gives 11,12 as one text.
  boost::system::error_code ec;
  const json::value parsed = json::parse(raw, ec);
  const auto* object = ec ? nullptr : parsed.if_object();
  const auto* to = object ? object->if_contains("to") : nullptr;
  return to && to->is_string() ? std::string(to->get_string()) : std::string();
}

}  // namespace

// Without a game state object the flag counts as lowered, so the request callbacks go on to the
// game server's reads.
bool FacebookManager::AppLaunchRaised() const {
  const auto* gameState = kit::GameStateObject::Instance(app());
  return gameState && gameState->appLaunch;
}

void FacebookManager::SetRequestsMarkerShown(bool shown) {
  if (auto* gameState = kit::GameStateObject::Instance(app())) SetShown(gameState->requestsMarker, shown);
}

// ---- asking friends ---------------------------------------------------------------------------

void FacebookManager::CreateLifeObject() {
  auto* sdk = Sdk();
  if (sdk && sdk->IsLoggedIn()) {
    OpenRequestDialog(PendingAsk::Life);
    return;
  }
  // The dialog needs a signed-in player: it opens once the log-in started here has signed in.
  pendingAsk = PendingAsk::Life;
  // pendingAsk is set before this call so that the log-in's result finds it, however soon it
  // comes. If a log-in is already open, CallFBLogin returns at once and the ask is served by that
  // log-in's result.
  CallFBLogin();
}

void FacebookManager::CreateGemObject() {
  auto* sdk = Sdk();
  if (sdk && sdk->IsLoggedIn()) {
    OpenRequestDialog(PendingAsk::Gem);
    return;
  }
  // There is one slot for a waiting ask: the latest one replaces a life ask still waiting for the
  // same log-in.
  pendingAsk = PendingAsk::Gem;
  CallFBLogin();
}

// The two kinds differ in their texts, in the friends filter and above all in the callback: a life
// request ends as a record for the game server, a gem request as marks in the local preferences.
void FacebookManager::OpenRequestDialog(PendingAsk ask) {
  auto* sdk = Sdk();
  if (!sdk || ask == PendingAsk::None) return;
  engine::Ref<FacebookManager> self(this);
  if (ask == PendingAsk::Life) {
    sdk->AppRequest(requestMessage, std::nullopt, filter, {}, std::nullopt, data, requestTitle,
                    [self](std::shared_ptr<const fb::AppRequestResult> r) {
                      if (auto* m = self.get()) m->CreateFBLifeCallback(std::move(r));
                    });
  } else {
    sdk->AppRequest(requestGemMessage, std::nullopt, filterGem, {}, std::nullopt, dataGem, requestGemTitle,
                    [self](std::shared_ptr<const fb::AppRequestResult> r) {
                      if (auto* m = self.get()) m->CreateFBGemCallback(std::move(r));
                    });
  }
}

// Called with every log-in result: an ask that waited for it opens its dialog when the result
// signed the player in, and is forgotten otherwise.
void FacebookManager::OpenPendingAsk(bool signedIn) {
  // The slot is emptied before any test, so an ask is used at most once, even when the log-in
  // failed.
  const PendingAsk ask = std::exchange(pendingAsk, PendingAsk::None);
  if (ask == PendingAsk::None || !signedIn) return;
  auto* sdk = Sdk();
  if (sdk && sdk->IsLoggedIn()) OpenRequestDialog(ask);
}

// A null result is not treated as an error here: it gives an empty raw text and stops later, where
// the request id and the recipients are tested.
void FacebookManager::CreateFBLifeCallback(std::shared_ptr<const fb::AppRequestResult> result) {
  auto& app = this->app();
  auto& log = app.log();
  const std::string raw = result ? result->rawResult : std::string();
  if (result && Failed(result->error)) {
    log.Info("Error during object create call! " + *result->error);
    log.Info("result : " + raw);
    return;
  }
  // Both states are taken once and decide together. Online and logged in, the record is created
  // now; offline and logged in, it is held; with nobody logged in, nothing is recorded in either
  // case.
  const bool online = Online();
  auto* sdk = Sdk();
  const bool loggedIn = sdk && sdk->IsLoggedIn();
  if (!online) {
    // Facebook has the request already: its record is held and created once the device is
    // online again, so that the friends can still answer it.
    kit::ShowToast(app, "Please Connect to Internet.");
    if (!loggedIn) return;
  } else if (!loggedIn) {
    kit::ShowToast(app, "Please Login First.");
    return;
  }
  const std::string requestId = result && result->requestId ? *result->requestId : std::string();
  log.Info("ID::" + requestId);
  log.Info("CreateFBLifeCallback");
  log.Info(raw);
  const std::string to = RecipientsText(raw);
  log.Info("to: " + to);
  // Without an id or recipients there is no request that a friend could answer, so no record is
  // made.
  if (requestId.empty() || to.empty()) return;
  // The recipients are passed on unsplit: a request sent to 11 and 12 is one record carrying
  // 11,12. The sender comes from the stored preference, so no Graph call is needed while offline.
  AppRequest record(Read(app.prefs(), keys::fbID), requestId, to, "{\"life\":0}", 0);
  auto* writes = AddDataHelper::instance(app);
  if (!writes) {
    log.Warning("CreateFBLifeCallback: no AddDataHelper in the scene; request " + requestId + " is not recorded");
    return;
  }
  if (online)
    writes->AddNewApprequest(std::move(record));
  else
    writes->HoldApprequestUntilOnline(std::move(record));
}

// Leaves a mark for each invited friend in the preferences. CheckRewards later pairs these marks
// with the friends list, so the two must agree on the key and on the value 1.
void FacebookManager::CreateFBGemCallback(std::shared_ptr<const fb::AppRequestResult> result) {
  auto& log = app().log();
  auto& prefs = app().prefs();
  if (result && Failed(result->error)) return;
  try {
    boost::system::error_code ec;
    // A null result is parsed as an empty text, which is not valid JSON, and so ends in the catch
    // block below.
    const json::value parsed = json::parse(result ? result->rawResult : std::string(), ec);
    const auto* object = ec ? nullptr : parsed.if_object();
    if (!object) throw std::runtime_error("the dialog's result is not a JSON object");
    const auto* to = object->if_contains("to");
    if (!to || !to->is_string()) throw std::runtime_error("the dialog's result has no text \"to\"");
    // A view into `parsed`, which stays alive and unchanged throughout the loop.
    const std::string_view recipients = to->get_string();
    log.Info(Str("To ", recipients));
    bool marked = false;
    std::size_t start = 0;
    while (true) {
      // For "11,12" the first pass finds the comma at 2, takes 11 and sets start to 3; the second
      // finds none, takes the rest, 12, and leaves the loop. As start is at most the text's
      // length, substr cannot throw, and a trailing comma just gives one empty last piece.
      const std::size_t comma = recipients.find(',', start);
      const std::string_view piece = recipients.substr(start, comma == std::string_view::npos ? comma : comma - start);
      // A mark is named by the id alone: only an id can become one, never another setting.
      if (IsInviteMarkId(piece)) {
        const std::string key = keys::InviteMark(piece);
        prefs.SetInt(key, 1);
        marked = true;
        log.Info(Str(piece, " : ", prefs.GetInt(key)));
      } else {
        log.Warning(Str("Invite mark skipped: \"", Shorten(piece), "\" is not a Facebook id"));
      }
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    // One save after the loop covers all the marks, and none is made when every piece was skipped.
    if (marked) prefs.Save();
  } catch (const std::exception&) {
    log.Info("Somethig Went Wrong");
  }
}

// ---- incoming app requests --------------------------------------------------------------------

void FacebookManager::GetAppRequests() {
  AskGraph("/me?fields=apprequests{id}", &FacebookManager::AppRequestssCallback);
}

void FacebookManager::AppRequestssCallback(std::shared_ptr<const fb::GraphResult> result) {
  auto& app = this->app();
  auto& log = app.log();
  log.Info("App request Call Back");
  if (result && Failed(result->error)) return;
  try {
    if (!result) throw std::runtime_error("no result");
    log.Info("app requestss result: " + result->rawResult);
    // A copy on purpose: the ids are rewritten below, and the shared result is const.
    json::array requests = EdgeData(result->json, "apprequests");
    log.Info("reqIds : " + engine::IndentedJson(requests));
    // The request ids in single quotes, comma-separated, in answer order: '111','222'.
    std::string requestIds;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const std::string fullId = NodeId(requests[i], "an app request");
      const std::size_t cut = fullId.find('_');
      // One id of an unexpected form abandons the whole answer, so no partial list of ids reaches
      // the game server.
      if (cut == std::string::npos) throw std::runtime_error("an app request id without \"_\": " + Shorten(fullId));
      // The part before the underscore is the request's own id: 111_21 becomes 111.
      const std::string requestId = fullId.substr(0, cut);
      requests[i].as_object()["id"] = requestId;
      log.Info("idss: " + fullId);
      // The index is enough to place the commas because no element is skipped: each pass either
      // adds an id or throws.
      if (i > 0) requestIds += ',';
      requestIds += '\'' + requestId + '\'';
    }
    log.Info("reqIds: " + engine::IndentedJson(requests));
    if (requests.empty()) return;
    // During the sign-in's own look-up only the marker's name is logged; the return skips both
    // reads and leaves the marker as it is.
    if (AppLaunchRaised()) {
      auto* gameState = kit::GameStateObject::Instance(app);
      auto* marker = gameState ? gameState->requestsMarker.get() : nullptr;
      log.Info(marker ? marker->name() : std::string());
      return;
    }
    SetRequestsMarkerShown(false);
    auto* reads = GetDataHelper::instance(app);
    if (!reads) throw std::runtime_error("no GetDataHelper in the scene");
    const std::string fbId = Read(app.prefs(), keys::fbID);
    // Both reads get the same quoted list and player id.
    reads->GetApprequest(requestIds, fbId);
    reads->GetAcceptedAppRequest(requestIds, fbId);
  } catch (const std::exception& e) {
    log.Error(Str(kNoRequests, " ", e.what()));
  }
}

void FacebookManager::GetFriendsAppRequests() {
  app().log().Info("<color=green>GetFriendsAppRequests</color>");
  AskGraph("/me?fields=friends{apprequests{id}}", &FacebookManager::FriendsAppRequestssCallback);
}

void FacebookManager::FriendsAppRequestssCallback(std::shared_ptr<const fb::GraphResult> result) {
  auto& app = this->app();
  auto& log = app.log();
  if (result && Failed(result->error)) return;
  try {
    if (!result) throw std::runtime_error("no result");
    log.Info("friends app requestss result: " + result->rawResult);
    // A reference is enough, as nothing is changed; `result` keeps the answer alive until the
    // function returns.
    const json::array& friends = EdgeData(result->json, "friends");
    // Request id -> the friend who received it, in answer order. One request sent to several
    // friends is one record on the game server: its first recipient stands for it.
    json::object requestFriends;
    for (const auto& friendNode : friends) {
      const auto* friendObject = friendNode.if_object();
      if (!friendObject) throw std::runtime_error("a friend that is not a JSON object: " + json::serialize(friendNode));
      // A friend without the member simply has no requests and is passed over. One whose member
      // has the wrong shape makes EdgeData throw, which ends the whole look-up.
      if (!friendObject->contains("apprequests")) continue;
      const std::string friendId = NodeId(friendNode, "a friend");
      for (const auto& request : EdgeData(friendNode, "apprequests")) {
        const std::string fullId = NodeId(request, "an app request");
        // An id without an underscore is kept whole, because substr up to npos takes everything;
        // AppRequestssCallback throws in that case.
        std::string requestId = fullId.substr(0, fullId.find('_'));
        // Example: 111_21 under friend 21 and 111_22 under friend 22 both shorten to 111. The
        // first is stored, the second finds the key taken, and the text sent is {"111":"21"}.
        if (!requestFriends.contains(requestId)) requestFriends.emplace(std::move(requestId), friendId);
      }
    }
    if (requestFriends.empty() || AppLaunchRaised()) return;
    SetRequestsMarkerShown(false);
    auto* reads = GetDataHelper::instance(app);
    if (!reads) throw std::runtime_error("no GetDataHelper in the scene");
    reads->GetFriendsApprequest(json::serialize(requestFriends));
  } catch (const std::exception& e) {
    log.Info(Str(kNoRequests, " ", e.what()));
  }
}

// ---- removing app requests --------------------------------------------------------------------

void FacebookManager::DeleteAppRequest(std::string requestId) {
  CallGraph("/" + PathSegment(requestId), fb::HttpMethod::DELETE, &FacebookManager::OnDeleteAppRequest);
}

// Only a failure leaves a trace in the log; a successful removal is silent.
void FacebookManager::OnDeleteAppRequest(std::shared_ptr<const fb::GraphResult> result) {
  auto error = GraphError(result);
  if (!error) return;
  app().log().Info("DeleteAppRequest Error: " + *error);
  app().log().Info("DeleteAppRequest RawResult: " + (result ? result->rawResult : std::string()));
}

// Sends a single POST that carries one DELETE entry for each id, in the order given. The ids 111
// and 112 become two entries with "111" and "112" as their relative_url, packed as JSON text into
// the form field "batch".
void FacebookManager::BatchDeleteAppRequest(const std::vector<std::string>& requestIds) {
  json::array batch;
  batch.reserve(requestIds.size());
  for (const auto& id : requestIds)
    batch.push_back(json::object{{"method", "DELETE"}, {"relative_url", PathSegment(id)}});
  CallGraph("/batch", fb::HttpMethod::POST, &FacebookManager::OnBatchDeleteAppRequest,
            fb::FormFields{{"batch", json::serialize(batch)}});
}

void FacebookManager::OnBatchDeleteAppRequest(std::shared_ptr<const fb::GraphResult> result) {
  if (auto error = GraphError(result)) {
    app().log().Info("<color=red>DeleteAppRequest Error: " + *error + "</color>");
    return;
  }
  // Graph answers a batch with one status for each entry. These are not examined here; they appear
  // only in this logged text.
  app().log().Info("<color=pink>DeleteAppRequest Result: " + result->rawResult + "</color>");
}

// ---- invite rewards ---------------------------------------------------------------------------

void FacebookManager::CheckForReward() {
  // Keeps an unreadable preference from stopping GetRequests, which still has to open its pop-up.
  // OnUserFriends has its own try block and calls CheckRewards directly.
  try {
    CheckRewards();
  } catch (const std::exception& e) {
    app().log().Info(Str("Exception:", e.what()));
  }
}

// Throws when the "friends" preference is not a JSON array of objects.
void FacebookManager::CheckRewards() {
  auto& app = this->app();
  auto& log = app.log();
  auto* sdk = Sdk();
  if (!sdk || !sdk->IsLoggedIn()) return;
  const std::string friendsText = Read(app.prefs(), keys::friends);
  log.Info("F: " + friendsText);
  // The preference is empty until OnUserFriends has stored a friends answer, and again after a
  // log-out has wiped the preferences.
  if (friendsText.empty()) {
    IsRewardFound = false;
    log.Info("F is Empty No Reward For User");
    SetShown(giftsPopup, false);
    log.Info("No Reward For User");
    SetRequestsMarkerShown(false);
    return;
  }
  log.Info("Checking for Rewards");
  boost::system::error_code ec;
  const json::value parsed = json::parse(friendsText, ec);
  if (ec || !parsed.is_array()) throw std::runtime_error("the \"friends\" preference is not a JSON array");
  const json::array& friends = parsed.get_array();
  log.Info("friends :" + engine::IndentedJson(friends));
  std::vector<std::string> rewards;
  for (const auto& friendNode : friends) {
    const auto* friendObject = friendNode.if_object();
    if (!friendObject) throw std::runtime_error("a friend that is not a JSON object: " + json::serialize(friendNode));
    const auto* idValue = friendObject->if_contains("id");
    const std::string id = idValue ? TextOf(*idValue) : std::string();
    // An unusable id costs only that friend its check, while the others are still examined; a node
    // that is no object throws and ends the check.
    if (!IsInviteMarkId(id)) {
      log.Warning(Str("Reward check skipped \"", Shorten(id), "\": not a Facebook id"));
      continue;
    }
    const std::int32_t mark = app.prefs().GetInt(keys::InviteMark(id));
    log.Info(Str(mark));
    // Graph lists only friends who use the app, so a marked id that turns up here is an invited
    // friend who has joined. With marks on 12 and 13 and a list of 11 and 13, the reward is for
    // 13; the mark of 12 stays for a later check.
    if (mark == 1) {
      rewards.push_back(id);
      IsRewardFound = true;
    }
  }
  if (rewards.empty()) {
    SetShown(giftsPopup, false);
    log.Info("No Reward For User");
    SetRequestsMarkerShown(false);
    return;
  }
  ShowReward(rewards);
  SetShown(giftsPopup, true);
  SetRequestsMarkerShown(true);
}

// Replaces the rows of the gifts pop-up with one for each id, in the order given. Calling it again
// does not pile rows up, because the earlier ones are removed first.
void FacebookManager::ShowReward(const std::vector<std::string>& rewardIds) {
  auto& app = this->app();
  auto* sdk = Sdk();
  if (!sdk || !sdk->IsLoggedIn()) return;
  SetShown(giftsPopup, true);
  SetRequestsMarkerShown(true);
  app.log().Info("Showing Rewards");
  auto* container = content.get();
  auto* rowTemplate = friendsTemplate.get();
  if (!container || !rowTemplate) {
    app.log().Warning("Showing Rewards: the scene has no reward row container or template");
    return;
  }
  // Rows destroyed inside a frame stay until its end: hidden at once, they take no message.
  const auto oldRows = container->children();
  // The loop walks a copy of the child list, so it does not depend on what Destroy does to the
  // container.
  for (const auto& row : oldRows) {
    // The template may itself be a child of the container and has to survive, since the new rows
    // are made from it.
    if (row.get() == rowTemplate) continue;
    row->SetActive(false);
    app.Destroy(*row);
  }
  const auto& friends = Friends(app);
  for (const auto& id : rewardIds) {
    auto& row = app.Instantiate(*rowTemplate, container);
    auto* rowData = row.GetComponent<OfflineFriendsData>();
    // All rows come from the same template, so if one lacks the component the others would too,
    // and the loop stops at the first.
    if (!rowData) {
      app.log().Warning("Showing Rewards: the reward row template has no OfflineFriendsData");
      app.Destroy(row);
      return;
    }
    rowData->fbid = id;
    // A friend who is not in the known list leaves this empty; the row is still shown and carries
    // the id alone.
    rowData->fd.reset();
    for (const auto& known : friends) {
      if (known && known->FacebookID == id) {
        // The row shares the record rather than copying it, so a picture that is downloaded into
        // the record later is there for the row as well.
        rowData->fd = known;
        break;
      }
    }
    // Activated last, when the id and the record are set, so that the row never becomes active
    // half filled.
    row.SetActive(true);
  }
}

void FacebookManager::CollectAll() {
  // The handler is found by its name, so "OnCollect" has to match the method of that name on the
  // rows.
  if (auto* container = content.get()) container->BroadcastMessage("OnCollect");
}

}  // namespace nectar
