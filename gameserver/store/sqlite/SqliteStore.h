#pragma once
// The embedded store: one SQLite file in WAL mode, the log synced before a write counts as done.
// One writer connection (the write batcher's), a pool of reader connections that run beside it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gameserver/store/sqlite/CommittedRows.h"
#include "gameserver/store/sqlite/FriendCards.h"
#include "gameserver/store/sqlite/SqliteConnection.h"
#include "gameserver/store/sqlite/SqliteLogFile.h"
#include "gameserver/store/Store.h"

namespace nectar::gameserver {

class SqliteStore final : public Store {
 public:
  static constexpr std::size_t kDefaultFriendCardBytes = 256 << 20;
  static constexpr std::size_t kDefaultCommittedRowBytes = 64 << 20;

  // Opens or creates the file and brings its schema up to date; throws on failure, or when the
  // file holds a schema newer than this server knows.
  // `friendCardBytes` bounds the memory of the friend cards (FriendCards.h); 0 reads every
  // friend from the file. `committedRowBytes` bounds the rows the writer keeps (CommittedRows.h).
  explicit SqliteStore(std::string path, std::size_t friendCardBytes = kDefaultFriendCardBytes,
                       std::size_t committedRowBytes = kDefaultCommittedRowBytes);
  ~SqliteStore() override;

  void Write(const std::function<void(WriteTransaction&)>& work) override;
  bool WriteDeferringSync(const std::function<void(WriteTransaction&)>& work) override;
  // Syncs the log (any thread, beside the writer).
  void SyncCommits() override;
  std::optional<PlayerRow> Player(std::string_view fbId) override;
  std::optional<PlayerSnapshot> PlayerForMerge(std::string_view fbId) override;
  std::vector<FriendEntry> Friends(std::string_view fbId) override;
  // From the friend cards when they are kept.
  std::vector<std::string> FriendIds(std::string_view fbId) override;
  std::vector<ConfirmedFriend> ConfirmedFriends(std::string_view owner, std::int64_t after, std::size_t limit) override;
  // Hands out the texts as SQLite holds them, or the friend cards' own texts with their cards as
  // holders, without copies.
  std::size_t VisitConfirmedFriends(std::string_view owner, std::int64_t after, std::size_t limit,
                                    const std::function<bool(const ConfirmedFriendView&)>& visit) override;
  std::vector<AppRequestRow> AppRequests(const std::vector<std::string>& reqIds) override;
  std::vector<LogRow> RecentLogs(std::size_t limit) override;
  void Ping() override;
  void ProbeWrite(std::int64_t now) override;
  bool WatchTouchedPlayers(std::function<void(const std::vector<std::string>&)> listener) override;
  std::string_view kind() const override { return "sqlite"; }
  int maxWriters() const override { return 1; }
  // The reader connections (the writer's own is not pooled); readers never wait, a new one opens.
  StorePoolStats PoolStats() override;

 private:
  class Reader;
  Reader Borrow();
  std::size_t VisitWithCards(std::string_view owner, std::int64_t after, std::size_t limit,
                             const std::function<bool(const ConfirmedFriendView&)>& visit);
  // The player's card, read from the file (on `reader`, borrowed then) when not kept.
  std::shared_ptr<const FriendCard> CardOf(std::string_view fbId, std::uint64_t generation,
                                           std::optional<Reader>& reader);
  std::shared_ptr<const FriendCard> ReadAndKeep(std::string_view fbId, std::uint64_t generation,
                                                std::optional<Reader>& reader);
  static std::shared_ptr<const FriendCard> ReadCard(SqliteConnection& db, std::string_view fbId);
  void Migrate();
  void KeepRows(std::vector<std::shared_ptr<const PlayerRow>>& rows) noexcept;

  std::string path_;
  std::mutex writeMutex_;
  std::unique_ptr<SqliteConnection> writer_;
  std::unique_ptr<SqliteLogFile> log_;
  std::atomic<std::uint64_t> commits_{0};         // commits that changed rows
  std::atomic<std::uint64_t> commitsStarted_{0};  // those and the one being made, if any
  std::atomic<std::uint64_t> synced_{0};          // of those, the ones a finished sync covers
  std::mutex readersMutex_;
  std::vector<std::unique_ptr<SqliteConnection>> idleReaders_;
  std::size_t openReaders_ = 0;
  std::unique_ptr<FriendCards> cards_;  // null: none kept
  std::function<void(const std::vector<std::string>&)> touchedListener_;
  CommittedRows rows_;
};

}  // namespace nectar::gameserver
