// The app-request endpoints: create, single and bulk updates, and the three reads.
#include <algorithm>
#include <unordered_map>

#include "gameserver/rules/AppRequestRules.h"
#include "gameserver/endpoints/Bodies.h"
#include "gameserver/endpoints/Ids.h"
#include "gameserver/endpoints/Replies.h"
#include "gameserver/endpoints/RequestError.h"
#include "gameserver/endpoints/Service.h"

namespace nectar::gameserver {
namespace {

// Builds the update for both the single and the bulk endpoint. The parser has limited FLAG to 0, 1
// or 2, so refusing 0 leaves the two update states. TOID must be one id here, where a create takes
// a list. `caller` goes along in the operation.
AppRequestUpdate UpdateOf(AppRequestRecord record, const std::optional<std::string>& caller) {
  if (record.flag == 0) BadRequest("an update sets FLAG 1 (answered) or 2 (collected)");
  if (!IsValidId(record.toId)) BadRequest("TOID is not a valid id");
  return AppRequestUpdate{std::move(record.reqId),
                          std::move(record.fbId),
                          std::move(record.toId),
                          std::move(record.payload),
                          record.flag,
                          caller};
}

// The stored rows in the order of `ids`.
std::vector<AppRequestRow> InOrder(std::vector<AppRequestRow> rows, const std::vector<std::string>& ids) {
  std::unordered_map<std::string, std::size_t> position;
  // emplace keeps the first position of an id named twice: b, a, b gives b 0 and a 1.
  for (std::size_t i = 0; i < ids.size(); ++i) position.emplace(ids[i], i);
  std::sort(rows.begin(), rows.end(),
            [&](const AppRequestRow& a, const AppRequestRow& b) { return position[a.reqId] < position[b.reqId]; });
  return rows;
}

bool SentTo(const AppRequestRow& row, const std::string& id) {
  // Split before comparing, so that id 12 is not found inside recipient 123.
  const auto recipients = SplitRecipients(row.recipients);
  return std::find(recipients.begin(), recipients.end(), id) != recipients.end();
}

}  // namespace

void Service::CreateAppRequest(Call& call) {
  auto record = ParseAppRequestBody(call.body);
  CheckPlayer(record.fbId, call.caller);
  if (record.flag != 0) BadRequest("a new request has FLAG 0");
  // TOID is still raw text in the record; it is split here because a new request may go to several
  // players.
  auto recipients = ParseIdList(record.toId, "TOID", IdListForm::PlainOnly);
  std::vector<WriteOp> ops;
  ops.emplace_back(AppRequestCreate{std::move(record.reqId), std::move(record.fbId), std::move(recipients),
                                    std::move(record.payload)});
  Submit(std::move(call), std::move(ops), [](std::vector<WriteResult>& results) { return WriteReply(results.at(0)); });
}

void Service::UpdateAppRequest(Call& call) {
  std::vector<WriteOp> ops;
  ops.emplace_back(UpdateOf(ParseAppRequestBody(call.body), call.caller));
  Submit(std::move(call), std::move(ops), [](std::vector<WriteResult>& results) { return WriteReply(results.at(0)); });
}

void Service::BulkUpdateAppRequests(Call& call) {
  // Each element on its own: a bad one is reported, the others still apply.
  struct Element {
    std::string reqId;
    std::string refusal;  // "" when the element became an operation
  };
  auto parsedElements = ParseBulkBody(call.body);
  std::vector<Element> elements;
  // `elements` gets an entry for each element of the body, `ops` for the usable ones alone; both
  // keep the body's order, which the reply relies on to match them.
  std::vector<WriteOp> ops;
  elements.reserve(parsedElements.size());
  ops.reserve(parsedElements.size());
  for (auto& parsed : parsedElements) {
    if (auto* reason = std::get_if<std::string>(&parsed)) {
      // An element that gave no record has no known id, so it is reported with an empty req_id.
      elements.push_back(Element{"", std::move(*reason)});
      continue;
    }
    auto& record = std::get<AppRequestRecord>(parsed);
    // The id is copied before the record is moved from, so a refusal can still name it.
    Element element{record.reqId, {}};
    try {
      ops.emplace_back(UpdateOf(std::move(record), call.caller));
    } catch (const RequestError& error) {
      element.refusal = error.what();
    }
    elements.push_back(std::move(element));
  }
  Submit(std::move(call), std::move(ops), [elements = std::move(elements)](std::vector<WriteResult>& results) {
    std::string applied, unchanged, rejected;
    // Counts results, not elements: when the second of three is refused, results 0 and 1 belong to
    // elements 0 and 2. An empty refusal text marks an operation, so a refusal must have words.
    std::size_t next = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const auto& element = elements[i];
      std::string reason = element.refusal;
      if (reason.empty()) {
        const auto& result = results.at(next++);
        // One failed write turns the whole reply into an error; the lists gathered so far are
        // dropped.
        if (result.outcome == WriteOutcome::Failed) return InternalErrorReply();
        auto& list = result.outcome == WriteOutcome::Applied     ? applied
                     : result.outcome == WriteOutcome::Unchanged ? unchanged
                                                                 : rejected;
        // Applied and unchanged ids are listed bare; a rejected one goes on below to get its index
        // and reason.
        if (&list != &rejected) {
          if (!list.empty()) list += ',';
          AppendJsonString(list, element.reqId);
          continue;
        }
        reason = result.reason;
      }
      if (!rejected.empty()) rejected += ',';
      rejected += "{\"index\":" + std::to_string(i) + ",\"req_id\":";
      AppendJsonString(rejected, element.reqId);
      rejected += ",\"reason\":";
      AppendJsonString(rejected, reason);
      rejected += '}';
    }
    return JsonReply("{\"applied\":[" + applied + "],\"unchanged\":[" + unchanged + "],\"rejected\":[" + rejected +
                     "]}");
  });
}

