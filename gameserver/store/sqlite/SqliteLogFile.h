#pragma once
// A descriptor of its own on a database's write-ahead log, to sync the log on another thread
// than the writer's: the writer commits without waiting for the disk and starts its next
// transaction while this thread makes the commits before it durable.
#include <string>

namespace nectar::gameserver {

class SqliteLogFile {
 public:
  // Opens the log at `path` (it must exist: the writer's connection has opened it); throws
  // std::runtime_error on failure.
  explicit SqliteLogFile(const std::string& path);
  ~SqliteLogFile();
  SqliteLogFile(const SqliteLogFile&) = delete;
  SqliteLogFile& operator=(const SqliteLogFile&) = delete;

  // Returns when everything written to the log before the call is on the disk; throws
  // std::runtime_error when the system reports a failure.
  void Sync();

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace nectar::gameserver
