/*
 * Turns the command line and the environment into one ServerSettings and prints the help text from
 * the same table. Options() holds a row per setting with its flag, variable, setter and help, and
 * both ParseSettings and SettingsUsage walk it. ParseSettings writes over the defaults in rising
 * order of precedence: NECTAR_TOKEN_SECRET, then the table's variables, then the flags from left
 * to right. A setter that refuses a value throws std::invalid_argument, and Apply adds which flag
 * or variable it came from.
 */
#include "gameserver/Settings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace nectar::gameserver {
namespace {

// The views point at the string literals of the table, so they do not dangle. `flag` is kept
// without its leading dashes, which ParseSettings strips and SettingsUsage puts back.
struct Option {
  std::string_view flag;
  std::string_view env;
  std::function<void(ServerSettings&, const std::string&)> set;
  std::string_view help;
};

// The setters below throw std::invalid_argument saying what the value should be; Apply puts the
// name of the flag or the environment variable in front.
long long Number(const std::string& text, long long min, long long max) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that cannot belong to the number, so the end is
  // compared too: "80x" parses as 80 but is refused. An empty text, a leading "+" or space, and a
  // number too big for long long come back as an error code.
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
    throw std::invalid_argument("needs a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                                ", got \"" + text + "\"");
  return value;
}

std::string ReadSecretFile(const std::string& path) {
  std::ifstream file(path);
  if (!file)
    throw std::invalid_argument("names a file that cannot be read: " + path + " (" + std::strerror(errno) + ")");
  std::stringstream text;
  text << file.rdbuf();
  // Many editors end a file with a line break, which would otherwise become part of the secret:
  // "abc\r\n" gives "abc". Spaces and inner line breaks stay. A file of nothing but line breaks
  // counts as empty.
  std::string secret = text.str();
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
  if (secret.empty()) throw std::invalid_argument("names an empty file: " + path);
  return secret;
}

// The cast follows the field's own type, so the bounds given in a row must fit that type; Number
// has checked the value against them before the cast.
#define NUMBER(field, min, max) \
  [](ServerSettings& s, const std::string& v) { s.field = static_cast<decltype(s.field)>(Number(v, min, max)); }

void Apply(const Option& option, ServerSettings& settings, const std::string& value, const std::string& source) {
  try {
    option.set(settings, value);
  } catch (const std::invalid_argument& e) {
    // Setter texts start with a verb so that this reads as a sentence, as in: --port needs a whole
    // number from 0 to 65535, got "x".
    throw std::invalid_argument(source + " " + e.what());
  }
}

