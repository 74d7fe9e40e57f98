#pragma once
// Runs a program to its end as a child process, with its output captured in a file.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace nectar::test {

struct Outcome {
  int code = -1;       // the exit code; -1 when the program did not end by itself in time
  std::string output;  // standard output and standard error, interleaved
};

// Runs `binary` with `args` in an environment without the NECTAR_ variables of this process,
// plus `env`; its output goes to `outputFile`. A program still running after `limit` is killed.
// Throws when it cannot be started.
Outcome RunProgram(const std::filesystem::path& binary, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::filesystem::path& outputFile,
                   std::chrono::seconds limit = std::chrono::seconds(20));

// The program `name` found on PATH; empty when it is not there.
std::filesystem::path FindOnPath(const std::string& name);

}  // namespace nectar::test
