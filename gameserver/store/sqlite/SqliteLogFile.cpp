#include "gameserver/store/sqlite/SqliteLogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace nectar::gameserver {

SqliteLogFile::SqliteLogFile(const std::string& path) : path_(path), fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error("cannot open the SQLite log " + path + ": " + std::strerror(errno));
}

SqliteLogFile::~SqliteLogFile() { ::close(fd_); }

void SqliteLogFile::Sync() {
  // fdatasync flushes the file's data and its size, whichever descriptor wrote them.
  if (::fdatasync(fd_) != 0)
    throw std::runtime_error("SQLite: cannot sync the log " + path_ + ": " + std::strerror(errno));
}

}  // namespace nectar::gameserver
