// nectar-load: seeds a store and drives a running nectar-server on loopback with one scenario.
//
//   nectar-load seed --database sqlite:/tmp/load.db
//   nectar-load run --scenario push --port 3333 --connections 64 --duration-ms 10000
//
// The token secret comes from NECTAR_TOKEN_SECRET, as for the server.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

#include "gameserver/StoreUrl.h"
#include "load/LoadClient.h"
#include "load/Scenarios.h"

namespace {

std::map<std::string, std::string> Flags(int argc, char** argv) {
  std::map<std::string, std::string> flags;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (!name.starts_with("--")) throw std::invalid_argument("unexpected argument " + name);
    flags[name.substr(2)] = argv[i + 1];
  }
  return flags;
}

std::string Flag(const std::map<std::string, std::string>& flags, const std::string& name, const std::string& fallback) {
  auto it = flags.find(name);
  return it == flags.end() ? fallback : it->second;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace nectar;
  try {
    if (argc < 2) throw std::invalid_argument("usage: nectar-load seed|run [--flag value]...");
    const std::string command = argv[1];
    const auto flags = Flags(argc, argv);
    load::SeedOptions seeded;
    seeded.connections = std::stoi(Flag(flags, "connections", "64"));
    seeded.requestsPerConnection = std::stoi(Flag(flags, "requests-per-connection", "40000"));
    if (command == "seed") {
      auto store = server::OpenStore(Flag(flags, "database", "sqlite:load.db"));
      load::Seed(*store, seeded);
      std::printf("seeded %s\n", server::RedactUrl(Flag(flags, "database", "sqlite:load.db")).c_str());
      return 0;
    }
    if (command != "run") throw std::invalid_argument("unknown command " + command);
    const char* secret = std::getenv("NECTAR_TOKEN_SECRET");
    if (!secret) throw std::invalid_argument("set NECTAR_TOKEN_SECRET");
    const auto scenarioName = Flag(flags, "scenario", "push");
    const auto scenario = load::MakeScenario(scenarioName, Flag(flags, "prefix", "/plumswirlv1"), secret, seeded);
    load::LoadOptions options;
    options.port = static_cast<unsigned short>(std::stoi(Flag(flags, "port", "3333")));
    options.connections = seeded.connections;
    options.threads = std::stoi(Flag(flags, "threads", "4"));
    options.warmUp = std::chrono::milliseconds(std::stoi(Flag(flags, "warmup-ms", "1000")));
    options.duration = std::chrono::milliseconds(std::stoi(Flag(flags, "duration-ms", "10000")));
    const auto result = load::RunLoad(options, scenario.make, scenario.check);
    std::printf("%-7s %4d conns  %9.0f req/s  p50 %6.2f ms  p90 %6.2f ms  p99 %6.2f ms  max %7.2f ms  errors %llu\n",
                scenarioName.c_str(), options.connections, result.rate(), result.p50Ms, result.p90Ms, result.p99Ms,
                result.maxMs, static_cast<unsigned long long>(result.errors));
    return result.errors == 0 ? 0 : 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "nectar-load: %s\n", error.what());
    return 1;
  }
}
