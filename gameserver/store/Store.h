#pragma once
// The store interface both databases implement. Writes run as one durable transaction of
// primitive steps (WriteTransaction) whose rules live in WriteRules; reads are plain look-ups.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gameserver/store/Records.h"

namespace nectar::gameserver {

// The parts of a player's row an update changed, besides the profile (name, e-mail, counters and
// the time of the change), which every update writes. A store may leave the other parts alone.
enum PlayerChange : unsigned { kScoresChanged = 1, kStarsChanged = 2 };

struct PlayerUpdate {
  const PlayerRow* row;
  unsigned changed;  // PlayerChange bits
  // When set, holds `row` itself: a store that keeps the rows it wrote keeps this one instead of
  // a copy of it.
  std::shared_ptr<const PlayerRow> shared = nullptr;
};

// The primitive steps of one write transaction. Look-ups lock the rows they return against
// other writers until the commit, or return rows the store kept and fail the commit when one of
// them changed meanwhile (the store then runs the transaction again).
class WriteTransaction {
 public:
  virtual ~WriteTransaction() = default;
  // The existing rows among `fbIds` (sorted, unique).
  virtual std::vector<PlayerRow> LockPlayers(const std::vector<std::string>& fbIds) = 0;
  // The same rows, each held as the store keeps it where it keeps one (not copied), so a merge
  // prepared against a kept row is known to be against this one by its address. By default
  // LockPlayers' rows, each in a holder of its own.
  virtual std::vector<std::shared_ptr<const PlayerRow>> LockSharedPlayers(const std::vector<std::string>& fbIds) {
    std::vector<std::shared_ptr<const PlayerRow>> shared;
    for (auto& row : LockPlayers(fbIds)) shared.push_back(std::make_shared<const PlayerRow>(std::move(row)));
    return shared;
  }
  // Each owner's stored friends list, in list order; owners without one are left out.
  virtual std::vector<std::pair<std::string, std::vector<std::string>>> LoadFriends(
      const std::vector<std::string>& owners) = 0;
  virtual std::vector<AppRequestRow> LockAppRequests(const std::vector<std::string>& reqIds) = 0;

  virtual void InsertPlayers(const std::vector<const PlayerRow*>& rows) = 0;
  virtual void UpdatePlayers(const std::vector<PlayerUpdate>& updates) = 0;
  virtual void ReplaceFriends(const std::vector<std::pair<std::string, const std::vector<std::string>*>>& lists) = 0;
  virtual void InsertAppRequests(const std::vector<const AppRequestRow*>& rows) = 0;
  // Writes the rows, each read in the same transaction: an update changes only a request's
  // answerer, payload, flag and time of change.
  virtual void UpdateAppRequests(const std::vector<const AppRequestRow*>& rows) = 0;
  virtual void InsertLogs(const std::vector<LogRow>& rows) = 0;
};

// How a store's pool of connections is used, for the metrics.
struct StorePoolStats {
  std::size_t inUse = 0;    // borrowed at this moment
  std::size_t open = 0;     // open, borrowed or idle
  std::size_t limit = 0;    // the most that may be open; 0: no limit
  std::uint64_t waits = 0;  // borrowers that had to wait for one, since the start
};

// A player's row as last committed, for a merge made ahead of the writer.
struct PlayerSnapshot {
  std::shared_ptr<const PlayerRow> row;  // never null
  bool durable = false;                  // the commit it comes from, and every one before, is on the disk
};

class Store {
 public:
  virtual ~Store() = default;

  // Runs `work` in one transaction and commits it durably: when Write returns, the changes
  // survive a crash. `work` may run more than once (a transient conflict is retried), so it must
  // start from scratch each time. Throws when the transaction could not be committed.
  virtual void Write(const std::function<void(WriteTransaction&)>& work) = 0;
  // Like Write, but the commit may still be on its way to the disk when this returns: true then,
  // and SyncCommits makes it durable. Lets the next transaction run while the disk syncs this one.
  virtual bool WriteDeferringSync(const std::function<void(WriteTransaction&)>& work) {
    Write(work);
    return false;
  }
  // Returns when every commit WriteDeferringSync returned before the call survives a crash; throws
  // when the disk cannot say so.
  virtual void SyncCommits() {}

  virtual std::optional<PlayerRow> Player(std::string_view fbId) = 0;
  // The player's row as last committed, for a merge made on the calling thread ahead of the
  // writer, when the store holds it in memory (SQLite's writer keeps the rows it committed);
  // nullopt otherwise, and the writer merges alone.
  virtual std::optional<PlayerSnapshot> PlayerForMerge(std::string_view) { return std::nullopt; }
  // The player's friends list as last sent, in order, with each friend's record where it exists.
  virtual std::vector<FriendEntry> Friends(std::string_view fbId) = 0;
  // The player's friends list as last sent, ids only, in order.
  virtual std::vector<std::string> FriendIds(std::string_view fbId) = 0;
  // One page of `owner`'s confirmed friends, for the reads that show friends' records: the
  // entries of the owner's list after list position `after`, in list order, at most `limit`,
  // each a friend who has a record and whose own stored list names `owner` too.
  virtual std::vector<ConfirmedFriend> ConfirmedFriends(std::string_view owner, std::int64_t after,
                                                        std::size_t limit) = 0;
  // The same page, handed to `visit` entry by entry until it returns false; returns the entries
  // visited. The texts of a visited entry last only until `visit` returns, so a store can hand
  // out its own memory instead of copies; this one copies the page first.
  virtual std::size_t VisitConfirmedFriends(std::string_view owner, std::int64_t after, std::size_t limit,
                                            const std::function<bool(const ConfirmedFriendView&)>& visit) {
    std::size_t visited = 0;
    for (const auto& f : ConfirmedFriends(owner, after, limit)) {
      ++visited;
      if (!visit(ConfirmedFriendView{f.position, f.fbId, f.name, f.scores, {}, nullptr})) break;
    }
    return visited;
  }
  // The existing requests among `reqIds`.
  virtual std::vector<AppRequestRow> AppRequests(const std::vector<std::string>& reqIds) = 0;
  // The newest log texts first.
  virtual std::vector<LogRow> RecentLogs(std::size_t limit) = 0;

  // A store whose single writer sees every write calls `listener` with the players each
  // transaction touched (their records or lists), when it ends, committed or not, before its
  // write returns; returns false, and never calls it, when writes may come from elsewhere (other
  // instances). Set before the first write.
  virtual bool WatchTouchedPlayers(std::function<void(const std::vector<std::string>&)> listener) {
    static_cast<void>(listener);
    return false;
  }

  // Throws when the database cannot be reached.
  virtual void Ping() = 0;
  // Commits one small durable write (a row of its own); throws when the store cannot write.
  virtual void ProbeWrite(std::int64_t now) = 0;
  // "sqlite" or "postgres".
  virtual std::string_view kind() const = 0;
  // How many writers may run at once: 1 for SQLite.
  virtual int maxWriters() const = 0;
  // The pool of connections that reads (and, on PostgreSQL, writes) borrow.
  virtual StorePoolStats PoolStats() = 0;
};

}  // namespace nectar::gameserver
