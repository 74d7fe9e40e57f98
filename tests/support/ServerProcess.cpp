/*
 * Runs the server as a child and holds its process id and error pipe until destruction. The
 * constructor returns only after /health has answered 200, and throws otherwise, so a constructed
 * object has had a working server. SpawnArguments prepares the arrays that posix_spawn reads.
 * Wait() sets pid_ to -1, which tells the destructor that there is nothing left to kill.
 */
#include "support/ServerProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/LoopbackPort.h"
#include "support/ServerTestClient.h"

extern char** environ;

namespace nectar::test {
namespace {

std::string ServerBinary() {
  if (const char* path = std::getenv("NECTAR_SERVER_BINARY")) return path;
  // A test program at build/tests/x leads to build/gameserver/nectar-server, whatever the working
  // directory is.
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "gameserver" / "nectar-server")
      .string();
}

}  // namespace

SpawnArguments::SpawnArguments(std::vector<std::string> args, const std::map<std::string, std::string>& extra,
                               bool dropNectar)
    : argv(std::move(args)) {
  for (char** e = environ; *e; ++e)
    if (!dropNectar || !std::string_view(*e).starts_with("NECTAR_")) envp.emplace_back(*e);
  for (const auto& [name, value] : extra) envp.push_back(name + "=" + value);
  // Pointers are taken only once both lists of texts are complete: a later push_back could move
  // the strings and leave the pointers dangling. Copying is deleted for the same reason.
  for (auto& a : argv) argvPointers.push_back(a.data());
  for (auto& e : envp) envPointers.push_back(e.data());
  argvPointers.push_back(nullptr);
  envPointers.push_back(nullptr);
}

// The probing socket is closed before the port is returned, so the port is not reserved and
// another process may take it before the caller binds it.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  try {
    const int port = BindLoopback(fd);
    ::close(fd);
    return port;
  } catch (...) {
    if (fd >= 0) ::close(fd);
    throw;
  }
}

ServerProcess::ServerProcess(int port, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env, bool captureStderr)
    : port_(port) {
  std::vector<std::string> argv = {ServerBinary(),       "--host",       "127.0.0.1", "--port",
                                   std::to_string(port), "--access-log", "off"};
  argv.insert(argv.end(), args.begin(), args.end());
  SpawnArguments spawn(std::move(argv), env, false);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipe[2] = {-1, -1};
  if (captureStderr) {
    // Close-on-exec keeps both original ends out of the child. The copy that dup2 puts on
    // descriptor 2 does not inherit the flag, so it stays open there.
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
  }
  const int spawned =
      posix_spawn(&pid_, spawn.argv[0].c_str(), &actions, nullptr, spawn.argvPointers.data(), spawn.envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (captureStderr) {
    ::close(pipe[1]);
    // The parent's writing end is closed first, as the pipe would otherwise never report its end.
    // The reading end is made non-blocking so that Stderr() returns when the pipe is empty instead
    // of waiting for more.
    stderr_ = pipe[0];
    ::fcntl(stderr_, F_SETFL, O_NONBLOCK);
  }
  if (spawned != 0) throw std::runtime_error("cannot start " + spawn.argv[0]);

  ServerTestClient client("http://127.0.0.1:" + std::to_string(port));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (client.Send("GET", "/health", "").status == 200) return;
    int status = 0;
    // Notices a server that died early, for example over a bad argument, without waiting out the
    // ten seconds. The child is reaped here, so its id is forgotten.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // The destructor does not run when a constructor throws, so the pipe is closed by hand.
      if (stderr_ >= 0) ::close(stderr_);
      throw std::runtime_error("nectar-server ended at start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  Wait();
  if (stderr_ >= 0) ::close(stderr_);
  throw std::runtime_error("nectar-server did not come up");
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
  if (stderr_ >= 0) ::close(stderr_);
}

void ServerProcess::Signal(int signal) const { ::kill(pid_, signal); }

void ServerProcess::SetSoftLimit(int resource, rlim_t soft) const {
  rlimit limit{};
  if (::prlimit(pid_, static_cast<__rlimit_resource>(resource), nullptr, &limit) != 0)
    throw std::runtime_error("cannot read the server's limits");
  // A soft limit cannot exceed the hard one: with a hard limit of 4096, asking for 8192 or for
  // RLIM_INFINITY both give 4096. The hard limit is written back unchanged, so a later call can
  // raise the soft one again.
  limit.rlim_cur = soft == RLIM_INFINITY ? limit.rlim_max : std::min(soft, limit.rlim_max);
  if (::prlimit(pid_, static_cast<__rlimit_resource>(resource), &limit, nullptr) != 0)
    throw std::runtime_error("cannot set the server's limits");
}

std::string ServerProcess::Stderr() {
  char buffer[4096];
  ssize_t n = 0;
  // Ends at end of file (0) or when nothing is waiting (-1). The text gathers in errors_, so each
  // call returns everything since the start.
  while (stderr_ >= 0 && (n = ::read(stderr_, buffer, sizeof buffer)) > 0)
    errors_.append(buffer, static_cast<std::size_t>(n));
  return errors_;
}

// A second call does not wait and returns 0, because the first one has already reaped the child
// and cleared pid_.
int ServerProcess::Wait() {
  int status = 0;
  if (pid_ > 0) waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

std::string ServerProcess::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/plumswirlv1"; }

}  // namespace nectar::test
