// GetDataHelper's app-request reads: the requests the player can answer, the gifts the player
// can collect, the ids already answered and the request a deep link opened. Each hands its
// outcome to its receiver; a reply that cannot be read is logged and hands nothing on.
#include <algorithm>
#include <stdexcept>

#include "platform/engine/Format.h"
#include "server/DatabaseHelper.h"
#include "server/GetDataHelper.h"
#include "server/RecordJson.h"
#include "server/ServerRequest.h"

namespace nectar {

namespace json = boost::json;
using engine::Str;

namespace {

// The record of the first known friend whose id is `id`, compared exactly; null when none.
FriendRef FriendWithId(engine::App& app, const std::string& id) {
  auto* receiver = ReceiverOf<PlayerReadReceiver>(app);
  if (!receiver) return nullptr;
  for (const auto& known : receiver->KnownFriends())
    if (known && known->FacebookID == id) return known;
  return nullptr;
}

// An object as the platform writes it into a log line: a picture by its name and type, nothing
// for none; a record by its type name.
std::string PictureText(const engine::SpriteRef& picture) { return picture ? picture->name + " (Sprite)" : ""; }

std::string TextMember(const json::object& record, std::string_view name) {
  const auto* member = Member(record, name);
  return member ? TextOf(*member) : std::string();
}

// "req_data": an object, or a text that holds one.
json::object Payload(const json::object& record) {
  const auto* member = Member(record, "req_data");
  if (!member) throw std::runtime_error("a record has no \"req_data\"");
  json::value payload = *member;
  if (!MakeObject(payload))
    throw std::runtime_error("a record's \"req_data\" does not hold an object: " + TextOf(*member));
  return std::move(payload.get_object());
}

json::array RecordArray(const std::string& reply) {
  boost::system::error_code ec;
  json::value parsed = json::parse(reply, ec);
  if (ec) throw std::runtime_error("reply is not JSON: " + ec.message());
  if (!parsed.is_array()) throw std::runtime_error("reply is not an array of records");
  return std::move(parsed.get_array());
}

const json::object& RecordAt(const json::array& records, std::size_t i) {
  const auto* record = records[i].if_object();
  if (!record) throw std::runtime_error(Str("element ", i, " is not a record object"));
  return *record;
}

// "'1','2',..." in lists of at most `most` ids; one part (the text as it is) when it is short.
std::vector<std::string> SplitIdList(const std::string& ids, std::size_t most) {
  std::vector<std::string> parts(1);
  std::size_t inPart = 0, start = 0;
  while (start <= ids.size()) {
    const auto comma = std::min(ids.find(',', start), ids.size());
    if (inPart == most) {
      parts.emplace_back();
      inPart = 0;
    }
    if (inPart > 0) parts.back() += ',';
    parts.back().append(ids, start, comma - start);
    ++inPart;
    start = comma + 1;
  }
  return parts;
}

// A request map in maps of at most `most` requests; the text as it is when it is short or is
// not a JSON object (the server judges it then).
std::vector<std::string> SplitRequestMap(std::string reqDict, std::size_t most) {
  boost::system::error_code ec;
  const json::value parsed = json::parse(reqDict, ec);
  if (ec || !parsed.is_object() || parsed.get_object().size() <= most) return {std::move(reqDict)};
  std::vector<std::string> parts;
  json::object part;
  for (const auto& member : parsed.get_object()) {
    part.emplace(member.key(), member.value());
    if (part.size() == most) {
      parts.push_back(json::serialize(part));
      part.clear();
    }
  }
  if (!part.empty()) parts.push_back(json::serialize(part));
  return parts;
}

}  // namespace

// ---- starters ---------------------------------------------------------------------------------

void GetDataHelper::GetApprequest(std::string req_id, std::string fb_id) {
  app().log().Info(IsCalledLine("GetApprequest"));
  std::vector<std::string> bodies;
  for (const auto& part : SplitIdList(req_id, kRequestIdsPerRead))
    bodies.push_back(RequestIdAndPlayerIdBody(part, fb_id));
  StartCoroutine(AppRequestRead(DatabaseHelper::Endpoints(app()).GETAPPREQUEST, std::move(bodies),
                                &GetDataHelper::HandleAppRequests));
}

void GetDataHelper::GetAcceptedAppRequest(std::string req_id, std::string fb_id) {
  app().log().Info(IsCalledLine("GetAcceptedAppRequest"));
  std::vector<std::string> bodies;
  for (const auto& part : SplitIdList(req_id, kRequestIdsPerRead))
    bodies.push_back(RequestIdAndPlayerIdBody(part, fb_id));
  StartCoroutine(AppRequestRead(DatabaseHelper::Endpoints(app()).GETACCEPTEDREQIDS, std::move(bodies),
                                &GetDataHelper::HandleAcceptedAppRequests));
}

void GetDataHelper::GetFriendsApprequest(std::string reqDict) {
  app().log().Info(IsCalledLine("GetFriendsApprequest"));
  app().log().Info("Json String" + reqDict);
  StartCoroutine(AppRequestRead(DatabaseHelper::Endpoints(app()).GETFRIENDSAPPREQUEST,
                                SplitRequestMap(std::move(reqDict), kRequestIdsPerRead),
                                &GetDataHelper::HandleFriendsAppRequests));
}

void GetDataHelper::SingleGetApprequest(std::string req_id) {
  app().log().Info(IsCalledLine("Single GetApprequest"));
  StartCoroutine(AppRequestRead(DatabaseHelper::Endpoints(app()).GETAPPREQUEST, {RequestIdBody(req_id)},
                                &GetDataHelper::HandleSingleAppRequest));
}

engine::Routine GetDataHelper::AppRequestRead(std::string url, std::vector<std::string> bodies,
                                              void (GetDataHelper::*handle)(const std::string&)) {
  std::vector<engine::RequestRef> requests;
  for (auto& body : bodies) requests.push_back(app().http().Send(CreatePostRequest(app(), url, std::move(body))));
  for (const auto& request : requests) co_await engine::WaitFor(request);
  if (requests.size() == 1) {
    if (JudgeRead(app(), *requests.front()) != ReadOutcome::Content) co_return;
    co_return (this->*handle)(requests.front()->text);
  }
  // The parts' records in one array; an empty part adds none.
  json::array records;
  bool content = false;
  for (const auto& request : requests) {
    const auto outcome = JudgeRead(app(), *request);
    if (outcome == ReadOutcome::Empty) continue;
    if (outcome != ReadOutcome::Content) co_return;
    boost::system::error_code ec;
    json::value part = json::parse(request->text, ec);
    if (ec || !part.is_array()) co_return (this->*handle)(request->text);  // logs why it cannot be read
    for (auto& record : part.get_array()) records.push_back(std::move(record));
    content = true;
  }
  if (content) (this->*handle)(json::serialize(records));
}

// ---- replies ----------------------------------------------------------------------------------

void GetDataHelper::HandleAppRequests(const std::string& reply) {
  auto& app = this->app();
  try {
    const json::array records = RecordArray(reply);
    plyerRequests.clear();
    for (std::size_t i = 0; i < records.size(); ++i) {
      const json::object& record = RecordAt(records, i);
      RequestRow row;
      row.req_id = TextMember(record, "req_id");
      row.req_data = Payload(record);
      if (auto known = FriendWithId(app, TextMember(record, "fb_id"))) {
        app.log().Info("PlayerRequestData Friend is Assigned:" + PictureText(known->picture));
        row.friendData = std::move(known);
      }
      plyerRequests.push_back(std::move(row));
    }
  } catch (const std::exception& e) {
    app.log().Error(Str("GetApprequest Exception: ", e.what()));
    return;
  }
  if (auto* inbox = ReceiverOf<InboxReceiver>(app)) inbox->MyAppRequests(plyerRequests);
}

void GetDataHelper::HandleFriendsAppRequests(const std::string& reply) {
  auto& app = this->app();
  try {
    const json::array records = RecordArray(reply);
    app.log().Info("FriendsApprequest:" + json::serialize(records));
    acceptedPlyerRequests.clear();
    for (std::size_t i = 0; i < records.size(); ++i) {
      const json::object& record = RecordAt(records, i);
      GiftRow row;
      row.req_id = TextMember(record, "req_id");
      row.req_data = Payload(record);
      row.to_id = TextMember(record, "to_id");
      if (auto known = FriendWithId(app, row.to_id)) {
        app.log().Info("Friend Found");
        row.friendData = std::move(known);
        app.log().Info("request.friend :FriendData");
      }
      acceptedPlyerRequests.push_back(std::move(row));
    }
  } catch (const std::exception& e) {
    app.log().Error(Str("GetFriendsApprequest Exception: ", e.what()));
    return;
  }
  if (auto* inbox = ReceiverOf<InboxReceiver>(app)) inbox->MyGiftRequests(acceptedPlyerRequests);
}

void GetDataHelper::HandleAcceptedAppRequests(const std::string& reply) {
  auto& app = this->app();
  json::array records;
  try {
    records = RecordArray(reply);
  } catch (const std::exception& e) {
    app.log().Error(Str("GetAcceptedAppRequest Exception: ", e.what()));
    return;
  }
  acceptedReqs.clear();
  for (const auto& element : records) {
    const auto* record = element.if_object();
    const auto* id = record ? Member(*record, "req_id") : nullptr;
    if (id) acceptedReqs.push_back(TextOf(*id));
    app.log().Info("acceptedReqs : " + (id ? TextOf(*id) : std::string()));
  }
  if (auto* receiver = ReceiverOf<PlayerReadReceiver>(app)) receiver->OnAnsweredRequests(acceptedReqs);
  app.log().Info("AcceptedAppRequest:" + json::serialize(records));
}

void GetDataHelper::HandleSingleAppRequest(const std::string& reply) {
  auto& app = this->app();
  DeepLinkRecord shown;
  std::string text;
  try {
    const json::array records = RecordArray(reply);
    if (records.empty()) return;  // nothing to show
    const json::object& record = RecordAt(records, 0);
    shown.req_id = TextMember(record, "req_id");
    shown.req_data = Payload(record);
    shown.to_id = TextMember(record, "to_id");
    // A record that names no known friend shows no friend, never the previous request's.
    shown.fd = FriendWithId(app, TextMember(record, "fb_id"));
    text = json::serialize(records);
  } catch (const std::exception& e) {
    app.log().Error(Str("SingleGetApprequest Exception: ", e.what()));
    return;
  }
  app.log().Info("AppRequestRecieved:" + text);
  if (auto* popup = ReceiverOf<DeepLinkReceiver>(app)) popup->ShowRequest(shown);
}

}  // namespace nectar
