#pragma once
// The store for deployments that outgrow one machine: PostgreSQL (or a PostgreSQL-compatible
// distributed SQL database) shared by any number of stateless server instances. A bounded pool
// of connections serves readers and writers; each write batch is a handful of set-based
// statements, whatever its size.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gameserver/store/postgres/KnownRows.h"
#include "gameserver/store/postgres/PostgresConnection.h"
#include "gameserver/store/Store.h"

namespace nectar::gameserver {

class PostgresStore final : public Store {
 public:
  static constexpr std::size_t kDefaultKnownRowBytes = 64 << 20;

  // Connects and brings the schema up to date (under an advisory lock, so instances starting
  // together migrate once); throws on failure or when the schema is newer than this server's.
  // `knownRowBytes` bounds the players' rows the writers keep to merge against (KnownRows.h).
  PostgresStore(std::string url, int maxConnections, int writers, std::size_t knownRowBytes = kDefaultKnownRowBytes);
  ~PostgresStore() override;

  void Write(const std::function<void(WriteTransaction&)>& work) override;
  std::optional<PlayerRow> Player(std::string_view fbId) override;
  std::vector<FriendEntry> Friends(std::string_view fbId) override;
  std::vector<std::string> FriendIds(std::string_view fbId) override;
  std::vector<ConfirmedFriend> ConfirmedFriends(std::string_view owner, std::int64_t after, std::size_t limit) override;
  std::vector<AppRequestRow> AppRequests(const std::vector<std::string>& reqIds) override;
  std::vector<LogRow> RecentLogs(std::size_t limit) override;
  void Ping() override;
  void ProbeWrite(std::int64_t now) override;
  std::string_view kind() const override { return "postgres"; }
  int maxWriters() const override { return writers_; }
  StorePoolStats PoolStats() override;

 private:
  class Lease;
  Lease Borrow();
  std::unique_ptr<PostgresConnection> Connect();
  void Migrate();

  std::string url_;
  int maxConnections_;
  int writers_;
  std::mutex mutex_;
  std::condition_variable returned_;
  int open_ = 0;
  std::uint64_t waits_ = 0;
  std::vector<std::unique_ptr<PostgresConnection>> idle_;
  KnownRows known_;
};

}  // namespace nectar::gameserver
