#pragma once
// The nectar-server executable run as a child process, for the tests that kill or stop it.
#include <sys/resource.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace nectar::test {

// A loopback port that was free a moment ago.
int FreePort();

// A program's arguments and environment in the form posix_spawn takes: the texts, and arrays of
// pointers into them ending in a null pointer. The environment is this process's, without the
// NECTAR_ variables when `dropNectar`, plus `extra`.
struct SpawnArguments {
  SpawnArguments(std::vector<std::string> args, const std::map<std::string, std::string>& extra, bool dropNectar);
  SpawnArguments(const SpawnArguments&) = delete;
  SpawnArguments& operator=(const SpawnArguments&) = delete;

  std::vector<std::string> argv, envp;
  std::vector<char*> argvPointers, envPointers;
};

class ServerProcess {
 public:
  // Starts nectar-server (NECTAR_SERVER_BINARY, else the build's gameserver/nectar-server) on
  // 127.0.0.1:`port` with `args` and the extra environment, and waits until /health answers.
  // Throws when it does not come up within a few seconds. With `captureStderr` its standard error
  // goes to a pipe that Stderr() reads (a pipe: a file-size limit set on the process spares it).
  ServerProcess(int port, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                bool captureStderr = false);
  // Kills the process if it still runs.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  void Signal(int signal) const;
  // Sets the running process's soft limit of `resource` (RLIMIT_NOFILE, RLIMIT_FSIZE);
  // RLIM_INFINITY restores it to the hard limit. Throws when it cannot.
  void SetSoftLimit(int resource, rlim_t soft) const;
  // What the process wrote to standard error so far (with captureStderr).
  std::string Stderr();
  // Waits for the process to end; its exit status as waitpid gives it.
  int Wait();
  std::string url() const;  // "http://127.0.0.1:<port>/plumswirlv1"
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int port_;
  int stderr_ = -1;  // the pipe's reading end
  std::string errors_;
};

}  // namespace nectar::test
