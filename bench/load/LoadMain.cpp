// nectar-load: seeds a store and drives a running nectar-server on loopback with one scenario.
//
//   nectar-load seed --database sqlite:/tmp/load.db
//   nectar-load run --scenario push --port 3333 --connections 64 --duration-ms 10000
//   nectar-load tokens --connections 64 > tokens.txt     # for the wrk scripts of bench/wrk
//
// The token secret comes from NECTAR_TOKEN_SECRET, as for the server.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Version.h"
#include "gameserver/store/StoreUrl.h"
#include "load/LoadClient.h"
#include "load/Scenarios.h"

namespace {

using namespace nectar;

// Exit codes.
constexpr int kDone = 0;            // the command ran; with run, every reply was as expected
constexpr int kCannotRun = 1;       // the command line is wrong, or the store or the server could not be used
constexpr int kRequestsFailed = 2;  // run: some replies were errors

// The defaults in parentheses are typed by hand, not taken from kFlags, so a default changed in
// the table has to be changed here too.
constexpr const char* kUsage =
    "usage: nectar-load seed [--database URL] [--connections N] [--requests-per-connection N]\n"
    "       nectar-load run [--scenario NAME] [--port N] [--prefix PATH] [--connections N]\n"
    "                       [--requests-per-connection N] [--threads N] [--warmup-ms N] [--duration-ms N]\n"
    "       nectar-load tokens [--connections N]\n"
    "       nectar-load --version\n"
    "\n"
    "seed   fills an empty store with the players and app requests the scenarios use\n"
    "run    drives the nectar-server on 127.0.0.1 with one scenario and prints its rate and latencies;\n"
    "       the requests are signed with NECTAR_TOKEN_SECRET, the server's secret\n"
    "tokens prints one line per seeded player a load script signs in as, \"role index fbid token\",\n"
    "       signed with NECTAR_TOKEN_SECRET (the scripts of bench/wrk read them)\n"
    "\n"
    "  --database URL                 the store to seed: sqlite:PATH or postgres://... (sqlite:load.db)\n"
    "  --connections N                connections, one player each; seed and run need the same (64)\n"
    "  --requests-per-connection N    app requests seeded per connection for bulk; the same for both (40000)\n"
    "  --scenario NAME                push, read, bulk or health (push)\n"
    "  --port N                       the server's port (3333)\n"
    "  --prefix PATH                  the server's path prefix (/plumswirlv1)\n"
    "  --threads N                    client threads (4)\n"
    "  --warmup-ms N                  time before the measuring starts (1000)\n"
    "  --duration-ms N                time measured (10000)\n"
    "\n"
    "Each flag takes --flag value or --flag=value. Exit 0: done; 1: a wrong command line, or the\n"
    "store or the server could not be used; 2: run got error replies.\n";

// One row of the table that drives both the parsing and the defaults. The fallback is kept as
// text, so a default passes through the same number check as a typed value.
struct Flag {
  std::string_view name;
  std::string_view fallback;
  bool number;
  // Both bounds are inclusive.
  long long min, max;      // numbers only
  // A flag given to a command that does not take it is refused like an unknown one. Text and Int
  // ignore these columns, so tokens can still ask for requests-per-connection and gets 40000.
  bool seed, run, tokens;  // the commands that take it
};

// The limit of 1000000 on requests-per-connection equals the step between two connections' request
// ids in Scenarios.cpp; a higher limit would let the ids of neighbouring connections collide.
// Number bounds must also fit the int that Int returns.
constexpr Flag kFlags[] = {
    {"database", "sqlite:load.db", false, 0, 0, true, false, false},
    {"connections", "64", true, 1, 10000, true, true, true},
    {"requests-per-connection", "40000", true, 1, 1000000, true, true, false},
    {"scenario", "push", false, 0, 0, false, true, false},
    {"port", "3333", true, 1, 65535, false, true, false},
    {"prefix", "/plumswirlv1", false, 0, 0, false, true, false},
    {"threads", "4", true, 1, 256, false, true, false},
    {"warmup-ms", "1000", true, 0, 3600000, false, true, false},
    {"duration-ms", "10000", true, 1, 3600000, false, true, false},
};

// Checks every given flag on construction, so a bad value ends the command before a store is
// opened or a request sent. The map holds just the flags that were given; the others are looked up
// in kFlags when asked for.
class Flags {
 public:
  // Reads `--name value` and `--name=value` pairs; throws std::invalid_argument for an unknown
  // flag, a missing value or a bad number.
  Flags(const std::string& command, const std::vector<std::string_view>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      std::string_view arg = args[i];
      if (!arg.starts_with("--")) throw std::invalid_argument("unexpected argument \"" + std::string(arg) + "\"");
      arg.remove_prefix(2);
      const auto equals = arg.find('=');
      // Without an equals sign the position is npos, and substr then takes the whole argument as
      // the name.
      const std::string name(arg.substr(0, equals));
      // A command other than seed or run falls through to the tokens column, so the caller must
      // have ruled out unknown commands first.
      const auto* flag = std::find_if(std::begin(kFlags), std::end(kFlags), [&](const Flag& f) {
        return f.name == name && (command == "seed" ? f.seed : command == "run" ? f.run : f.tokens);
      });
      if (flag == std::end(kFlags)) throw std::invalid_argument(command + " has no flag --" + name + " (see --help)");
      std::string value;
      // The first equals sign splits, so --database=a=b gives a=b, and --database= gives an empty
      // text. Without one, the next argument is the value whatever it looks like: --port --threads
      // fails as a bad number. Advancing i there keeps the loop from reading the value as a flag.
      if (equals != std::string_view::npos)
        value = std::string(arg.substr(equals + 1));
      else if (i + 1 < args.size())
        value = std::string(args[++i]);
      else
        throw std::invalid_argument("--" + name + " needs a value");
      // Called only for its throw; the text is stored and Int parses it again.
      if (flag->number) Number(*flag, value);
      // A repeated flag overwrites the earlier value, so the last one counts, though each had to
      // pass the check.
      values_[name] = value;
    }
  }

