/*
 * Posts player, friends, log and app-request data to the game server. A public starter logs its
 * line, picks the endpoint and starts a private routine, which sends the request, waits for it and
 * passes it to JudgeWrite. Held app requests take a detour: HoldApprequestUntilOnline appends the
 * record's JSON text to one preferences entry, and Update later empties that entry and feeds its
 * records through the ordinary AddNewApprequest starter. The hold itself does not test the
 * connection; that choice is the caller's.
 */
#include "server/AddDataHelper.h"

#include <stdexcept>

#include <boost/json.hpp>

#include "platform/engine/Format.h"
#include "platform/engine/InstanceSlot.h"
#include "player/PreferenceKeys.h"
#include "server/DatabaseHelper.h"
#include "server/RecordJson.h"
#include "server/ServerRequest.h"

namespace nectar {

namespace json = boost::json;
using engine::Str;

AddDataHelper* AddDataHelper::instance(engine::App& app) { return engine::InstanceOf<AddDataHelper>(app); }

void AddDataHelper::Awake() { engine::SetInstance(*this); }

engine::RequestRef AddDataHelper::CreatePostRequest(std::string address, const PlayerData& playerData) {
  // The nectar:: qualifier is needed: inside the class the plain name finds this two-argument
  // member and hides the free function.
  return nectar::CreatePostRequest(app(), std::move(address), playerData.ToJson());
}

// ---- registration -----------------------------------------------------------------------------

void AddDataHelper::AddNewPlayer() {
  app().log().Info(IsCalledLine("AddNewPlayer"));
  StartCoroutine(AddNewPlayer(DatabaseHelper::Endpoints(app()).ADDPLAYER, PlayerData(app(), Enums::PlayerData::All)));
}

// Parameters are taken by value so that they live in the coroutine's frame; references could
// dangle once the starter has returned and the routine is still waiting.
engine::Routine AddDataHelper::AddNewPlayer(std::string url, PlayerData playerData) {
  auto request = app().http().Send(CreatePostRequest(std::move(url), playerData));
  co_await engine::WaitFor(request);
  JudgeWrite(app(), *request);
}

// ---- friends ----------------------------------------------------------------------------------

std::string AddDataHelper::FriendsText(const std::string& jsonString) {
  boost::system::error_code ec;
  json::value answer = json::parse(jsonString, ec);
  if (ec) throw std::runtime_error("the friends answer is not JSON: " + ec.message());
  const json::object* top = answer.if_object();
  if (!top) throw std::runtime_error("the friends answer is not a JSON object");
  const json::value* friends = top->if_contains("friends");
  if (!friends) throw std::runtime_error("the friends answer has no \"friends\"");
  const json::object* friendsObject = friends->if_object();
  // A "friends" that is not an object is treated like one without "data", so both end in the same
  // error.
  const json::value* data = friendsObject ? friendsObject->if_contains("data") : nullptr;
  if (!data) throw std::runtime_error("the friends answer's \"friends\" has no \"data\"");
  const json::array* entries = data->if_array();
  if (!entries) throw std::runtime_error("the friends answer's \"data\" is not a list");

  // Builds the text by hand with the list position as key: entries with ids 7 and 9 and then one
  // without an id give {"0":"7","1":"9","2":""}. An empty list gives {}.
  std::string text = "{";
  std::size_t index = 0;
  for (const auto& entry : *entries) {
    const json::object* record = entry.if_object();
    if (!record) throw std::runtime_error(Str("friend entry ", index, " is not an object"));
    const json::value* id = record->if_contains("id");
    text += index == 0 ? "\"" : ",\"";
    text += std::to_string(index);
    text += "\":\"";
    if (id) text += JsonStringContent(TextOf(*id));
    text += '"';
    ++index;
  }
  text += '}';
  return text;
}

void AddDataHelper::AddPlayerFriends(std::string jsonString) {
  auto& app = this->app();
  app.log().Info(IsCalledLine("AddPlayerFriends"));
  // Covers reading the answer and building the form, so a failure in either reaches the log and no
  // routine is started.
  try {
    PlayerData playerData(app, FriendsText(jsonString));
    StartCoroutine(AddPlayerFriends(DatabaseHelper::Endpoints(app).ADDPLAYEFRIENDS, std::move(playerData)));
  } catch (const std::exception& e) {
    app.log().Error(Str("Exception ", e.what()));
  }
}

engine::Routine AddDataHelper::AddPlayerFriends(std::string url, PlayerData playerData) {
  auto request = app().http().Send(CreatePostRequest(std::move(url), playerData));
  co_await engine::WaitFor(request);
  JudgeWrite(app(), *request);
}

// ---- the log text -----------------------------------------------------------------------------

void AddDataHelper::DisplayNewLog(std::string resultD) {
  app().log().Info(IsCalledLine("DisplayNewLog"));
  StartCoroutine(DisplayLog(DatabaseHelper::Endpoints(app()).DEFFEREDEEPLINKLOG, std::move(resultD)));
}

// The text goes out as it is: it need not be JSON.
engine::Routine AddDataHelper::DisplayLog(std::string url, std::string text) {
  // Must come before the send, which moves the text away.
  app().log().Info(text);
  auto request = app().http().Send(nectar::CreatePostRequest(app(), std::move(url), std::move(text)));
  co_await engine::WaitFor(request);
  JudgeWrite(app(), *request);
}

// ---- app-request records ----------------------------------------------------------------------

void AddDataHelper::AddNewApprequest(AppRequest appRequest) {
  app().log().Info(IsCalledLine("AddNewApprequest"));
  StartCoroutine(AddNewApprequest(DatabaseHelper::Endpoints(app()).ADDAPPREQUEST, std::move(appRequest)));
}

engine::Routine AddDataHelper::AddNewApprequest(std::string url, AppRequest appRequest) {
  auto request = app().http().Send(nectar::CreatePostRequest(app(), std::move(url), appRequest.ToJson()));
  co_await engine::WaitFor(request);
  JudgeWrite(app(), *request);
}

namespace {

bool Reachable(const engine::App& app) {
  return app.internetReachability() != engine::NetworkReachability::NotReachable;
}

// The held records: a JSON array of their JSON forms' texts. A value that cannot be read is
// dropped with a warning rather than blocking every later record.
json::array HeldRecords(engine::App& app) {
  // Empty text means nothing is held and returns early, since parsing it would fail and log the
  // warning below.
  const std::string text = Read(app.prefs(), keys::pendingAppRequests);
  if (text.empty()) return {};
  boost::system::error_code ec;
  json::value held = json::parse(text, ec);
  json::array records;
  if (!ec && held.is_array())
    for (auto& record : held.get_array())
      if (record.is_string()) records.push_back(std::move(record));
  // The order of the tests matters: get_array is reached only for a parsed array. Moving elements
  // out leaves the array's length unchanged, so a shorter result means some were dropped: two
  // strings and a number give 2 against 3.
  if (ec || !held.is_array() || records.size() != held.get_array().size())
    app.log().Warning("The held app-request records could not all be read; the unreadable ones were dropped");
  return records;
}

// Reverses AppRequest::ToJson. A field that was unset when held comes back as an empty text rather
// than unset, which serializes the same, so the posted body does not change. A missing or
// non-integer FLAG becomes 0.
AppRequest FromJson(const json::object& form) {
  auto text = [&](const char* name) -> std::optional<std::string> {
    const auto* value = form.if_contains(name);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->get_string());
  };
  AppRequest record;
  record.FBID = text("FBID");
  record.REQID = text("REQID");
  record.TOID = text("TOID");
  record.REQDATA = text("REQDATA");
  const auto* flag = form.if_contains("FLAG");
  record.FLAG = flag && flag->is_int64() ? static_cast<std::int32_t>(flag->get_int64()) : 0;
  return record;
}

}  // namespace

