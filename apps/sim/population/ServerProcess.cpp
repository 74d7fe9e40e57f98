/*
 * Runs the server as a child process and follows it through its pid, its log file and its /health
 * reply. The first Start passes port 0 and learns the real port from the log; later ones reuse it,
 * so url() stays the same across restarts. Kill and Stop both clear `pid_`, which lets Start
 * launch again.
 */
#include "population/ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/engine/Http.h"

namespace nectar::sim::population {

namespace {

using namespace std::chrono_literals;

// One probe on a transport of its own, polled by hand until the request ends; a network or HTTP
// error counts as not healthy.
bool Healthy(const std::string& origin) {
  auto transport = engine::MakeCurlTransport({2, {}});
  auto request = std::make_shared<engine::WebRequest>();
  request->url = origin + "/health";
  transport->Send(request);
  while (!request->isDone && transport->inFlight() > 0) {
    transport->Poll();
    if (!request->isDone) std::this_thread::sleep_for(1ms);
  }
  return request->isDone && !request->isNetworkError && !request->isHttpError;
}

}  // namespace

ServerProcess::ServerProcess(std::filesystem::path program, std::string database, std::string tokenSecret,
                             std::filesystem::path logFile)
    : program_(std::move(program)),
      database_(std::move(database)),
      tokenSecret_(std::move(tokenSecret)),
      logFile_(std::move(logFile)) {}

ServerProcess::~ServerProcess() { Stop(); }

void ServerProcess::Start() {
  if (pid_ > 0) return;
  const std::string port = std::to_string(port_);
  std::vector<std::string> args = {
      program_.string(), "--host",       "127.0.0.1", "--port",           port, "--database",
      database_,         "--access-log", "off",       "--log-per-minute", "0"};
  // These pointers lead into the strings of `args`, which must stay unchanged until the fork;
  // execv needs the closing null.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string secret = "NECTAR_TOKEN_SECRET=" + tokenSecret_;
  // Appending keeps the output of earlier starts. Close-on-exec drops this descriptor in the
  // server, while its dup2 copies stay open.
  const int log = ::open(logFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) throw std::runtime_error("cannot write " + logFile_.string());
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(log);
    throw std::runtime_error("cannot start " + program_.string());
  }
  if (pid == 0) {
    ::dup2(log, STDERR_FILENO);
    ::dup2(log, STDOUT_FILENO);
    ::setenv("NECTAR_TOKEN_SECRET", tokenSecret_.c_str(), 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(log);
  // Set before the waits, so that Stop can still end a server that runs but never becomes healthy.
  pid_ = pid;
  ++starts_;
  if (port_ == 0) port_ = ReadPort();
  WaitHealthy();
}

// The port the first start picked, from its "listening on 127.0.0.1:PORT" line.
unsigned short ServerProcess::ReadPort() const {
  const std::regex listening(R"(listening on 127\.0\.0\.1:([0-9]+))");
  // Rereads the log from its beginning up to 200 times, 50 ms apart, so about 10 seconds.
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::ifstream in(logFile_);
    for (std::string line; std::getline(in, line);)
      if (std::smatch match; std::regex_search(line, match, listening))
        return static_cast<unsigned short>(std::stoi(match[1]));
    // With WNOHANG this is 0 while the child runs and its pid once it has exited, which ends the
    // wait early.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("nectar-server did not start; see " + logFile_.string());
}

void ServerProcess::WaitHealthy() const {
  const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
  // The pauses alone add up to 15 seconds; the probes' own time comes on top.
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (Healthy(origin)) return;
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("nectar-server did not answer /health; see " + logFile_.string());
}

void ServerProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// The wait has no time limit, so this blocks until the server has exited.
void ServerProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string ServerProcess::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/plumswirlv1"; }

}  // namespace nectar::sim::population
