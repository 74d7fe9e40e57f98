// The player-record endpoints: the writes of the record's forms, the log text, and the reads.
#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "gameserver/endpoints/Bodies.h"
#include "gameserver/endpoints/RequestError.h"
#include "gameserver/endpoints/Replies.h"
#include "gameserver/endpoints/Service.h"
#include "gameserver/rules/WriteRules.h"
#include "gameserver/telemetry/ServerLog.h"

namespace nectar::gameserver {
namespace {

// A part of a friend read is sent once it holds this much; a read that ends below it is one
// ordinary reply.
constexpr std::size_t kPartBytes = 256 * 1024;
// Friends read from the store at a time (a friend's scores are at most about 180 KB).
constexpr std::size_t kPageFriends = 16;
// A part's buffer is sized ahead for a part and the usual last element past it, so it is
// seldom grown (and copied) while it fills with copied scores.
constexpr std::size_t kPartSlack = 16 * 1024;

void ReserveForCopies(std::string& part) {
  if (part.capacity() < kPartBytes) part.reserve(kPartBytes + kPartSlack);
}

// The caller's own list, without the caller: the reads list the caller once.
std::vector<std::string> FriendIdsOf(Store& store, const std::string& fbId) {
  auto ids = store.FriendIds(fbId);
  std::erase(ids, fbId);
  return ids;
}

// The levels a stored score text holds. Canonical texts ({"1":120,"2":300}) number their levels 1
// to n in order, so the last name is the count; a text of another form has one colon per level.
std::int64_t LevelsIn(std::string_view scores) {
  const auto colon = scores.rfind(':');
  if (colon == std::string_view::npos) return 0;
  const auto open = colon >= 2 ? scores.rfind('"', colon - 2) : std::string_view::npos;
  std::int64_t last = 0;
  if (open != std::string_view::npos && scores[colon - 1] == '"') {
    const auto* begin = scores.data() + open + 1;
    const auto* end = scores.data() + colon - 1;
    if (std::from_chars(begin, end, last).ptr == end && last > 0) return last;
  }
  return static_cast<std::int64_t>(std::count(scores.begin(), scores.end(), ':'));
}

// The friends' elements of a friend read: the confirmed friends with a record, in list order,
// page by page, as long as the caller's budget of friend levels lasts (a friend that does not
// fit is left out; later, smaller ones may still fit). Each part is produced on the friend-read
// threads when the front asks for it, so a slow reader holds neither a thread nor a connection
// to the store, and no more than one part.
class FriendRead final : public ReplyStream, public std::enable_shared_from_this<FriendRead> {
 public:
  FriendRead(Store& store, Service::Executor run, std::string owner, std::int64_t levelBudget)
      : store_(store), run_(std::move(run)), owner_(std::move(owner)), levelsLeft_(levelBudget) {}

  // Appends elements (each after a comma: the caller's own element comes first) until `out`
  // holds a part's worth or the list is done; at the end appends the closing bracket and
  // returns true. Elements the store keeps ready are appended as views, not copied.
  bool Fill(ReplyText& out) {
    while (!done_ && out.size() < kPartBytes) {
      bool full = false;
      const auto visited =
          store_.VisitConfirmedFriends(owner_, after_, kPageFriends, [&](const ConfirmedFriendView& f) {
            after_ = f.position;
            const auto levels = LevelsIn(f.scores);
            // A list replaced between two pages may repeat a friend already sent.
            if (levels <= levelsLeft_ && sent_.emplace(f.fbId).second) {
              levelsLeft_ -= levels;
              if (f.holder && !f.element.empty()) {
                out.AppendShared(f.element, f.holder);
              } else {
                ReserveForCopies(out.owned());
                out.owned() += ',';
                AppendScoreElement(out.owned(), f.fbId, f.name, f.scores);
              }
            }
            full = out.size() >= kPartBytes;
            return !full;
          });
      if (!full && visited < kPageFriends) done_ = true;
    }
    if (done_) out.owned() += ']';
    return done_;
  }

  void Next(std::function<void(ReplyPart)> deliver) override {
    run_([self = shared_from_this(), deliver = std::move(deliver)] {
      ReplyPart part;
      try {
        part.last = self->Fill(part.data);
      } catch (const std::exception& error) {
        LogEvent(LogLevel::Error, "request.internal_error",
                 std::string("internal error in a friend read: ") + error.what(), {{"reason", error.what()}});
        part = ReplyPart{{}, true, true};
      }
      deliver(std::move(part));
    });
  }

