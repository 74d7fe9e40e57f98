#include "gameserver/rules/AppRequestRules.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <optional>

#include "gameserver/endpoints/Payload.h"
#include "gameserver/endpoints/RequestError.h"

namespace nectar::gameserver {
namespace {

WriteResult Applied() { return {WriteOutcome::Applied, 200, {}}; }
WriteResult Unchanged() { return {WriteOutcome::Unchanged, 200, {}}; }
WriteResult Refused(int status, std::string reason) { return {WriteOutcome::Refused, status, std::move(reason)}; }

// Walks the comma-separated list in place: the writer asks this for every answer of a bulk update.
bool IsRecipient(const AppRequestRow& row, const std::string& id) {
  const std::string_view all = row.recipients;
  std::size_t start = 0;
  while (start <= all.size()) {
    const auto comma = std::min(all.find(',', start), all.size());
    if (all.substr(start, comma - start) == id) return !id.empty();
    start = comma + 1;
  }
  return false;
}

// The stored payload as asked, read without a JSON parse when it is the text the answer expects it
// to be (as written by PayloadJson, the form every request is stored in); any other text is parsed.
std::optional<Payload> StoredPayload(const std::string& text, const Payload& answer) {
  for (const std::int64_t raise : {1, 10}) {
    const std::int64_t asked = std::int64_t{answer.count} - raise;
    if (asked < std::numeric_limits<decltype(answer.count)>::min()) continue;
    const Payload candidate{answer.kind, static_cast<decltype(answer.count)>(asked)};
    if (IsPayloadJson(text, candidate)) return candidate;
  }
  try {
    return ParsePayload(text, "the stored payload");
  } catch (const RequestError&) {
    return std::nullopt;
  }
}

// An answer sends the asked count raised as the client raises it: a life by 1 (inbox and deep
// link), gems by 10 (inbox) or by 1 (deep link). Nothing else.
bool RaisedAsTheClientDoes(const Payload& asked, const Payload& answer) {
  const std::int64_t raise = std::int64_t{answer.count} - asked.count;
  return raise == 1 || (asked.kind == "gems" && raise == 10);
}

// Every check reads the stored row before anything of it changes.
WriteResult Answer(AppRequestRow& stored, const AppRequestUpdate& op, std::string payload) {
  if (op.caller && *op.caller != op.toId) return Refused(403, "TOID is not the caller");
  // Also for a request recorded before the asker was kept out of its recipients.
  if (op.toId == stored.asker) return Refused(403, "the asker cannot answer its own request");
  if (!IsRecipient(stored, op.toId)) return Refused(403, "TOID is not a recipient of the request");
  if (stored.flag != 0) {
    if (stored.answerer == op.toId && stored.payload == payload) return Unchanged();
    return Refused(409, "the request was already answered");
  }
  const auto asked = StoredPayload(stored.payload, op.payload);
  if (!asked || asked->kind != op.payload.kind) return Refused(409, "REQDATA changes the requested item");
  if (!RaisedAsTheClientDoes(*asked, op.payload))
    return Refused(409, "REQDATA must raise the asked count by 1 (gems: by 1 or 10)");
  stored.answerer = op.toId;
  stored.payload = std::move(payload);
  stored.flag = 1;
  return Applied();
}

WriteResult Collect(AppRequestRow& stored, const AppRequestUpdate& op, const std::string& payload) {
  if (op.caller && *op.caller != stored.asker) return Refused(403, "only the asker collects a request");
  if (stored.flag == 0) return Refused(409, "the request was not answered yet");
  if (op.toId != stored.answerer) return Refused(409, "TOID is not the request's answerer");
  if (payload != stored.payload) return Refused(409, "REQDATA differs from the answer");
  if (stored.flag == 2) return Unchanged();
  stored.flag = 2;
  return Applied();
}

}  // namespace

std::vector<std::string> SplitRecipients(const std::string& recipients) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= recipients.size()) {
    const auto comma = std::min(recipients.find(',', start), recipients.size());
    if (comma > start) out.push_back(recipients.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

std::string JoinRecipients(const std::vector<std::string>& recipients) {
  std::string out;
  for (const auto& id : recipients) {
    if (!out.empty()) out += ',';
    out += id;
  }
  return out;
}

WriteResult DecideCreate(const AppRequestRow* stored, const AppRequestCreate& op, AppRequestRow& row) {
  if (std::find(op.recipients.begin(), op.recipients.end(), op.asker) != op.recipients.end())
    return Refused(400, "TOID names the asker: a player cannot ask itself");
  const std::string recipients = JoinRecipients(op.recipients);
  if (stored) {
    if (stored->asker == op.asker && stored->recipients == recipients) return Unchanged();
    return Refused(409, "the request id is already recorded");
  }
  row.reqId = op.reqId;
  row.asker = op.asker;
  row.recipients = recipients;
  row.answerer.clear();
  row.payload = PayloadJson(op.payload);
  row.flag = 0;
  return Applied();
}

WriteResult DecideUpdate(AppRequestRow* stored, const AppRequestUpdate& op) {
  if (!stored) return Refused(404, "no such app request");
  if (!op.asker.empty() && op.asker != stored->asker) return Refused(403, "FBID is not the request's asker");
  std::string payload = PayloadJson(op.payload);
  switch (op.flag) {
    case 1:
      return Answer(*stored, op, std::move(payload));
    case 2:
      return Collect(*stored, op, payload);
    default:
      return Refused(409, "an update sets FLAG 1 (answered) or 2 (collected)");
  }
}

}  // namespace nectar::gameserver
