#pragma once
// `nectar-sim crowd`: a population of players, each on a full device running the real game
// client, on a generated Facebook graph, against the embedded game server or an external one.
// A behaviour model drives every player from the run's seed on simulated time; at the end the
// invariants are checked against the devices and the server's store, and the report is printed
// and written as report.json.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "population/Faults.h"

namespace nectar::sim::population {

struct PopulationOptions {
  std::size_t players = 200;
  double simulatedSeconds = 180;
  std::uint64_t seed = 1;
  double notPlayingShare = 0.15;
  std::size_t levels = 10;
  std::optional<std::string> server;                   // an external server's base address
  std::optional<std::string> database;                 // its database, for the records the checks read
  std::optional<std::filesystem::path> serverProgram;  // nectar-server, started by the run over `database`
  std::optional<std::filesystem::path> out;
  FaultOptions faults;
  bool status = false;  // a progress line on `err`
};

// 0 when every invariant held, 1 when one failed, 3 when the server, its database or the output
// folder could not be used (the codes of `nectar-sim run`).
int RunPopulation(const PopulationOptions& options, std::FILE* out, std::FILE* err);

}  // namespace nectar::sim::population
