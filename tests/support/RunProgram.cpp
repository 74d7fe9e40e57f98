/*
 * Spawns a child with both output streams sent to one file, polls until it ends or the limit
 * passes, then reads the file back into the outcome. SpawnArguments owns the strings that the
 * spawn call points into, so it has to live until that call returns. FindOnPath stands apart: it
 * walks the PATH folders in order and gives the first match.
 */
#include "support/RunProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/ServerProcess.h"

namespace nectar::test {

Outcome RunProgram(const std::filesystem::path& binary, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::filesystem::path& outputFile,
                   std::chrono::seconds limit) {
  std::vector<std::string> argv = {binary.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // `true` leaves out this process's NECTAR_ variables, so the child gets only the ones passed in
  // `env`.
  SpawnArguments spawn(std::move(argv), env, true);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Has to follow the open above: descriptor 2 becomes a copy of 1, and the two share one file
  // offset, so neither stream overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, spawn.argv[0].c_str(), &actions, nullptr, spawn.argvPointers.data(), spawn.envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + spawn.argv[0]);

  Outcome outcome;
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      // Reaps the killed child, which would otherwise stay behind as a zombie.
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After a timeout, or when a signal ended the child, the code keeps its default of -1.
  if (status != -1 && WIFEXITED(status)) outcome.code = WEXITSTATUS(status);
  std::ifstream file(outputFile);
  std::stringstream text;
  text << file.rdbuf();
  outcome.output = text.str();
  return outcome;
}

std::filesystem::path FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const auto folder = rest.substr(0, colon);
    // "/a:/b" gives "/a", then "/b"; with no colon left, the rest becomes empty and ends the loop.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (folder.empty()) continue;
    const auto candidate = std::filesystem::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace nectar::test
