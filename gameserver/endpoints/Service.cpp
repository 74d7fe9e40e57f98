/*
 * Takes a request from the HTTP front to its reply. Handle checks path, method and encoding, has
 * the token verified, and passes a Call to Dispatch, which routes it to the endpoint's handler.
 * Handlers reach the store through Read, which runs on an executor, or Submit, which goes through
 * the write batcher; both answer from a callback. A refusal travels as a RequestError and is
 * turned into a reply in Dispatch or Guarded, depending on which side of that hand-over it is
 * thrown. The callbacks capture `this` or the call's moved-out state, so the service must outlive
 * the requests it has accepted.
 */
#include "gameserver/endpoints/Service.h"

#include <cctype>
#include <exception>

#include "gameserver/endpoints/Bodies.h"
#include "gameserver/endpoints/Ids.h"
#include "gameserver/endpoints/RequestError.h"
#include "gameserver/endpoints/Utf8.h"
#include "gameserver/telemetry/ServerLog.h"

namespace nectar::gameserver {
namespace {

// The token of "Bearer <token>" (the scheme compares case-insensitively); "" otherwise.
std::string_view BearerToken(std::string_view header) {
  constexpr std::string_view kScheme = "bearer ";
  // A header no longer than the scheme carries no token, and the check keeps header[i] below in
  // range.
  if (header.size() <= kScheme.size()) return {};
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(header[i]))) != kScheme[i]) return {};
  auto token = header.substr(kScheme.size());
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  return token;
}

}  // namespace

// RequestError derives from std::runtime_error, so its handler must come first; otherwise refusals
// would be logged and answered as internal errors.
HttpReply Guarded(const std::function<HttpReply()>& work) {
  try {
    return work();
  } catch (const RequestError& error) {
    return TextReply(error.status(), error.what());
  } catch (const std::exception& error) {
    LogEvent(LogLevel::Error, "request.internal_error", std::string("internal error: ") + error.what(),
             {{"reason", error.what()}});
    return InternalErrorReply();
  }
}

HttpReply JsonReply(std::string body) {
  HttpReply reply;
  reply.body = std::move(body);
  return reply;
}

HttpReply TextReply(int status, std::string body) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.contentType = "text/plain";
  return reply;
}

HttpReply NoRecordReply() { return TextReply(200, ""); }

// The status stays 200, so `internalError` is what tells this reply from a successful one, for
// instance in the access log's outcome.
HttpReply InternalErrorReply() {
  auto reply = TextReply(200, "Error");
  reply.internalError = true;
  return reply;
}

HttpReply WriteReply(const WriteResult& result) {
  switch (result.outcome) {
    case WriteOutcome::Applied:
      return JsonReply("{\"result\":\"applied\"}");
    case WriteOutcome::Unchanged:
      return JsonReply("{\"result\":\"unchanged\"}");
    case WriteOutcome::Refused:
      return TextReply(result.status, result.reason);
    case WriteOutcome::Failed:
      // Leaves the switch for the shared return below, which also answers an outcome value outside
      // the enum's cases.
      break;
  }
  return InternalErrorReply();
}

void CheckPlayer(std::string_view fbId, const std::optional<std::string>& caller) {
  if (fbId.empty()) BadRequest("FBID is empty");
  if (!IsValidId(fbId)) BadRequest("FBID is not a valid id");
  // With identity checks off `caller` is nullopt and the comparison is skipped, so a valid id is
  // enough.
  if (caller && *caller != fbId) throw RequestError(403, "FBID is not the caller");
}

Service::Service(std::string prefix, Store& store, WriteBatcher& writes, Verifier& verifier, Executor reads,
                 Executor friendReads, ServiceLimits limits, LogQuota::Clock clock)
    : prefix_(std::move(prefix)),
      store_(store),
      writes_(writes),
      verifier_(verifier),
      reads_(std::move(reads)),
      friendReads_(std::move(friendReads)),
      limits_(limits),
      logQuota_(limits.log, std::move(clock)) {}

