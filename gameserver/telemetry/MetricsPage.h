#pragma once
// The metrics page (GET /metrics, outside the prefix, no token): the request and commit figures
// and the state of the server's pools, read at the moment of the request.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gameserver/endpoints/Service.h"
#include "gameserver/store/Store.h"
#include "gameserver/telemetry/CommitMetrics.h"
#include "gameserver/telemetry/RequestMetrics.h"

namespace nectar::gameserver {

struct TaskPoolFigures {
  std::string_view pool;  // "friend_reads", "reads"
  std::size_t threads = 0;
  std::size_t queued = 0;
  std::size_t busy = 0;
};

// The gauges of the moment.
struct ServerFigures {
  std::size_t openConnections = 0;
  std::size_t maxConnections = 0;
  std::uint64_t failedAccepts = 0;
  std::string_view storeKind;
  StorePoolStats storePool;
  std::vector<TaskPoolFigures> pools;
};

std::string MetricsPage(const RequestMetrics& requests, const CommitMetrics& commits, const ServerFigures& figures);

// The reply to a request for the metrics page: the page for GET, 405 for any other method.
HttpReply MetricsReply(std::string_view method, const std::function<std::string()>& page);

}  // namespace nectar::gameserver
