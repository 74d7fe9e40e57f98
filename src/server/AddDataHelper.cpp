#include "server/AddDataHelper.h"

#include <stdexcept>

#include <boost/json.hpp>

#include "platform/engine/Format.h"
#include "platform/engine/InstanceSlot.h"
#include "server/DatabaseHelper.h"
#include "server/RecordJson.h"
#include "server/ServerRequest.h"

namespace nectar {

namespace json = boost::json;
using engine::Str;

AddDataHelper* AddDataHelper::instance(engine::App& app) { return engine::InstanceOf<AddDataHelper>(app); }

void AddDataHelper::Awake() { engine::SetInstance(*this); }

engine::RequestRef AddDataHelper::CreatePostRequest(std::string address, const PlayerData& playerData) {
  return nectar::CreatePostRequest(app(), std::move(address), playerData.ToJson());
}

// ---- registration -----------------------------------------------------------------------------

void AddDataHelper::AddNewPlayer() {
  app().log().Info(IsCalledLine("AddNewPlayer"));
  StartCoroutine(AddNewPlayer(DatabaseHelper::Endpoints(app()).ADDPLAYER, PlayerData(app(), Enums::PlayerData::All)));
}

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
  const json::value* data = friendsObject ? friendsObject->if_contains("data") : nullptr;
  if (!data) throw std::runtime_error("the friends answer's \"friends\" has no \"data\"");
  const json::array* entries = data->if_array();
  if (!entries) throw std::runtime_error("the friends answer's \"data\" is not a list");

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
  app().log().Info(text);
  auto request = app().http().Send(nectar::CreatePostRequest(app(), std::move(url), std::move(text)));
  co_await engine::WaitFor(request);
  JudgeWrite(app(), *request);
}

}  // namespace nectar
