/*
 * Resolves a token to a user id by asking Graph, with a cache in front. Verify answers an empty
 * token or a fresh cache entry on the caller's thread; otherwise a pool task runs the blocking
 * request in Ask, passes the outcome to Remember and calls `done` from the pool thread. Callers
 * and pool threads share the cache under mutex_, while each pool thread has its own curl handle,
 * so requests run without that lock.
 */
#include "gameserver/identity/GraphVerifier.h"

#include <curl/curl.h>

#include <boost/json.hpp>

#include "gameserver/endpoints/Ids.h"
#include "gameserver/identity/TokenDigest.h"

namespace nectar::gameserver {
namespace {

constexpr std::size_t kMaxAnswer = 16 * 1024;

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* answer = static_cast<std::string*>(user);
  // Taking fewer bytes than curl handed over aborts the transfer, so an answer above 16 KiB ends
  // as Unavailable in Ask.
  if (answer->size() + size * count > kMaxAnswer) return 0;
  answer->append(data, size * count);
  return size * count;
}

// One easy handle per pool thread, so connections to Graph are kept alive between look-ups.
struct CurlHandle {
  CURL* curl = curl_easy_init();
  ~CurlHandle() { curl_easy_cleanup(curl); }
};

}  // namespace

GraphVerifier::GraphVerifier(GraphVerifierOptions options) : options_(std::move(options)), pool_(options_.threads) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

// Pool tasks use `this`, so the pool is stopped while the cache, mutex and options still exist.
GraphVerifier::~GraphVerifier() { pool_.Stop(); }

void GraphVerifier::Verify(std::string_view token, std::function<void(Identity)> done) {
  if (token.empty()) return done(Identity{Identity::Status::Missing, {}});
  std::string key = TokenDigest(token);
  {
    std::lock_guard lock(mutex_);
    auto it = cache_.find(key);
    if (it != cache_.end() && it->second.until > std::chrono::steady_clock::now()) return done(it->second.identity);
  }
  pool_.Post([this, token = std::string(token), key = std::move(key), done = std::move(done)] {
    auto identity = Ask(token);
    // An outage says nothing about the token, so it is not cached and the next request asks again.
    if (identity.status != Identity::Status::Unavailable) Remember(key, identity);
    done(std::move(identity));
  });
}

Identity GraphVerifier::Ask(const std::string& token) const {
  thread_local CurlHandle handle;
  CURL* curl = handle.curl;
  if (!curl) return Identity{Identity::Status::Unavailable, {}};
  // Drops the previous look-up's options, which point at strings already destroyed, but keeps open
  // connections.
  curl_easy_reset(curl);
  const std::string url = options_.graphUrl + "/me?fields=id";
  const std::string authorization = "Authorization: Bearer " + token;
  curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
  std::string answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
  // Keeps curl's timeouts from using signals, which do not suit several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  const CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // These say nothing about the token; a 401, say, goes on to Invalid and is cached for
  // cacheRefusalFor.
  if (rc != CURLE_OK || status >= 500 || status == 429) return Identity{Identity::Status::Unavailable, {}};
  if (status != 200) return Identity{Identity::Status::Invalid, {}};

  boost::system::error_code ec;
  auto value = boost::json::parse(answer, ec);
  const auto* object = ec ? nullptr : value.if_object();
  const auto* id = object ? object->if_contains("id") : nullptr;
  if (!id || !id->is_string() || !IsValidId(id->get_string())) return Identity{Identity::Status::Invalid, {}};
  return Identity{Identity::Status::Verified, std::string(id->get_string())};
}

void GraphVerifier::Remember(const std::string& key, const Identity& identity) {
  const auto now = std::chrono::steady_clock::now();
  const auto ttl = identity.status == Identity::Status::Verified ? options_.cacheFor : options_.cacheRefusalFor;
  std::lock_guard lock(mutex_);
  if (cache_.size() >= options_.maxCached)
    std::erase_if(cache_, [&](const auto& entry) { return entry.second.until <= now; });
  // Still full after the sweep means every entry is fresh, so all are dropped to make room.
  if (cache_.size() >= options_.maxCached) cache_.clear();
  cache_[key] = Cached{identity, now + ttl};
}

}  // namespace nectar::gameserver
