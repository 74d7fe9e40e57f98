// nectar-sim: runs scripted scenarios — several players on their own simulated devices, a shared
// simulated Facebook and the real game server — and prints what happened (docs/scenarios.md).
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Runner.h"
#include "population/PopulationRunner.h"
#include "TokenCommand.h"
#include "Version.h"

namespace {

using namespace nectar::sim;

constexpr const char* kUsage =
    "usage: nectar-sim run SCENARIO [--server URL [--database URL]] [--out DIR] [--seed N]\n"
    "                  [--quiet | --verbose] [--report] [--colour auto|always|never]\n"
    "       nectar-sim crowd [--players N] [--minutes M] [--seed N] [--levels N] [--not-playing SHARE]\n"
    "                  [--server URL --database URL | --server-program PATH --database URL]\n"
    "                  [--faults LIST] [--out DIR]\n"
    "       nectar-sim check SCENARIO...\n"
    "       nectar-sim token FBID\n"
    "\n"
    "run     runs the scenario and prints its transcript; exit 0 when every expectation holds,\n"
    "        1 when one fails, 2 when the scenario (or the command line) is wrong, 3 when the\n"
    "        server, its database or the output folder cannot be used\n"
    "  --server URL    an external nectar-server's base address (http://host:3333/plumswirlv1);\n"
    "                  without it an embedded server runs over SQLite in a temporary folder\n"
    "  --database URL  the external server's database (sqlite:PATH or postgres://...), through\n"
    "                  which the scenario's records are seeded and read\n"
    "  --out DIR       the output folder (default: a new temporary folder)\n"
    "  --seed N        the order of the requests one device makes in one frame (0: as made)\n"
    "  --quiet         only the steps, their notes and the failures\n"
    "  --verbose       also every line the games logged (always in DIR/DEVICE/log.jsonl)\n"
    "  --report        also write DIR/report.html: the story, each device's screens and counts,\n"
    "                  the server calls and records, in one page a browser opens from disk\n"
    "  --colour WHEN   colours in the transcript (auto: on a terminal)\n"
    "\n"
    "crowd   a population of players, each on a full device, on a generated Facebook graph, for\n"
    "        M simulated minutes (default 200 players, 3 minutes, seed 1, 10 levels); then checks\n"
    "        the invariants and prints the report (also report.json in the output folder);\n"
    "        exit 0 when every invariant holds, 1 when one fails, 3 when the server cannot be used\n"
    "  --server-program PATH  starts this nectar-server over --database itself (needed for\n"
    "                  server-kills)\n"
    "  --faults LIST   delay=SHARE,drop=SHARE,kill=SHARE,server-kills=N (docs/population.md)\n"
    "\n"
    "check   reads the scenarios without running them; exit 0 when all are good, 2 otherwise\n"
    "\n"
    "token   prints the access token the simulated Facebook gives player FBID (valid 60 days),\n"
    "        to call a nectar-server by hand:\n"
    "        curl -H \"Authorization: Bearer $(nectar-sim token 101)\" ...\n"
    "\n"
    "The simulated Facebook signs its tokens (run and token) with NECTAR_TOKEN_SECRET (default\n"
    "\"nectar-sim\"); an external server must verify with the same secret.\n";

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "nectar-sim: %s\n", problem);
  std::fputs(kUsage, stderr);
  return kBadScenario;
}

bool ColourTerminal(int fd) {
  const char* term = std::getenv("TERM");
  return ::isatty(fd) && std::getenv("NO_COLOR") == nullptr && !(term && std::strcmp(term, "dumb") == 0);
}

int Run(const std::vector<std::string_view>& args) {
  RunOptions options;
  std::optional<std::string> scenario;
  std::string colour = "auto";
  std::optional<Verbosity> verbosity;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string_view> inlineValue;
    if (arg.starts_with("--"))
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        inlineValue = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
      }
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return std::string(*inlineValue);
      if (i + 1 < args.size()) return std::string(args[++i]);
      return std::nullopt;
    };
    if (arg == "--server" || arg == "--database" || arg == "--out" || arg == "--seed" || arg == "--colour" ||
        arg == "--color") {
      auto v = value();
      if (!v || v->empty()) return Usage((std::string(arg) + " needs a value").c_str());
      if (arg == "--server") options.server = *v;
      if (arg == "--database") options.database = *v;
      if (arg == "--out") options.out = *v;
      if (arg == "--colour" || arg == "--color") colour = *v;
      if (arg == "--seed") {
        const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), options.seed);
        if (ec != std::errc() || end != v->data() + v->size())
          return Usage(("--seed takes a whole number from 0 to 2^64-1, got \"" + *v + "\"").c_str());
      }
    } else if ((arg == "--quiet" || arg == "--verbose") && !inlineValue) {
      const auto wanted = arg == "--quiet" ? Verbosity::Quiet : Verbosity::Verbose;
      if (verbosity && *verbosity != wanted) return Usage("--quiet and --verbose do not go together");
      verbosity = wanted;
    } else if (arg == "--report" && !inlineValue) {
      options.report = true;
    } else if (arg.starts_with("-") || scenario) {
      return Usage(("unexpected argument \"" + std::string(args[i]) + "\"").c_str());
    } else {
      scenario = std::string(arg);
    }
  }
  if (!scenario) return Usage("run needs a scenario file");
  if (options.database && !options.server) return Usage("--database goes with --server");
  if (colour != "auto" && colour != "always" && colour != "never") return Usage("--colour takes auto, always or never");
  if (options.server && !options.server->starts_with("http://") && !options.server->starts_with("https://"))
    return Usage("--server takes an http:// or https:// address");
  options.scenario = *scenario;
  options.verbosity = verbosity.value_or(Verbosity::Normal);
  options.colours = colour == "always" || (colour == "auto" && ColourTerminal(STDOUT_FILENO));
  options.status = ::isatty(STDERR_FILENO) != 0;
  return RunScenario(options, stdout, stderr);
}