 private:
  Store& store_;
  Service::Executor run_;
  std::string owner_;
  std::int64_t after_ = -1;  // the list position of the last friend read
  std::int64_t levelsLeft_;
  std::unordered_set<std::string> sent_;
  bool done_ = false;
};

// A JSON reply of views of `text`.
HttpReply SharedReply(const std::shared_ptr<const ReplyText>& text) {
  auto reply = JsonReply(std::string());
  reply.body = ReplyText::Sharing(text);
  return reply;
}

}  // namespace

void Service::WritePlayer(Call& call, unsigned parts) {
  auto write = ParsePlayerRecord(call.body, parts);
  CheckPlayer(write.fbId, call.caller);
  if (write.friends) std::erase(*write.friends, write.fbId);
  if (MergedHereChangesNothing(write)) {
    auto reply = WriteReply(WriteResult{WriteOutcome::Unchanged, 200, {}});
    reply.caller = call.caller.value_or("");
    return call.respond(std::move(reply));
  }
  std::vector<WriteOp> ops;
  ops.emplace_back(std::move(write));
  Submit(std::move(call), std::move(ops), [](std::vector<WriteResult>& results) { return WriteReply(results.at(0)); });
}

// Where the store holds the player's row as last committed, the levels are merged here against
// it, so the single writer only checks that the row is still that one. A write that changes
// nothing in a row whose commit is on the disk is answered at once, as the writer would answer
// it. A damaged row leaves everything to the writer.
bool Service::MergedHereChangesNothing(PlayerWrite& write) {
  if (!write.scores && !write.stars) return false;
  try {
    const auto snapshot = store_.PlayerForMerge(write.fbId);
    if (!snapshot) return false;
    return PrepareWrite(write, snapshot->row) && snapshot->durable;
  } catch (const std::exception&) {
    write.preparedScores.reset();
    write.preparedStars.reset();
    return false;
  }
}

void Service::WriteLog(Call& call) {
  if (call.body.empty()) BadRequest("the log text is empty");
  if (call.body.find('\0') != std::string::npos) BadRequest("the log text holds a NUL character");
  if (!logQuota_.Fits(call.body.size())) throw RequestError(413, "the log text is too large");
  // Without identity checks the quota is the client address's.
  const std::string holder = call.caller ? "player " + *call.caller : "address " + call.remote;
  if (const int wait = logQuota_.Take(holder, call.body.size())) {
    auto reply = TextReply(429, "too many log texts; try again later");
    reply.retryAfterSeconds = wait;
    reply.caller = call.caller.value_or("");
    return call.respond(std::move(reply));
  }
  std::vector<WriteOp> ops;
  ops.emplace_back(LogWrite{call.caller.value_or(""), std::move(call.body)});
  Submit(std::move(call), std::move(ops), [](std::vector<WriteResult>& results) { return WriteReply(results.at(0)); });
}

void Service::ReadPlayer(Call& call) {
  std::string fbId = ParsePlayerIdBody(call.body);
  CheckPlayer(fbId, call.caller);
  if (call.endpoint == Endpoint::GetPlayerAll || call.endpoint == Endpoint::GetLeaderboard)
    return ReadWithFriends(std::move(call), std::move(fbId));
  Read(std::move(call), [this, fbId = std::move(fbId)](const Call& c) {
    auto own = store_.Player(fbId);
    if (!own) return NoRecordReply();
    switch (c.endpoint) {
      case Endpoint::GetPlayerFriends:
        return JsonReply(PlayerFriendsJson(*own, FriendIdsOf(store_, fbId)));
      case Endpoint::GetPlayerScore:
        return JsonReply(PlayerScoreJson(*own));
      case Endpoint::GetPlayerGameData:
        return JsonReply(PlayerGameDataJson(*own));
      default:
        return JsonReply(PlayerDataJson(*own));
    }
  });
}

// The full-record read and the leaderboard: the caller's element, then the confirmed friends'
// elements, all on the friend-read threads. A reply that outgrows one part is sent in parts. A
// reply kept whole (KeptReplies) is sent again at once, from this thread.
void Service::ReadWithFriends(Call call, std::string fbId) {
  const auto kind =
      call.endpoint == Endpoint::GetPlayerAll ? KeptReplies::Kind::FullRecord : KeptReplies::Kind::Leaderboard;
  if (auto kept = kept_ ? kept_->Find(kind, fbId) : nullptr) {
    auto reply = SharedReply(kept);
    reply.caller = call.caller.value_or("");
    return call.respond(std::move(reply));
  }
  friendReads_([this, kind, call = std::move(call), fbId = std::move(fbId)]() mutable {
    auto reply = Guarded([&] { return AssembleFriendRead(kind, fbId); });
    reply.caller = call.caller.value_or("");
    call.respond(std::move(reply));
  });
}

// Reads and assembles a friend read's reply; keeps it when it is whole and replies are kept.
HttpReply Service::AssembleFriendRead(KeptReplies::Kind kind, const std::string& fbId) {
  const auto generation = kept_ ? kept_->Generation() : 0;
  auto own = store_.Player(fbId);
  if (!own) return NoRecordReply();
  ReplyText body("[");
  std::vector<std::string> list;  // the caller's own list, for the full record and for a kept reply
  if (kept_ || kind == KeptReplies::Kind::FullRecord) list = store_.FriendIds(fbId);
  if (kind == KeptReplies::Kind::FullRecord) {
    auto shown = list;
    std::erase(shown, fbId);
    body.owned() += FullRecordElement(*own, shown);
  } else {
    AppendScoreElement(body.owned(), own->fbId, own->name, own->scores);
  }
  auto read = std::make_shared<FriendRead>(store_, friendReads_, fbId, limits_.friendLevels);
  const bool whole = read->Fill(body);
  if (!whole || !kept_) {
    auto reply = JsonReply(std::string());
    reply.body = std::move(body);
    if (!whole) reply.stream = std::move(read);
    return reply;
  }
  auto kept = std::make_shared<const ReplyText>(std::move(body));
  kept_->Keep(kind, fbId, std::move(list), kept, generation);
  return SharedReply(kept);
}

}  // namespace nectar::gameserver
