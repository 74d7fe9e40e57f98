#include "support/ServerProcess.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/ServerTestClient.h"

extern char** environ;

namespace nectar::test {
namespace {

std::string ServerBinary() {
  if (const char* path = std::getenv("NECTAR_SERVER_BINARY")) return path;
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
  for (auto& a : argv) argvPointers.push_back(a.data());
  for (auto& e : envp) envPointers.push_back(e.data());
  argvPointers.push_back(nullptr);
  envPointers.push_back(nullptr);
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

ServerProcess::ServerProcess(int port, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env)
    : port_(port) {
  std::vector<std::string> argv = {ServerBinary(), "--host", "127.0.0.1", "--port", std::to_string(port),
                                   "--access-log", "off"};
  argv.insert(argv.end(), args.begin(), args.end());
  SpawnArguments spawn(std::move(argv), env, false);
  if (posix_spawn(&pid_, spawn.argv[0].c_str(), nullptr, nullptr, spawn.argvPointers.data(),
                  spawn.envPointers.data()) != 0)
    throw std::runtime_error("cannot start " + spawn.argv[0]);

  ServerTestClient client("http://127.0.0.1:" + std::to_string(port));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (client.Send("GET", "/health", "").status == 200) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("nectar-server ended at start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  Wait();
  throw std::runtime_error("nectar-server did not come up");
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
}

void ServerProcess::Signal(int signal) const { ::kill(pid_, signal); }

int ServerProcess::Wait() {
  int status = 0;
  if (pid_ > 0) waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

std::string ServerProcess::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/plumswirlv1"; }

}  // namespace nectar::test