void Service::Handle(HttpRequest request, Respond respond) {
  if (request.path == "/health") return Health(std::move(respond));
  std::optional<Endpoint> endpoint;
  // The path must be longer than the prefix: the bare prefix names no endpoint and gets the 404.
  if (request.path.size() > prefix_.size() && request.path.starts_with(prefix_))
    endpoint = FindEndpoint(std::string_view(request.path).substr(prefix_.size()));
  if (!endpoint) return respond(TextReply(404, "unknown endpoint"));
  if (request.method != "POST") return respond(TextReply(405, "only POST is allowed"));
  // Checked before the token, so a malformed body is answered with 400 even when the caller is not
  // identified.
  if (!IsValidUtf8(request.body)) return respond(TextReply(400, "the body is not UTF-8"));

  // The token is a view into request.authorization, which therefore stays in place while the body
  // and remote address are moved out below.
  const auto token = BearerToken(request.authorization);
  // The callback moves its captures into the Call, so it is good for one invocation.
  verifier_.Verify(
      token, [this, endpoint = *endpoint, body = std::move(request.body), remote = std::move(request.remote),
              respond = std::move(respond)](Identity identity) mutable {
        switch (identity.status) {
          case Identity::Status::Missing:
            return respond(TextReply(401, "a bearer token is required"));
          case Identity::Status::Invalid:
            return respond(TextReply(401, "the token is not valid"));
          case Identity::Status::Unavailable:
            return respond(TextReply(503, "the identity service is unavailable"));
          case Identity::Status::Verified:
            return Dispatch(
                Call{endpoint, std::move(identity.userId), std::move(body), std::move(respond), std::move(remote)});
          case Identity::Status::Unchecked:
            // The nullopt caller is what later makes CheckPlayer skip the ownership test.
            return Dispatch(Call{endpoint, std::nullopt, std::move(body), std::move(respond), std::move(remote)});
        }
      });
}

// The ping may block on the store, so it runs on the executor for small reads rather than directly
// on the calling thread.
void Service::Health(Respond respond) {
  reads_([this, respond = std::move(respond)] {
    try {
      store_.Ping();
    } catch (const std::exception&) {
      return respond(TextReply(503, "the store is unavailable"));
    }
    // A store that answers reads may still be unable to write (a full disk): the server's log
    // says why, not this unauthenticated reply.
    if (writes_.WriteFailure()) return respond(TextReply(503, "the store cannot write"));
    respond(JsonReply("{\"status\":\"ok\",\"store\":\"" + std::string(store_.kind()) + "\"}"));
  });
}

// Route takes the call by reference so that `respond` and `caller` are still here when a handler
// refuses the request. A handler must therefore finish its checks before it moves the call on; a
// RequestError thrown after that would find an empty `respond`.
void Service::Dispatch(Call call) {
  try {
    Route(call);
  } catch (const RequestError& error) {
    auto reply = TextReply(error.status(), error.what());
    reply.caller = call.caller.value_or("");
    call.respond(std::move(reply));
  }
}

void Service::Route(Call& call) {
  switch (call.endpoint) {
    case Endpoint::Log:
      return WriteLog(call);
    case Endpoint::AddPlayer:
    case Endpoint::UpdatePlayer:
      // The flags name the parts of the record the write covers. Adding and updating a player
      // share one set; the handler can still tell them apart by call.endpoint.
      return WritePlayer(call, kScores | kStars | kBoosts);
    case Endpoint::AddPlayerFriends:
      return WritePlayer(call, kFriends);
    case Endpoint::UpdatePlayerFriends:
      return WritePlayer(call, kScores | kStars | kBoosts | kFriends);
    case Endpoint::UpdatePlayerScore:
      return WritePlayer(call, kScores);
    case Endpoint::UpdatePlayerStars:
      return WritePlayer(call, kStars);
    case Endpoint::UpdatePlayerBoosts:
      return WritePlayer(call, kBoosts);
    case Endpoint::GetPlayerAll:
    case Endpoint::GetPlayer:
    case Endpoint::GetPlayerScore:
    case Endpoint::GetPlayerGameData:
    case Endpoint::GetPlayerFriends:
    case Endpoint::GetLeaderboard:
      return ReadPlayer(call);
    case Endpoint::AddAppRequest:
      return CreateAppRequest(call);
    case Endpoint::UpdateAppRequest:
      return UpdateAppRequest(call);
    case Endpoint::BulkUpdateAppRequest:
      return BulkUpdateAppRequests(call);
    case Endpoint::GetAppRequest:
    case Endpoint::GetAcceptedRequestIds:
    case Endpoint::GetFriendsAppRequest:
      return ReadAppRequests(call);
  }
}

// `work` runs inside Guarded on the executor's thread, where Dispatch can no longer catch, so a
// std::exception it throws still ends in a reply.
void Service::Read(Call call, std::function<HttpReply(const Call&)> work) {
  reads_([call = std::move(call), work = std::move(work)]() mutable {
    auto reply = Guarded([&] { return work(call); });
    reply.caller = call.caller.value_or("");
    call.respond(std::move(reply));
  });
}

// `call` is spent here: `respond` moves into the batcher's callback, which runs once the results
// are known. `reply` turns those results into the answer, under Guarded for the same reason as in
// Read.
void Service::Submit(Call call, std::vector<WriteOp> ops, std::function<HttpReply(std::vector<WriteResult>&)> reply) {
  auto respond = std::move(call.respond);
  auto caller = call.caller.value_or("");
  writes_.Submit(std::move(ops), [respond = std::move(respond), caller = std::move(caller),
                                  reply = std::move(reply)](std::vector<WriteResult> results) {
    auto answer = Guarded([&] { return reply(results); });
    answer.caller = caller;
    respond(std::move(answer));
  });
}

}  // namespace nectar::gameserver
