#pragma once
// Verifies Facebook access tokens with the Graph API: GET <graph>/me?fields=id with the token as
// a bearer credential. Answers are cached briefly, keyed by the token's SHA-256 (the token itself
// is not kept); look-ups run on a small pool of their own, off the HTTP threads.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "gameserver/identity/Identity.h"
#include "gameserver/http/TaskPool.h"

namespace nectar::gameserver {

struct GraphVerifierOptions {
  std::string graphUrl = "https://graph.facebook.com";
  std::chrono::seconds cacheFor{300};        // a verified token
  std::chrono::seconds cacheRefusalFor{10};  // a token Graph refused
  std::chrono::milliseconds timeout{3000};
  int threads = 4;
  std::size_t maxCached = 100000;
};

class GraphVerifier final : public Verifier {
 public:
  explicit GraphVerifier(GraphVerifierOptions options);
  ~GraphVerifier() override;
  void Verify(std::string_view token, std::function<void(Identity)> done) override;
  std::string_view name() const override { return "graph"; }

 private:
  struct Cached {
    Identity identity;
    std::chrono::steady_clock::time_point until;
  };
  Identity Ask(const std::string& token) const;
  void Remember(const std::string& key, const Identity& identity);

  GraphVerifierOptions options_;
  std::mutex mutex_;
  std::unordered_map<std::string, Cached> cache_;
  TaskPool pool_;
};

}  // namespace nectar::gameserver