template <typename T>
bool ParseNumber(const std::string& text, T& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

int Crowd(const std::vector<std::string_view>& args) {
  population::PopulationOptions options;
  double minutes = 3;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string> value;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      value = std::string(arg.substr(eq + 1));
      arg = arg.substr(0, eq);
    } else if (i + 1 < args.size()) {
      value = std::string(args[++i]);
    }
    if (!value || value->empty()) return Usage((std::string(arg) + " needs a value").c_str());
    const std::string& v = *value;
    if (arg == "--players") {
      if (!ParseNumber(v, options.players) || options.players < 2 || options.players > 100000)
        return Usage(("--players takes a whole number from 2 to 100000, got \"" + v + "\"").c_str());
    } else if (arg == "--minutes") {
      if (!ParseNumber(v, minutes) || !(minutes > 0) || minutes > 24 * 60)
        return Usage(
            ("--minutes takes a number of simulated minutes above 0, at most 1440, got \"" + v + "\"").c_str());
    } else if (arg == "--seed") {
      if (!ParseNumber(v, options.seed))
        return Usage(("--seed takes a whole number from 0 to 2^64-1, got \"" + v + "\"").c_str());
    } else if (arg == "--levels") {
      if (!ParseNumber(v, options.levels) || options.levels < 1 || options.levels > 1000)
        return Usage(("--levels takes a whole number from 1 to 1000, got \"" + v + "\"").c_str());
    } else if (arg == "--not-playing") {
      if (!ParseNumber(v, options.notPlayingShare) || options.notPlayingShare < 0 || options.notPlayingShare > 0.9)
        return Usage(("--not-playing takes a share from 0 to 0.9, got \"" + v + "\"").c_str());
    } else if (arg == "--server") {
      options.server = v;
    } else if (arg == "--database") {
      options.database = v;
    } else if (arg == "--server-program") {
      options.serverProgram = v;
    } else if (arg == "--out") {
      options.out = v;
    } else if (arg == "--faults") {
      try {
        options.faults = population::ParseFaults(v);
      } catch (const std::invalid_argument& e) {
        return Usage((std::string("--faults: ") + e.what()).c_str());
      }
    } else {
      return Usage(("unexpected argument \"" + std::string(args[i]) + "\"").c_str());
    }
  }
  if (options.server && options.serverProgram) return Usage("--server and --server-program exclude each other");
  if ((options.server || options.serverProgram) && !options.database)
    return Usage("an external server needs --database: the invariants read its records");
  if (options.database && !options.server && !options.serverProgram)
    return Usage("--database goes with --server or --server-program");
  if (options.server && !options.server->starts_with("http://") && !options.server->starts_with("https://"))
    return Usage("--server takes an http:// or https:// address");
  if (options.faults.serverKills > 0 && !options.serverProgram)
    return Usage("--faults server-kills needs --server-program: the run must be able to start the server again");
  options.simulatedSeconds = minutes * 60;
  options.status = ::isatty(STDERR_FILENO) != 0;
  return population::RunPopulation(options, stdout, stderr);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return Usage(nullptr);
  const auto command = args.front();
  args.erase(args.begin());
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("nectar-sim %s\n", nectar::Version());
    return 0;
  }
  if (command == "run") return Run(args);
  if (command == "crowd") return Crowd(args);
  if (command == "token") return TokenCommand(args, stdout, stderr);
  if (command == "check") {
    if (args.empty()) return Usage("check needs at least one scenario file");
    int code = 0;
    for (auto file : args) code = std::max(code, CheckScenario(std::string(file), stdout, stderr));
    return code;
  }
  return Usage(("unknown command \"" + std::string(command) + "\"").c_str());
}
