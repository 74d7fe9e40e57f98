/*
 * Puts the whole metrics page together in one text buffer and wraps it in an HTTP reply. The
 * request and commit metrics render themselves from their live counters, while the connection,
 * store and thread pool gauges come from a figures struct the caller has filled beforehand. The
 * helpers append to the same buffer, so the order of the calls is the order of the families on the
 * page.
 */
#include "gameserver/telemetry/MetricsPage.h"

#include "Version.h"
#include "gameserver/telemetry/PrometheusText.h"

namespace nectar::gameserver {
namespace {

void RenderFront(PrometheusText& out, const ServerFigures& f) {
  out.Family("nectar_http_open_connections", "gauge", "Client connections open now.");
  out.Sample("nectar_http_open_connections", {}, static_cast<double>(f.openConnections));
  out.Family("nectar_http_max_connections", "gauge",
             "The cap on open connections; at the cap the longest-idle one is closed.");
  out.Sample("nectar_http_max_connections", {}, static_cast<double>(f.maxConnections));
  out.Family("nectar_http_accept_failures_total", "counter",
             "Accepts that failed for want of file descriptors or memory.");
  out.Sample("nectar_http_accept_failures_total", {}, static_cast<double>(f.failedAccepts));
}

// Idle connections are derived, not counted: 5 open with 2 in use are reported as 3 idle, so the
// two states add up to the open ones.
void RenderStorePool(PrometheusText& out, const ServerFigures& f) {
  const auto& pool = f.storePool;
  out.Family("nectar_store_connections", "gauge",
             "Pooled store connections by state (SQLite: the readers; the writer's connection is its own).");
  out.Sample("nectar_store_connections", {{"store", f.storeKind}, {"state", "in_use"}},
             static_cast<double>(pool.inUse));
  out.Sample("nectar_store_connections", {{"store", f.storeKind}, {"state", "idle"}},
             static_cast<double>(pool.open - pool.inUse));
  // With a limit of 0 the family is left out, header included, so that no reader takes 0 for a
  // real maximum.
  if (pool.limit > 0) {
    out.Family("nectar_store_connections_max", "gauge", "The most store connections the pool opens.");
    out.Sample("nectar_store_connections_max", {{"store", f.storeKind}}, static_cast<double>(pool.limit));
  }
  out.Family("nectar_store_connection_waits_total", "counter",
             "Borrowers that found every store connection in use and waited.");
  out.Sample("nectar_store_connection_waits_total", {{"store", f.storeKind}}, static_cast<double>(pool.waits));
}

// Loops over the pools once per family instead of once in all, because the text format wants the
// samples of a family together under its header.
void RenderTaskPools(PrometheusText& out, const ServerFigures& f) {
  out.Family("nectar_task_pool_threads", "gauge", "Threads of the pools that run blocking work off the HTTP threads.");
  for (const auto& p : f.pools)
    out.Sample("nectar_task_pool_threads", {{"pool", p.pool}}, static_cast<double>(p.threads));
  out.Family("nectar_task_pool_busy_threads", "gauge", "Threads of the pool running a task now.");
  for (const auto& p : f.pools)
    out.Sample("nectar_task_pool_busy_threads", {{"pool", p.pool}}, static_cast<double>(p.busy));
  out.Family("nectar_task_pool_queued_tasks", "gauge", "Tasks waiting for a thread of the pool.");
  for (const auto& p : f.pools)
    out.Sample("nectar_task_pool_queued_tasks", {{"pool", p.pool}}, static_cast<double>(p.queued));
}

}  // namespace

std::string MetricsPage(const RequestMetrics& requests, const CommitMetrics& commits, const ServerFigures& figures) {
  PrometheusText out;
  out.Family("nectar_build_info", "gauge", "The server's version, as a label; always 1.");
  // The value carries nothing; the version is in the label, where queries can join on it.
  out.Sample("nectar_build_info", {{"version", nectar::Version()}}, 1);
  requests.Render(out);
  RenderFront(out, figures);
  commits.Render(out);
  RenderStorePool(out, figures);
  RenderTaskPools(out, figures);
  return out.text();
}

// The page comes as a callback so that it is built after the method check: a refused request costs
// no rendering. The comparison is exact, so HEAD gets the 405 too.
HttpReply MetricsReply(std::string_view method, const std::function<std::string()>& page) {
  if (method != "GET") {
    auto reply = TextReply(405, "only GET is allowed");
    reply.allow = "GET";
    return reply;
  }
  auto reply = TextReply(200, page());
  // Set after TextReply so that this type, with its format version, is the one the reply carries.
  reply.contentType = std::string(kPrometheusContentType);
  return reply;
}

}  // namespace nectar::gameserver
