#pragma once
// The game server's logic behind any HTTP front: routing under the prefix, identity, body checks,
// reads from the store and writes through the group-commit batcher. Replies keep the client's
// forms: JSON, "" when there is no record, "Error" when the server failed, a 4xx status with a
// short reason for a request it refuses.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gameserver/endpoints/Endpoints.h"
#include "gameserver/endpoints/KeptReplies.h"
#include "gameserver/identity/Identity.h"
#include "gameserver/endpoints/LogQuota.h"
#include "gameserver/endpoints/ReplyText.h"
#include "gameserver/store/Records.h"
#include "gameserver/store/Store.h"
#include "gameserver/store/WriteBatcher.h"

namespace nectar::gameserver {

struct HttpRequest {
  std::string method;
  std::string path;           // without the query
  std::string authorization;  // the Authorization header, "" when absent
  std::string body;
  std::string remote;  // the client's address
};

// One part of a reply sent as it is produced.
struct ReplyPart {
  ReplyText data;
  bool last = false;    // the reply ends after `data`
  bool failed = false;  // the reply cannot be finished: its connection is closed
};

// The rest of a reply too large to build whole. The front writes the reply's body, then asks for
// one part after another, each only once the previous one has been written.
class ReplyStream {
 public:
  virtual ~ReplyStream() = default;
  // Produces the next part and hands it to `deliver` once, on any thread.
  virtual void Next(std::function<void(ReplyPart)> deliver) = 0;
};

struct HttpReply {
  int status = 200;
  ReplyText body;
  std::string contentType = "application/json";
  std::string caller;                             // the verified caller, for the access log
  bool internalError = false;                     // the reply is "Error"
  int retryAfterSeconds = 0;                      // sent as Retry-After when > 0
  std::string_view allow = "POST";                // the methods a 405 names
  std::shared_ptr<ReplyStream> stream = nullptr;  // when set, `body` is only the reply's first part
};

// What one caller may ask of the server.
struct ServiceLimits {
  // The most friend levels (the levels in each shown friend's scores, added up) one friend read
  // returns; friends beyond it are left out.
  std::int64_t friendLevels = 1'000'000;
  LogQuota::Limits log;
};

class Service {
 public:
  using Respond = std::function<void(HttpReply)>;
  // Runs blocking store reads: inline for SQLite, on a pool for PostgreSQL.
  using Executor = std::function<void(std::function<void()>)>;

  // `reads` runs the small reads; `friendReads` (threads of their own, never the HTTP ones) the
  // reads that carry friends' records, which can be large.
  Service(std::string prefix, Store& store, WriteBatcher& writes, Verifier& verifier, Executor reads,
          Executor friendReads, ServiceLimits limits, LogQuota::Clock clock = {});

  // Answers `request` by calling `respond` once, on this thread or another.
  void Handle(HttpRequest request, Respond respond);
  // Answers the friend reads from `kept` while their parts are unchanged; the store's writer
  // must report every player it touches to `kept` (Store::WatchTouchedPlayers).
  void KeepReplies(KeptReplies* kept) { kept_ = kept; }

 private:
  struct Call {
    Endpoint endpoint;
    std::optional<std::string> caller;  // nullopt when identity checks are off
    std::string body;
    Respond respond;
    std::string remote;
  };

  // Handlers parse and check the body first (throwing RequestError), then hand `call` on.
  void Dispatch(Call call);
  void Route(Call& call);
  void Health(Respond respond);
  void Read(Call call, std::function<HttpReply(const Call&)> work);
  void Submit(Call call, std::vector<WriteOp> ops, std::function<HttpReply(std::vector<WriteResult>&)> reply);

  void WritePlayer(Call& call, unsigned parts);
  // Merges `write`'s levels ahead of the writer where the store allows it; true when the write
  // may be answered as unchanged without the writer.
  bool MergedHereChangesNothing(PlayerWrite& write);
  void WriteLog(Call& call);
  void ReadPlayer(Call& call);
  void CreateAppRequest(Call& call);
  void UpdateAppRequest(Call& call);
  void BulkUpdateAppRequests(Call& call);
  void ReadAppRequests(Call& call);
  void ReadWithFriends(Call call, std::string fbId);
  HttpReply AssembleFriendRead(KeptReplies::Kind kind, const std::string& fbId);

  std::string prefix_;
  Store& store_;
  WriteBatcher& writes_;
  Verifier& verifier_;
  Executor reads_;
  Executor friendReads_;
  ServiceLimits limits_;
  LogQuota logQuota_;
  KeptReplies* kept_ = nullptr;
};

// Reply helpers shared by the endpoint files.
HttpReply JsonReply(std::string body);
HttpReply TextReply(int status, std::string body);
HttpReply NoRecordReply();
HttpReply InternalErrorReply();
// Runs `work`, turning a refused request into its status and any other failure into "Error".
HttpReply Guarded(const std::function<HttpReply()>& work);
// The reply to one write: {"result":"applied"} or {"result":"unchanged"}, the refusal, or "Error".
HttpReply WriteReply(const WriteResult& result);
// The FBID a body names must be a valid id and, when identity is checked, the caller's own
// (RequestError 400 or 403 otherwise).
void CheckPlayer(std::string_view fbId, const std::optional<std::string>& caller);

}  // namespace nectar::gameserver
