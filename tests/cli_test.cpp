// The command lines of nectar-sim, nectar-server and nectar-load, run as the built programs:
// exit codes and the messages of their error paths, the server's settings from flags and
// environment, and `nectar-sim token` against a real server.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Version.h"
#include "gameserver/Settings.h"
#include "platform/facebook/TokenSigner.h"
#include "support/LoopbackPort.h"
#include "support/RunProgram.h"
#include "support/ServerProcess.h"
#include "support/ServerTestClient.h"
#include "support/TempDir.h"

namespace nectar::test {
namespace {

// Follows the link to the running test program and drops the file name and its folder:
// /b/tests/cli_test gives /b. The paths in BinaryOf hang on the test program sitting exactly one
// folder below the build folder.
std::filesystem::path BuildDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path(); }

enum class Program { Sim, Server, Load };

// The server's path can be replaced through NECTAR_SERVER_BINARY; the other two programs are
// looked up in the build folder alone. Whether the file exists is left to the caller.
std::filesystem::path BinaryOf(Program program) {
  switch (program) {
    case Program::Sim:
      return BuildDir() / "apps" / "sim" / "nectar-sim";
    case Program::Server:
      if (const char* path = std::getenv("NECTAR_SERVER_BINARY")) return path;
      return BuildDir() / "gameserver" / "nectar-server";
    case Program::Load:
      return BuildDir() / "bench" / "load" / "nectar-load";
  }
  return {};
}

// A loopback port with a listener on it, for as long as it lives.
class BusyPort {
 public:
  // The initialisers run in the order the members are declared, so fd_ has to stay ahead of port_:
  // the socket must be open before BindLoopback gets it.
  BusyPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)), port_(BindLoopback(fd_, 1)) {}
  ~BusyPort() { ::close(fd_); }
  // A copy would hold the same descriptor and close it a second time, by when the number may
  // belong to another file.
  BusyPort(const BusyPort&) = delete;
  BusyPort& operator=(const BusyPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// --- exit codes and messages -------------------------------------------------------------------

// In `args`, `env` and `message`: {dir} is a fresh folder holding `scenario.json` (a scenario
// that passes) and `file` (a plain file); {busy-port} a loopback port another socket listens on.
struct CommandLine {
  // Shown when a case fails and also turned into the test's name, so it has to differ from the
  // other cases' texts in more than punctuation.
  const char* what;
  Program program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int code;
  std::string message;  // a part of the output
};

// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// CommandLine. Without it a failing case would be printed as raw bytes.
void PrintTo(const CommandLine& c, std::ostream* os) { *os << c.what; }

// A server that starts after all must not take a public address or a known port.
const std::vector<std::string> kLoopback = {"--host", "127.0.0.1", "--port", "0", "--access-log", "off"};

std::vector<std::string> Server(std::vector<std::string> args) {
  args.insert(args.begin(), kLoopback.begin(), kLoopback.end());
  return args;
}

// Lets a server or load case get past the check for a secret, so that it reaches the outcome it is
// about and does not stop at the missing secret.
const std::map<std::string, std::string> kSecret = {{"NECTAR_TOKEN_SECRET", "cli-test"}};

// GoogleTest builds a new fixture for each case, so every case has its own folder and its own busy
// port, and nothing one program writes into the folder is seen by the next.
class CommandLineTest : public testing::TestWithParam<CommandLine> {
 protected:
  void SetUp() override {
    // The stream is a temporary and closes at the end of the statement, so the whole file is on
    // disk before the program under test opens it.
    std::ofstream(folder_ / "scenario.json")
        << R"({"facebook": {"users": []}, "devices": [{"name": "phone"}], "steps": []})";
    std::ofstream(folder_ / "file") << "not a folder\n";
  }

  // Replaces every placeholder in the text: with the folder at /tmp/a, "sqlite:{dir}/nectar.db"
  // becomes "sqlite:/tmp/a/nectar.db". The search goes on behind the inserted value, so a value
  // that contained its own placeholder could not make the loop endless. Text without placeholders
  // comes back unchanged.
  std::string Expand(std::string text) const {
    const std::map<std::string, std::string> values = {{"{dir}", folder_.path().string()},
                                                       {"{busy-port}", std::to_string(busy_.port())}};
    for (const auto& [name, value] : values)
      for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
    return text;
  }

  TempDir folder_;
  // Listens until the case is over, so the port is still taken when the server tries to bind it.
  BusyPort busy_;
};

// Runs one row of the table below. Arguments, environment values and the expected message all go
// through Expand, so a message can name the very folder or port that the program was given.
TEST_P(CommandLineTest, ExitsWithItsCodeAndSaysWhy) {
  const auto& c = GetParam();
  const auto binary = BinaryOf(c.program);
  // A build without this program skips its cases instead of failing them.
  if (!std::filesystem::exists(binary)) GTEST_SKIP() << binary << " is not built";
  std::vector<std::string> args;
  for (const auto& arg : c.args) args.push_back(Expand(arg));
  std::map<std::string, std::string> env;
  for (const auto& [name, value] : c.env) env[name] = Expand(value);

  const auto outcome = RunProgram(binary, args, env, folder_ / "output.txt");
  EXPECT_EQ(outcome.code, c.code) << outcome.output;
  // The message need only occur somewhere in the output, since a program may print more around it,
  // such as the fields in front of "event" in the server's log line. The full output is attached
  // to a failure.
  EXPECT_NE(outcome.output.find(Expand(c.message)), std::string::npos) << outcome.output;
}

// The codes follow one scheme: 0 for success; from nectar-sim 2 for a bad command line and 3 for
// an unusable output folder; from nectar-server and nectar-load 1 for every error. A message that
// ends in a line break also pins the end of its line, while one without it leaves the rest open,
// as with the /proc folder, where the system's reason is not checked. The break in front of
// "recipient 1" requires that another line was printed before it.
INSTANTIATE_TEST_SUITE_P(
    Programs, CommandLineTest,
    testing::Values(
        // nectar-sim: the output folder is the run's problem (3), not the scenario's (2).
        CommandLine{"sim out is a file",
                    Program::Sim,
                    {"run", "{dir}/scenario.json", "--out", "{dir}/file"},
                    {},
                    3,
                    "nectar-sim: the output folder cannot be used: {dir}/file is not a folder\n"},
        CommandLine{"sim out under a file",
                    Program::Sim,
                    {"run", "{dir}/scenario.json", "--out={dir}/file/run"},
                    {},
                    3,
                    "nectar-sim: the output folder cannot be used: cannot create {dir}/file/run: Not a directory"},
        CommandLine{"sim out where nothing can be made",
                    Program::Sim,
                    {"run", "{dir}/scenario.json", "--out", "/proc/nectar-sim-out"},
                    {},
                    3,
                    "the output folder cannot be used: cannot create /proc/nectar-sim-out"},
        CommandLine{"sim out is fine",
                    Program::Sim,
                    {"run", "{dir}/scenario.json", "--out", "{dir}/run", "--quiet"},
                    {},
                    0,
                    "passed"},
        CommandLine{"sim quiet and verbose",
                    Program::Sim,
                    {"run", "{dir}/scenario.json", "--out", "{dir}/run", "--verbose", "--quiet"},
                    {},
                    2,
                    "nectar-sim: --quiet and --verbose do not go together"},
        CommandLine{"sim version", Program::Sim, {"--version"}, {}, 0, std::string("nectar-sim ") + Version() + "\n"},
        CommandLine{"sim token without an id", Program::Sim, {"token"}, {}, 2, "token takes one player id"},
        CommandLine{
            "sim token of a bad id", Program::Sim, {"token", "1 OR 1"}, {}, 2, "token: \"1 OR 1\" is not a player id"},

        // nectar-server
        CommandLine{"server version",
                    Program::Server,
                    Server({"--version"}),
                    {},
                    0,
                    std::string("nectar-server ") + Version() + "\n"},
        CommandLine{"server version despite a bad environment",
                    Program::Server,
                    Server({"--version"}),
                    {{"NECTAR_PORT", "x"}},
                    0,
                    std::string("nectar-server ") + Version() + "\n"},
        CommandLine{"server bad environment value",
                    Program::Server,
                    {"--host", "127.0.0.1", "--access-log", "off"},
                    {{"NECTAR_PORT", "abc"}},
                    1,
                    "nectar-server: NECTAR_PORT needs a whole number from 0 to 65535, got \"abc\"\n"},
        CommandLine{"server bad flag value", Program::Server, Server({"--threads=many"}), kSecret, 1,
                    "nectar-server: --threads needs a whole number from 0 to 1024, got \"many\"\n"},
        CommandLine{"server unknown flag", Program::Server, Server({"--token-secret", "x"}), kSecret, 1,
                    "nectar-server: unknown flag --token-secret"},
        CommandLine{"server without a secret",
                    Program::Server,
                    Server({"--database", "sqlite:{dir}/nectar.db"}),
                    {},
                    1,
                    "nectar-server: the sim verifier needs a secret: set NECTAR_TOKEN_SECRET or --token-secret-file"},
        CommandLine{"server secret file missing",
                    Program::Server,
                    Server({"--token-secret-file", "{dir}/secret", "--database", "sqlite:{dir}/nectar.db"}),
                    {},
                    1,
                    "--token-secret-file names a file that cannot be read: {dir}/secret (No such file or directory)"},
        CommandLine{"server sqlite folder missing", Program::Server,
                    Server({"--database", "sqlite:/nonexistent/dir/x.db"}), kSecret, 1,
                    "\"event\":\"server.start_failed\",\"message\":\"cannot open the SQLite database "
                    "/nonexistent/dir/x.db: unable to open database file (No such file or directory)\"}\n"},
        CommandLine{"server sqlite file not a database", Program::Server, Server({"--database", "sqlite:{dir}/file"}),
                    kSecret, 1,
                    "\"event\":\"server.start_failed\",\"message\":\"cannot use the SQLite database {dir}/file: file "
                    "is not a database\"}\n"},
        CommandLine{"server port in use",
                    Program::Server,
                    {"--host", "127.0.0.1", "--port", "{busy-port}", "--database", "sqlite:{dir}/nectar.db"},
                    kSecret,
                    1,
                    "\"event\":\"server.start_failed\",\"message\":\"cannot listen on 127.0.0.1:{busy-port}: address "
                    "already in use\"}\n"},
        CommandLine{"server host not an address",
                    Program::Server,
                    {"--host", "localhost", "--port", "0", "--database", "sqlite:{dir}/nectar.db"},
                    kSecret,
                    1,
                    "\"event\":\"server.start_failed\",\"message\":\"cannot listen on localhost:0: not an IP "
                    "address\"}\n"},

        // nectar-load
        CommandLine{"load help", Program::Load, {"--help"}, {}, 0, "usage: nectar-load seed"},
        CommandLine{
            "load version", Program::Load, {"run", "--version"}, {}, 0, std::string("nectar-load ") + Version() + "\n"},
        CommandLine{"load not a number",
                    Program::Load,
                    {"run", "--connections", "abc"},
                    kSecret,
                    1,
                    "nectar-load: --connections needs a whole number from 1 to 10000, got \"abc\"\n"},
        CommandLine{"load negative duration",
                    Program::Load,
                    {"run", "--duration-ms=-5"},
                    kSecret,
                    1,
                    "nectar-load: --duration-ms needs a whole number from 1 to 3600000, got \"-5\"\n"},
        CommandLine{"load unknown flag",
                    Program::Load,
                    {"run", "--conections", "8"},
                    kSecret,
                    1,
                    "nectar-load: run has no flag --conections"},
        CommandLine{"load flag of the other command",
                    Program::Load,
                    {"seed", "--port", "3333"},
                    {},
                    1,
                    "nectar-load: seed has no flag --port"},
        CommandLine{"load flag without value",
                    Program::Load,
                    {"run", "--port"},
                    kSecret,
                    1,
                    "nectar-load: --port needs a value"},
        CommandLine{"load unknown command", Program::Load, {"push"}, {}, 1, "nectar-load: unknown command \"push\""},
        CommandLine{"load tokens without a secret",
                    Program::Load,
                    {"tokens"},
                    {},
                    1,
                    "nectar-load: set NECTAR_TOKEN_SECRET to the server's token secret"},
        CommandLine{
            "load tokens", Program::Load, {"tokens", "--connections", "2"}, kSecret, 0, "\nrecipient 1 200001 "}),
    [](const testing::TestParamInfo<CommandLine>& param) {
      // GoogleTest accepts only letters, digits and underscores in a parameter's name: "sim out is
      // a file" becomes "sim_out_is_a_file". Two cases that end up with the same name are refused
      // when the tests are registered.
      std::string name = param.param.what;
      // The cast matters because isalnum is undefined for negative values, which a plain char can
      // hold.
      for (auto& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// --- nectar-server's settings ------------------------------------------------------------------

struct BadSetting {
  // The views point at string literals, which live as long as the program; a temporary string here
  // would leave them dangling.
  std::vector<std::string_view> args;
  // The transparent comparison std::less<> lets the lookup below search with a string_view without
  // building a string first.
  std::map<std::string, std::string, std::less<>> env;
  std::string message;  // whole
};

// Calls the parser in-process, so the exact exception text can be compared. The port and verifier
// cases send the same bad value once by variable and once by flag: 70000 is blamed on NECTAR_PORT
// in one and on --port in the other.
TEST(ServerSettingsErrors, NameTheFlagOrTheVariableTheValueCameFrom) {
  const std::vector<BadSetting> cases = {
      {{}, {{"NECTAR_PORT", "70000"}}, "NECTAR_PORT needs a whole number from 0 to 65535, got \"70000\""},
      {{"--port", "70000"}, {}, "--port needs a whole number from 0 to 65535, got \"70000\""},
      {{}, {{"NECTAR_VERIFIER", "none"}}, "NECTAR_VERIFIER takes sim, graph or off, got \"none\""},
      {{"--verifier=none"}, {}, "--verifier takes sim, graph or off, got \"none\""},
      {{}, {{"NECTAR_PREFIX", "api/"}}, "NECTAR_PREFIX must start with / and not end with one, got \"api/\""},
      {{}, {{"NECTAR_BODY_LIMIT", "12k"}}, "NECTAR_BODY_LIMIT needs a whole number from 1024 to 67108864, got \"12k\""},
      // The environment is read first: a good flag does not hide a bad variable.
      {{"--port", "4000"}, {{"NECTAR_PORT", ""}}, "NECTAR_PORT needs a whole number from 0 to 65535, got \"\""},
      {{"--max-batch"}, {}, "--max-batch needs a value"},
  };
  for (const auto& c : cases) {
    // Stands in for the process environment, so the real variables of the machine play no part. A
    // variable that is not set gives nullopt, one set to nothing gives an empty string; the case
    // with an empty NECTAR_PORT depends on that difference.
    const gameserver::Environment lookup = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    try {
      gameserver::ParseSettings(c.args, lookup);
      // Without this line a setting that is wrongly accepted would pass unnoticed, as the
      // comparison sits in the catch block. An exception of another type leaves the test body and
      // fails it as well.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// Both calls would throw if the faults were reported first: one has an unknown flag in front of
// --help, the other a bad port in front of --version, and both read a bad NECTAR_PORT. The faults
// stand before the flag on purpose, so the parser has to get beyond them.
TEST(ServerSettingsErrors, HelpAndVersionAnswerWhateverElseIsWrong) {
  const gameserver::Environment bad = [](std::string_view name) -> std::optional<std::string> {
    if (name == "NECTAR_PORT") return "abc";
    return std::nullopt;
  };
  const std::vector<std::string_view> help = {"--bogus", "--help"};
  EXPECT_TRUE(gameserver::ParseSettings(help, bad).help);
  const std::vector<std::string_view> version = {"--port", "x", "--version"};
  EXPECT_TRUE(gameserver::ParseSettings(version, bad).version);
}

// Every row of --help has its environment variable and its meaning in the same columns.
TEST(ServerSettingsUsage, ColumnsLineUp) {
  std::istringstream usage(gameserver::SettingsUsage());
  // Both stay empty until a row supplies them; the first row that has the column sets the mark for
  // the rows after it.
  std::optional<std::size_t> envColumn, helpColumn;
  for (std::string line; std::getline(usage, line);) {
    // Takes the flag rows alone; headings, blank lines and continued text do not start this way.
    if (!line.starts_with("  --")) continue;
    // Columns are separated by two spaces or more; within a column words are one space apart.
    std::vector<std::size_t> starts;
    // In "  --port N  NECTAR_PORT  text" the starts are 2, 12 and 25. The N at 9 has a single
    // blank before it and so belongs to the first column. Beginning at 2 also keeps i - 2 from
    // wrapping below zero.
    for (std::size_t i = 2; i < line.size(); ++i)
      if (line[i] != ' ' && (i == 2 || line.compare(i - 2, 2, "  ") == 0)) starts.push_back(i);
    // Stops the test here, because with a single column starts.back() would be the flag itself and
    // the checks below would compare the wrong thing.
    ASSERT_GE(starts.size(), 2u) << line;
    if (!helpColumn) helpColumn = starts.back();
    EXPECT_EQ(starts.back(), *helpColumn) << line;
    // A row with two columns has a flag and a meaning but no variable, so there is no middle
    // column to compare.
    if (starts.size() == 3) {
      if (!envColumn) envColumn = starts[1];
      EXPECT_EQ(starts[1], *envColumn) << line;
      EXPECT_TRUE(line.compare(starts[1], 7, "NECTAR_") == 0) << line;
    }
  }
  // Guards against an empty success: if no row matched the prefix above, the loop would have
  // checked nothing.
  EXPECT_TRUE(envColumn && helpColumn);
}

// --- nectar-sim token ---------------------------------------------------------------------------

TEST(SimToken, SignsWithTheSecretOfTheEnvironment) {
  TempDir folder;
  const auto sim = BinaryOf(Program::Sim);
  // Verify is given the time in whole seconds since the epoch. It is read once, before the tokens
  // are made, and serves all the checks.
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Returns the first line without its line break, which would otherwise become part of the token
  // and spoil the check.
  auto tokenOf = [&](const std::map<std::string, std::string>& env) {
    const auto outcome = RunProgram(sim, {"token", "101"}, env, folder / "token.txt");
    EXPECT_EQ(outcome.code, 0) << outcome.output;
    EXPECT_TRUE(outcome.output.ends_with("\n")) << outcome.output;
    return outcome.output.substr(0, outcome.output.find('\n'));
  };
  const auto custom = tokenOf({{"NECTAR_TOKEN_SECRET", "cli-secret"}});
  EXPECT_EQ(fb::TokenSigner("cli-secret").Verify(custom, now), "101");
  EXPECT_EQ(fb::TokenSigner("nectar-sim").Verify(custom, now), std::nullopt);
  // Good for weeks, as the simulated Facebook's own tokens.
  EXPECT_EQ(fb::TokenSigner("cli-secret").Verify(custom, now + 30 * 24 * 3600), "101");

  // With no variable handed over, the command falls back to the secret "nectar-sim", the one the
  // server test below relies on.
  const auto byDefault = tokenOf({});
  EXPECT_EQ(fb::TokenSigner("nectar-sim").Verify(byDefault, now), "101");
}

// The walk-through of docs/server.md: a server started with the sim's default secret takes the
// tokens `nectar-sim token` prints.
TEST(SimToken, ARealServerTakesIt) {
  TempDir folder;
  // The folder is declared before the server and is therefore destroyed after it, so the database
  // file keeps its place until the server object is gone.
  ServerProcess server(FreePort(), {"--database", "sqlite:" + (folder / "nectar.db").string()},
                       {{"NECTAR_TOKEN_SECRET", "nectar-sim"}});
  // The environment is left empty on purpose: the token must come from the default secret, which
  // the server above is given explicitly.
  auto tokenOf = [&](const std::string& id) {
    const auto outcome = RunProgram(BinaryOf(Program::Sim), {"token", id}, {}, folder / "token.txt");
    EXPECT_EQ(outcome.code, 0) << outcome.output;
    return outcome.output.substr(0, outcome.output.find('\n'));
  };
  const auto ann = tokenOf("101");
  ServerTestClient client(server.url());
  // The score goes in as the string "120" and comes back below as the number 120, so the test also
  // covers the conversion on the server. The id in the body has to match the token's, as the last
  // check with player 202 shows.
  const auto write =
      client.Post("/updateplayerdata", PlayerRecordBody("101", R"({"1":"120"})", "", "", "", "Ann"), ann);
  EXPECT_EQ(write.status, 200);
  EXPECT_EQ(write.body, R"({"result":"applied"})");
  const auto read = client.Post("/getplayeralldata", R"({"FBID":"101"})", ann);
  EXPECT_EQ(read.status, 200);
  EXPECT_NE(read.body.find(R"("name":"Ann","score_data":{"1":120})"), std::string::npos) << read.body;
  // Another player's token reads only its own record.
  EXPECT_EQ(client.Post("/getplayeralldata", R"({"FBID":"101"})", tokenOf("202")).status, 403);
}

}  // namespace
}  // namespace nectar::test