const std::vector<Option>& Options() {
  // Built on the first call and kept until the process ends, so ParseSettings may hold a pointer
  // to a row. The order here is also the order of the help text.
  static const std::vector<Option> options = {
      {"host", "NECTAR_HOST", [](ServerSettings& s, const std::string& v) { s.host = v; },
       "IP address to listen on (0.0.0.0)"},
      {"port", "NECTAR_PORT", NUMBER(port, 0, 65535), "port (3333)"},
      {"prefix", "NECTAR_PREFIX",
       [](ServerSettings& s, const std::string& v) {
         // "/a" passes, while "", "a", "/" and "/a/" are refused.
         if (!v.starts_with('/') || v.size() < 2 || v.ends_with('/'))
           throw std::invalid_argument("must start with / and not end with one, got \"" + v + "\"");
         s.prefix = v;
       },
       "path prefix of the endpoints (/plumswirlv1)"},
      {"database", "NECTAR_DATABASE_URL", [](ServerSettings& s, const std::string& v) { s.databaseUrl = v; },
       "sqlite:PATH or postgres://user@host:port/db (sqlite:nectar.db)"},
      {"verifier", "NECTAR_VERIFIER",
       [](ServerSettings& s, const std::string& v) {
         if (v != "sim" && v != "graph" && v != "off")
           throw std::invalid_argument("takes sim, graph or off, got \"" + v + "\"");
         s.verifier = v;
       },
       "identity check: sim, graph or off (sim)"},
      {"token-secret-file", "NECTAR_TOKEN_SECRET_FILE",
       [](ServerSettings& s, const std::string& v) { s.tokenSecret = ReadSecretFile(v); },
       "file holding the sim verifier's secret (or NECTAR_TOKEN_SECRET)"},
      {"graph-url", "NECTAR_GRAPH_URL", [](ServerSettings& s, const std::string& v) { s.graphUrl = v; },
       "Graph API address for the graph verifier"},
      {"graph-cache-seconds", "NECTAR_GRAPH_CACHE_SECONDS", NUMBER(graphCacheSeconds, 0, 86400),
       "how long a verified token is remembered (300)"},
      {"graph-timeout-ms", "NECTAR_GRAPH_TIMEOUT_MS", NUMBER(graphTimeoutMs, 1, 60000),
       "time-out of one Graph look-up (3000)"},
      {"body-limit", "NECTAR_BODY_LIMIT", NUMBER(bodyLimit, 1024, 64LL << 20),
       "largest request body in bytes (262144)"},
      {"read-timeout-ms", "NECTAR_READ_TIMEOUT_MS", NUMBER(readTimeoutMs, 100, 3600000),
       "time to receive one request, idle keep-alive included (30000)"},
      {"write-timeout-ms", "NECTAR_WRITE_TIMEOUT_MS", NUMBER(writeTimeoutMs, 100, 3600000),
       "time to send one reply (10000)"},
      {"shutdown-timeout-ms", "NECTAR_SHUTDOWN_TIMEOUT_MS", NUMBER(shutdownTimeoutMs, 0, 3600000),
       "time the requests in flight get at a stop (10000)"},
      {"threads", "NECTAR_THREADS", NUMBER(threads, 0, 1024), "HTTP threads (0: one per core)"},
      {"db-threads", "NECTAR_DB_THREADS", NUMBER(dbThreads, -1, 1024),
       "threads for blocking reads (-1: 0 for SQLite, 16 for PostgreSQL)"},
      {"db-connections", "NECTAR_DB_CONNECTIONS", NUMBER(dbConnections, 1, 1024), "PostgreSQL connections (32)"},
      {"writers", "NECTAR_WRITERS", NUMBER(writers, 1, 64), "PostgreSQL write batches committed at once (2)"},
      {"max-batch", "NECTAR_MAX_BATCH", NUMBER(maxBatch, 1, 1000000), "write operations per group commit (2048)"},
      {"max-connections", "NECTAR_MAX_CONNECTIONS", NUMBER(maxConnections, 0, 1000000),
       "open connections; at the cap the longest-idle one is closed (0: the open-file limit less 128)"},
      {"friend-read-threads", "NECTAR_FRIEND_READ_THREADS", NUMBER(friendReadThreads, 1, 256),
       "threads of the reads that carry friends' records (4)"},
      {"friend-levels-limit", "NECTAR_FRIEND_LEVELS_LIMIT", NUMBER(friendLevelsLimit, 0, 1000000000),
       "friend levels (friends x levels) one read returns at most; friends beyond are left out (1000000)"},
      {"friend-cards-mb", "NECTAR_FRIEND_CARDS_MB", NUMBER(friendCardsMb, 0, 1 << 20),
       "SQLite: MB of memory for the friends' records the friend reads show (256; 0: read each from the file)"},
      {"kept-replies-mb", "NECTAR_KEPT_REPLIES_MB", NUMBER(keptRepliesMb, 0, 1 << 20),
       "SQLite: MB of memory for friend reads' replies kept while unchanged (256; 0: each assembled afresh)"},
      {"log-per-minute", "NECTAR_LOG_PER_MINUTE", NUMBER(logPerMinute, 0, 1000000),
       "/log texts per player and minute, 429 above (20; 0: no limit)"},
      {"log-bytes-per-minute", "NECTAR_LOG_BYTES_PER_MINUTE", NUMBER(logBytesPerMinute, 0, 1 << 30),
       "/log bytes per player and minute, 429 above; a larger text 413 (65536; 0: no limit)"},
      {"access-log", "NECTAR_ACCESS_LOG", [](ServerSettings& s, const std::string& v) { s.accessLog = v; },
       "access log file, - for stdout, off (-)"},
  };
  return options;
}

