/*
 * Runs a GameServer inside the current process, over either the given database or a SQLite file in
 * a folder made for it. The constructor turns the options into ServerSettings, lets the configure
 * hook change them and starts serving. Apply and SeedPlayer write straight to the store, past
 * HTTP. The folder lives as long as the object, so the database can still be read after Stop.
 */
#include "gameserver/EmbeddedServer.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "gameserver/GameServer.h"
#include "gameserver/rules/WriteRules.h"

namespace nectar::gameserver {
namespace {

std::filesystem::path MakeFolder() {
  // mkdtemp writes the chosen name over the six X's, so it needs a buffer it may change.
  std::string pattern = (std::filesystem::temp_directory_path() / "nectar-server-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  return pattern;
}

}  // namespace

EmbeddedServer::EmbeddedServer(EmbeddedServerOptions options) : options_(std::move(options)) {
  ServerSettings settings;
  settings.host = "127.0.0.1";
  // Port 0 lets the system pick a free port, which port() and url() report afterwards.
  settings.port = 0;
  settings.prefix = options_.prefix;
  settings.threads = options_.threads;
  settings.bodyLimit = options_.bodyLimit;
  settings.shutdownTimeoutMs = 5000;
  settings.verifier = options_.tokenSecret.empty() ? "off" : "sim";
  settings.tokenSecret = options_.tokenSecret;
  settings.dbConnections = 8;
  if (options_.databaseUrl.empty()) {
    folder_ = MakeFolder();
    settings.databaseUrl = "sqlite:" + (folder_ / "nectar.db").string();
  } else {
    settings.databaseUrl = options_.databaseUrl;
  }
  if (options_.configure) options_.configure(settings);
  try {
    server_ = std::make_unique<GameServer>(settings, options_.accessLog);
    server_->Start();
  } catch (...) {
    // A constructor that throws gets no destructor call, so the folder has to be removed here.
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    throw;
  }
}

EmbeddedServer::~EmbeddedServer() {
  // The server goes first, so that its store is gone before the folder with the database file is
  // deleted. The error_code overload keeps remove_all from throwing out of a destructor.
  server_.reset();
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

unsigned short EmbeddedServer::port() const { return server_->port(); }

std::string EmbeddedServer::url() const {
  return "http://127.0.0.1:" + std::to_string(server_->port()) + options_.prefix;
}

Store& EmbeddedServer::store() { return server_->store(); }

std::vector<WriteResult> EmbeddedServer::Apply(std::vector<WriteOp> ops) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::vector<WriteResult> results;
  store().Write([&](WriteTransaction& tx) { results = ApplyWrites(tx, ops, now); });
  return results;
}

void EmbeddedServer::SeedPlayer(PlayerWrite player) {
  std::vector<WriteOp> ops;
  ops.emplace_back(std::move(player));
  Apply(std::move(ops));
}

// Waits as well, but keeps server_ so that store() still has an object to return.
void EmbeddedServer::Stop() {
  server_->Stop();
  server_->Wait();
}

}  // namespace nectar::gameserver