void Service::ReadAppRequests(Call& call) {
  std::vector<std::string> reqIds;
  std::optional<std::string> recipient = call.caller;  // whose received requests are asked for
  if (call.endpoint == Endpoint::GetFriendsAppRequest) {
    reqIds = ParseRequestFriendMap(call.body);
  } else {
    // The accepted-ids read requires FBID, so `recipient` is set when its case below dereferences
    // it. An FBID that is given takes the caller's place.
    auto body = ParseRequestIdsBody(call.body, call.endpoint == Endpoint::GetAcceptedRequestIds);
    if (body.fbId) {
      CheckPlayer(*body.fbId, call.caller);
      recipient = body.fbId;
    }
    reqIds = std::move(body.reqIds);
  }
  Read(std::move(call), [this, reqIds = std::move(reqIds), recipient = std::move(recipient)](const Call& c) {
    auto rows = InOrder(store_.AppRequests(reqIds), reqIds);
    // Points into `rows`, which must stay unchanged until the reply is built.
    std::vector<const AppRequestRow*> chosen;
    std::vector<std::string> toIds;
    for (const auto& row : rows) {
      switch (c.endpoint) {
        case Endpoint::GetAppRequest:  // open requests the recipient may answer
          // `continue` goes to the next row and skips the push_back after the switch. A row that
          // passes adds one entry to both lists, keeping `toIds` in step with `chosen`.
          if (row.flag != 0 || (recipient && !SentTo(row, *recipient))) continue;
          // Without a recipient, to_id is the stored text of the request's recipients.
          toIds.push_back(recipient.value_or(row.recipients));
          break;
        // Received requests whose gift was collected. Only then may they leave the recipients'
        // Facebook inboxes: until it collects, the asker finds its gifts through them.
        case Endpoint::GetAcceptedRequestIds:
          // This case leaves `toIds` empty: its reply is built from the rows alone.
          if (row.flag != 2 || !SentTo(row, *recipient)) continue;
          break;
        default:  // gifts: the caller's requests answered and not collected yet
          if (row.flag != 1 || (c.caller && row.asker != *c.caller)) continue;
          toIds.push_back(row.answerer);
          break;
      }
      chosen.push_back(&row);
    }
    if (chosen.empty()) return NoRecordReply();
    if (c.endpoint == Endpoint::GetAcceptedRequestIds) return JsonReply(RequestIdsJson(chosen));
    return JsonReply(AppRequestsJson(chosen, toIds));
  });
}

}  // namespace nectar::gameserver
