#include "SimInbox.h"

#include <boost/json.hpp>

#include "platform/engine/InstanceSlot.h"
#include "platform/kit/GameStateObject.h"
#include "player/PreferenceKeys.h"
#include "server/AppRequest.h"
#include "server/UpdateDataHelper.h"

namespace nectar::sim {

namespace json = boost::json;

namespace {

// The payload's count raised as an answer raises it: a life by 1, gems by 10.
std::string Raised(json::object payload) {
  for (auto& [name, raise] : {std::pair<const char*, std::int64_t>{"life", 1}, {"gems", 10}})
    if (auto* count = payload.if_contains(name)) {
      const std::int64_t now = count->is_int64() ? count->get_int64() : 0;
      *count = now + raise;
    }
  return json::serialize(payload);
}

template <typename Row>
bool Selected(const Row& row, const std::optional<std::string>& reqId) {
  return !reqId || row.req_id == *reqId;
}

void SendBulk(engine::App& app, json::array records) {
  if (records.empty()) return;
  if (auto* updates = UpdateDataHelper::instance(app)) updates->UpdateBulkApprequest(std::move(records));
}

}  // namespace

SimInbox* SimInbox::Of(engine::App& app) { return engine::InstanceOf<SimInbox>(app); }

void SimInbox::Awake() {
  engine::SetInstance(*this);
  SetReceiver<InboxReceiver>(*this);
}

std::size_t SimInbox::Answer(const std::optional<std::string>& reqId) {
  auto& app = this->app();
  json::array records;
  std::vector<RequestRow> kept;
  for (auto& row : requests) {
    if (!Selected(row, reqId)) {
      kept.push_back(std::move(row));
      continue;
    }
    AppRequest answer(row.req_id, Raised(row.req_data), 1);
    answer.TOID = Read(app.prefs(), keys::fbID);
    records.push_back(json::string(answer.ToJson()));
  }
  requests = std::move(kept);
  const std::size_t answered = records.size();
  SendBulk(app, std::move(records));
  return answered;
}

std::size_t SimInbox::Collect(const std::optional<std::string>& reqId) {
  auto& app = this->app();
  auto* gameState = kit::GameStateObject::Instance(app);
  json::array records;
  std::vector<GiftRow> kept;
  for (auto& row : gifts) {
    if (!Selected(row, reqId)) {
      kept.push_back(std::move(row));
      continue;
    }
    if (gameState) {
      if (row.req_data.contains("gems"))
        gameState->AddGems(10);
      else
        gameState->AddLife(1);
    }
    AppRequest collected(row.req_id, json::serialize(row.req_data), 2);
    collected.TOID = row.to_id;
    records.push_back(json::string(collected.ToJson()));
  }
  gifts = std::move(kept);
  const std::size_t count = records.size();
  SendBulk(app, std::move(records));
  return count;
}

}  // namespace nectar::sim