#undef NUMBER

}  // namespace

ServerSettings ParseSettings(std::span<const std::string_view> args, const Environment& environment) {
  ServerSettings settings;
  // --help and --version answer whatever else the command line or the environment holds.
  for (const auto arg : args) {
    if (arg == "--help" || arg == "-h") settings.help = true;
    if (arg == "--version") settings.version = true;
  }
  // Returning before a variable is read lets --help work with a broken environment. The scan looks
  // at values as well, so "--host --help" asks for help too.
  if (settings.help || settings.version) return settings;

  // Read first, so that a secret file named by NECTAR_TOKEN_SECRET_FILE or --token-secret-file
  // replaces it.
  if (auto secret = environment("NECTAR_TOKEN_SECRET")) settings.tokenSecret = *secret;
  // A variable is checked even when a flag will replace its value, so a bad NECTAR_PORT is an
  // error despite a good --port. One that is set but empty counts as given.
  for (const auto& option : Options())
    if (auto value = environment(option.env)) Apply(option, settings, *value, std::string(option.env));

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!arg.starts_with("--")) throw std::invalid_argument("unexpected argument " + std::string(arg));
    arg.remove_prefix(2);
    std::string value;
    // Split at the first "=", so the value may hold more of them: --access-log=a=b.txt gives
    // a=b.txt. Without one, `equals` is npos and the name is the whole argument.
    const auto equals = arg.find('=');
    std::string_view name = arg.substr(0, equals);
    const Option* found = nullptr;
    for (const auto& option : Options())
      if (option.flag == name) found = &option;
    if (!found) throw std::invalid_argument("unknown flag --" + std::string(name) + " (--help lists them)");
    if (equals != std::string_view::npos) {
      value = std::string(arg.substr(equals + 1));
    } else {
      if (i + 1 == args.size()) throw std::invalid_argument("--" + std::string(name) + " needs a value");
      // The next argument is taken as the value whatever it looks like, so "--db-threads -1"
      // works; ++i keeps the loop from reading it as a flag.
      value = std::string(args[++i]);
    }
    Apply(*found, settings, value, "--" + std::string(name));
  }
  return settings;
}

std::optional<std::string> ProcessEnvironment(std::string_view name) {
  // getenv needs a NUL-terminated name, which a string_view does not promise, hence the copy.
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string SettingsUsage() {
  struct Row {
    std::string flag, env, help;
  };
  // The heading is a row like the others, so it takes part in the column widths.
  std::vector<Row> rows = {{"flag", "environment", "meaning (default)"}};
  for (const auto& option : Options())
    rows.push_back({"--" + std::string(option.flag), std::string(option.env), std::string(option.help)});
  rows.push_back({"--help", "", "this text"});
  rows.push_back({"--version", "", "the version"});
  std::size_t flagWidth = 0, envWidth = 0;
  for (const auto& row : rows) {
    flagWidth = std::max(flagWidth, row.flag.size());
    envWidth = std::max(envWidth, row.env.size());
  }
  std::string text =
      "usage: nectar-server [--flag value | --flag=value]...\n\n"
      "Each setting comes from its flag, else its environment variable, else the default.\n\n";
  for (auto& row : rows) {
    row.flag.resize(flagWidth, ' ');
    row.env.resize(envWidth, ' ');
    text += "  " + row.flag + "  " + row.env + "  " + row.help + "\n";
  }
  text += "\nThe sim verifier's secret comes from NECTAR_TOKEN_SECRET or --token-secret-file.\n";
  return text;
}

}  // namespace nectar::gameserver
