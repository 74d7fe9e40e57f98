/*
 * Decides what a create or an update does to an app request, without touching a store: each
 * decision compares the stored row with the operation and returns a WriteResult. A request moves
 * from flag 0 (open) to 1 (answered) to 2 (collected), one step at a time. Only an Applied result
 * fills the output row; Unchanged and Refused leave it as the caller passed it. Repeating a step
 * already taken with the same data gives Unchanged, so a client can send it again.
 */
#include "gameserver/AppRequestRules.h"

#include <algorithm>

#include "gameserver/Payload.h"

namespace nectar::server {
namespace {

WriteResult Applied() { return {WriteOutcome::Applied, 200, {}}; }
WriteResult Unchanged() { return {WriteOutcome::Unchanged, 200, {}}; }
WriteResult Refused(int status, std::string reason) { return {WriteOutcome::Refused, status, std::move(reason)}; }

bool IsRecipient(const AppRequestRow& row, const std::string& id) {
  const auto all = SplitRecipients(row.recipients);
  return std::find(all.begin(), all.end(), id) != all.end();
}

// Stored payloads are canonical ({"life":1}), so they compare as texts.
bool SameKind(const std::string& storedPayload, const Payload& payload) {
  // The kind starts at offset 2, after the brace and quote. For "life" the text must be longer
  // than 6 and hold the closing quote at index 6, so a longer kind that merely begins with "life"
  // does not match.
  return storedPayload.size() > payload.kind.size() + 2 && storedPayload.compare(2, payload.kind.size(), payload.kind) == 0 &&
         storedPayload[payload.kind.size() + 2] == '"';
}

WriteResult Answer(const AppRequestRow& stored, const AppRequestUpdate& op, const std::string& payload,
                   AppRequestRow& row) {
  // Without a caller there is no identity to compare, and only the recipient check below applies.
  if (op.caller && *op.caller != op.toId) return Refused(403, "TOID is not the caller");
  if (!IsRecipient(stored, op.toId)) return Refused(403, "TOID is not a recipient of the request");
  if (stored.flag != 0) {
    // This also holds at flag 2: a late repeat of the same answer does not reopen a collected
    // request.
    if (stored.answerer == op.toId && stored.payload == payload) return Unchanged();
    return Refused(409, "the request was already answered");
  }
  if (!SameKind(stored.payload, op.payload)) return Refused(409, "REQDATA changes the requested item");
  row.answerer = op.toId;
  row.payload = payload;
  row.flag = 1;
  return Applied();
}

WriteResult Collect(const AppRequestRow& stored, const AppRequestUpdate& op, const std::string& payload,
                    AppRequestRow& row) {
  if (op.caller && *op.caller != stored.asker) return Refused(403, "only the asker collects a request");
  if (stored.flag == 0) return Refused(409, "the request was not answered yet");
  if (op.toId != stored.answerer) return Refused(409, "TOID is not the request's answerer");
  if (payload != stored.payload) return Refused(409, "REQDATA differs from the answer");
  // Tested after the comparisons, so a repeat with another answerer or payload is refused rather
  // than reported as Unchanged.
  if (stored.flag == 2) return Unchanged();
  row.flag = 2;
  return Applied();
}

}  // namespace

// Empty pieces are dropped: "101,,102" gives two ids and "" gives none. At the end of the text
// find returns npos, which min turns into the size, so start passes the size and the loop ends.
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

// A repeat counts as the same request when asker and joined recipients match, order included; the
// payload is not compared.
WriteResult DecideCreate(const AppRequestRow* stored, const AppRequestCreate& op, AppRequestRow& row) {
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

// An empty asker skips the asker check. Answer and Collect set only the fields they change, so the
// other fields of row stay as the caller filled them.
WriteResult DecideUpdate(const AppRequestRow* stored, const AppRequestUpdate& op, AppRequestRow& row) {
  if (!stored) return Refused(404, "no such app request");
  if (!op.asker.empty() && op.asker != stored->asker) return Refused(403, "FBID is not the request's asker");
  const std::string payload = PayloadJson(op.payload);
  switch (op.flag) {
    case 1: return Answer(*stored, op, payload, row);
    case 2: return Collect(*stored, op, payload, row);
    default: return Refused(409, "an update sets FLAG 1 (answered) or 2 (collected)");
  }
}

}  // namespace nectar::server