  std::string Text(std::string_view name) const {
    const auto it = values_.find(std::string(name));
    return it != values_.end() ? it->second : std::string(Find(name).fallback);
  }
  // For number flags only: a text flag's fallback would not parse.
  int Int(std::string_view name) const { return static_cast<int>(Number(Find(name), Text(name))); }

 private:
  // The name must be in kFlags, because the result is dereferenced without a test for the end of
  // the table.
  static const Flag& Find(std::string_view name) {
    return *std::find_if(std::begin(kFlags), std::end(kFlags), [&](const Flag& f) { return f.name == name; });
  }
  static long long Number(const Flag& flag, const std::string& text) {
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts no leading space or plus sign and stops at the first character that does
    // not fit, so the test of end refuses "64x". Empty text, or a number too large for long long,
    // sets ec.
    if (ec != std::errc() || end != text.data() + text.size() || value < flag.min || value > flag.max)
      throw std::invalid_argument("--" + std::string(flag.name) + " needs a whole number from " +
                                  std::to_string(flag.min) + " to " + std::to_string(flag.max) + ", got \"" + text +
                                  "\"");
    return value;
  }

  std::map<std::string, std::string> values_;
};

// Returns the exit code so that main can report and leave in one statement.
int Fail(const std::string& why) {
  std::fprintf(stderr, "nectar-load: %s\n", why.c_str());
  return kCannotRun;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> all(argv + 1, argv + argc);
  // Looks at every argument before any is checked, so "run --port x --help" still prints the
  // usage.
  if (std::find_if(all.begin(), all.end(), [](auto a) { return a == "--help" || a == "-h"; }) != all.end()) {
    std::fputs(kUsage, stdout);
    return kDone;
  }
  if (std::find(all.begin(), all.end(), "--version") != all.end()) {
    std::printf("nectar-load %s\n", Version());
    return kDone;
  }
  // Has to come before front() and begin() + 1 below, which need at least one argument.
  if (all.empty()) return Fail("seed, run or tokens? (see --help)");
  const std::string command(all.front());
  if (command != "seed" && command != "run" && command != "tokens")
    return Fail("unknown command \"" + command + "\" (see --help)");

  load::SeedOptions seeded;
  std::string scenarioName;
  load::LoadOptions options;
  try {
    const Flags flags(command, {all.begin() + 1, all.end()});
    seeded.connections = flags.Int("connections");
    seeded.requestsPerConnection = flags.Int("requests-per-connection");
    if (command == "seed") {
      const auto url = flags.Text("database");
      auto store = gameserver::OpenStore(url);
      load::Seed(*store, seeded);
      // A postgres URL can carry a password, so the URL is printed through RedactUrl and not as
      // given.
      std::printf("seeded %s\n", gameserver::RedactUrl(url).c_str());
      return kDone;
    }
    const char* secret = std::getenv("NECTAR_TOKEN_SECRET");
    // An empty variable counts as unset. The seed command has returned by now and needs no secret,
    // while run asks for it even with health, whose requests carry no token.
    if (!secret || !*secret) return Fail("set NECTAR_TOKEN_SECRET to the server's token secret");
    if (command == "tokens") {
      load::WriteTokens(stdout, secret, seeded);
      return kDone;
    }
    scenarioName = flags.Text("scenario");
    // Checked here so that the message can name the flag. A new scenario must be added to this
    // list as well as to MakeScenario.
    if (scenarioName != "push" && scenarioName != "read" && scenarioName != "bulk" && scenarioName != "health")
      return Fail("--scenario takes push, read, bulk or health, got \"" + scenarioName + "\"");
    // The table's limit of 65535 keeps the cast from losing bits.
    options.port = static_cast<unsigned short>(flags.Int("port"));
    options.connections = seeded.connections;
    options.threads = flags.Int("threads");
    options.warmUp = std::chrono::milliseconds(flags.Int("warmup-ms"));
    options.duration = std::chrono::milliseconds(flags.Int("duration-ms"));
    const auto scenario = load::MakeScenario(scenarioName, flags.Text("prefix"), secret, seeded);
    const auto result = load::RunLoad(options, scenario.make, scenario.check);
    std::printf("%-7s %4d conns  %9.0f req/s  p50 %6.2f ms  p90 %6.2f ms  p99 %6.2f ms  max %7.2f ms  errors %llu\n",
                scenarioName.c_str(), options.connections, result.rate(), result.p50Ms, result.p90Ms, result.p99Ms,
                result.maxMs, static_cast<unsigned long long>(result.errors));
    return result.errors == 0 ? kDone : kRequestsFailed;
  } catch (const std::exception& error) {
    // Bad flags and exceptions from the store or the run all end here with exit code 1, so 2 is
    // returned only after a run that finished.
    return Fail(error.what());
  }
}
