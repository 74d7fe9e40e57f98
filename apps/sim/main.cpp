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
#include "TokenCommand.h"
#include "Version.h"

namespace {

using namespace nectar::sim;

constexpr const char* kUsage =
    "usage: nectar-sim run SCENARIO [--server URL [--database URL]] [--out DIR] [--seed N]\n"
    "                  [--quiet | --verbose] [--report] [--colour auto|always|never]\n"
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
  if (command == "token") return TokenCommand(args, stdout, stderr);
  if (command == "check") {
    if (args.empty()) return Usage("check needs at least one scenario file");
    int code = 0;
    for (auto file : args) code = std::max(code, CheckScenario(std::string(file), stdout, stderr));
    return code;
  }
  return Usage(("unknown command \"" + std::string(command) + "\"").c_str());
}
