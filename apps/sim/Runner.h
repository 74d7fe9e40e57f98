#pragma once
// Runs a scenario: the game server (embedded, or an external one), the simulated Facebook, one
// device per entry, then the steps in order on simulated time; writes the transcript and the
// output folder.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "Transcript.h"

namespace nectar::sim {

// The exit codes of `nectar-sim run`.
enum ExitCode : int {
  kPassed = 0,       // every expectation held
  kFailed = 1,       // an expectation failed, or a step could not be carried out
  kBadScenario = 2,  // the scenario (or the command line) is wrong
  kCannotRun = 3,    // the server, its database or the output folder could not be used
};

struct RunOptions {
  std::filesystem::path scenario;
  std::optional<std::string> server;         // an external server's base address; none: embedded
  std::optional<std::string> database;       // the external server's database, for seeding and reading records
  std::optional<std::filesystem::path> out;  // none: a new temporary folder
  std::uint64_t seed = 0;
  Verbosity verbosity = Verbosity::Normal;
  bool report = false;  // also write report.html to the output folder
  bool colours = false;
  bool status = false;  // the "step n of N" line on `err`
};

int RunScenario(const RunOptions& options, std::FILE* out, std::FILE* err);

// An exclusive hold on a run's output folder (flock on the folder), kept for the whole run and let
// go when destroyed.
class OutputFolderLock {
 public:
  OutputFolderLock() = default;
  ~OutputFolderLock();
  OutputFolderLock(const OutputFolderLock&) = delete;
  OutputFolderLock& operator=(const OutputFolderLock&) = delete;
  // Takes `folder`; false when another run holds it (or it cannot be opened), with why in `error`.
  bool Take(const std::filesystem::path& folder, std::string& error);

 private:
  int fd_ = -1;
};

// Readies the output folder: `requested` (created, or cleared when nectar-sim wrote it before) or
// a new temporary folder, named in `folder`. A requested folder is held in `lock` first, so a
// second run given the same folder stops instead of clearing or overwriting the files of the run
// still writing them. Returns why the folder cannot be used; empty when it can.
std::string PrepareOutputFolder(const std::optional<std::filesystem::path>& requested, std::filesystem::path& folder,
                                OutputFolderLock& lock);

// The secret the simulated Facebook signs with: NECTAR_TOKEN_SECRET, else the default.
std::string TokenSecret();

// Reads and checks scenarios without running them: 0 when all are good, 2 otherwise.
int CheckScenario(const std::filesystem::path& file, std::FILE* out, std::FILE* err);

}  // namespace nectar::sim