void AddDataHelper::HoldApprequestUntilOnline(AppRequest appRequest) {
  auto& app = this->app();
  json::array held = HeldRecords(app);
  // Each record is stored as a string holding JSON, not as a nested object, because HeldRecords
  // keeps only string elements. Appending at the end preserves the order of holding.
  held.push_back(json::string(appRequest.ToJson()));
  Write(app.prefs(), keys::pendingAppRequests, json::serialize(held));
  app.prefs().Save();
  app.log().Info(Str("AddNewApprequest held until the device is online: ", appRequest.REQID.value_or("")));
}

// Held records go out in the first frame the device is reachable, in the order they were held.
void AddDataHelper::Update() {
  auto& app = this->app();
  // Runs every frame, so the stored text is parsed only when the device is reachable and the entry
  // exists.
  if (!Reachable(app) || !app.prefs().HasKey(keys::pendingAppRequests.name)) return;
  json::array held = HeldRecords(app);
  // The entry is removed before the records are started, so the next frame does not find it and
  // post them a second time.
  app.prefs().DeleteKey(keys::pendingAppRequests.name);
  app.prefs().Save();
  for (const auto& text : held) {
    boost::system::error_code ec;
    json::value form = json::parse(text.get_string(), ec);
    // A text that does not hold an object is skipped on its own; the records after it still go
    // out.
    if (ec || !form.is_object()) continue;
    AddNewApprequest(FromJson(form.get_object()));
  }
}

}  // namespace nectar
