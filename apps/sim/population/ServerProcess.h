#pragma once
// A nectar-server process the population starts itself, so that a fault run can kill it with
// SIGKILL mid-run and start it again on the same port and database.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace nectar::sim::population {

class ServerProcess {
 public:
  // `program` is nectar-server; its standard error goes to `logFile`. The token secret reaches
  // it through the environment (NECTAR_TOKEN_SECRET), never the command line.
  ServerProcess(std::filesystem::path program, std::string database, std::string tokenSecret,
                std::filesystem::path logFile);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the server (on a free port the first time, on the same port after) and waits until
  // its /health answers. Throws std::runtime_error when it does not come up.
  void Start();
  // SIGKILL, and waits for the process to be gone.
  void Kill();
  // SIGTERM and wait (the end of the run).
  void Stop();

  std::string url() const;  // the base address, "http://127.0.0.1:PORT/plumswirlv1"
  int restarts() const { return starts_ - 1; }

 private:
  unsigned short ReadPort() const;
  void WaitHealthy() const;

  std::filesystem::path program_;
  std::string database_;
  std::string tokenSecret_;
  std::filesystem::path logFile_;
  pid_t pid_ = -1;
  unsigned short port_ = 0;
  int starts_ = 0;
};

}  // namespace nectar::sim::population
