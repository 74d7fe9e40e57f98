#pragma once
// nectar-server's settings: each from a flag (--port 3333 or --port=3333) or else from its
// environment variable (NECTAR_PORT), else the default. Secrets come only from the environment
// or a file, never from the command line (where other users of the machine could read them).
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nectar::gameserver {

struct ServerSettings {
  std::string host = "0.0.0.0";
  int port = 3333;
  std::string prefix = "/plumswirlv1";
  std::string databaseUrl = "sqlite:nectar.db";
  std::string verifier = "sim";  // sim | graph | off
  std::string tokenSecret;       // sim: the simulated Facebook's signing secret
  std::string graphUrl = "https://graph.facebook.com";
  int graphCacheSeconds = 300;
  int graphTimeoutMs = 3000;
  std::size_t bodyLimit = 256 * 1024;
  int readTimeoutMs = 30000;
  int writeTimeoutMs = 10000;
  int shutdownTimeoutMs = 10000;
  int threads = 0;                          // HTTP threads; 0: one per core
  int dbThreads = -1;                       // threads for blocking reads; -1: none for SQLite, 16 for PostgreSQL
  int dbConnections = 32;                   // PostgreSQL pool size
  int writers = 2;                          // PostgreSQL: write batches committed at once (SQLite: always 1)
  std::size_t maxBatch = 2048;              // write operations per group commit
  int maxConnections = 0;                   // open connections; 0: the open-file limit less a reserve
  int friendReadThreads = 4;                // threads of the reads that carry friends' records
  long long friendLevelsLimit = 1'000'000;  // friend levels one friend read returns at most
  int friendCardsMb = 256;                  // SQLite: memory of the friend cards kept for the friend reads
  int keptRepliesMb = 256;                  // SQLite: memory of the friend reads' replies kept whole
  int logPerMinute = 20;                    // /log texts per player and minute; 0: no limit
  int logBytesPerMinute = 64 * 1024;        // /log bytes per player and minute; 0: no limit
  std::string accessLog = "-";              // a file, "-" for stdout, "off"
  bool help = false;                        // --help: print SettingsUsage() and nothing else
  bool version = false;                     // --version: print the version and nothing else
};

using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// Throws std::invalid_argument naming the bad flag or environment variable and its value.
ServerSettings ParseSettings(std::span<const std::string_view> args, const Environment& environment);
// The process environment.
std::optional<std::string> ProcessEnvironment(std::string_view name);
std::string SettingsUsage();

}  // namespace nectar::gameserver
