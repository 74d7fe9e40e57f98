/*
 * Files each answered request under a route and later prints the figures per route. Observe maps
 * the path to an index into a fixed array and updates the status class, error kind and latency
 * there; Render walks the same array and turns indexes back into names. Unknown paths share one
 * slot, so clients asking for random paths cannot add new series.
 */
#include "gameserver/telemetry/RequestMetrics.h"

#include <optional>

namespace nectar::gameserver {
namespace {

constexpr std::string_view kClassNames[] = {"1xx", "2xx", "3xx", "4xx", "5xx"};
// Indexed by ErrorKind, so the order must be that of the enum. The assertion below compares the
// lengths, not the order; a new kind needs its name at the same position.
constexpr std::string_view kErrorNames[] = {
    "bad_request", "unauthorized",       "forbidden",    "not_found",        "method_not_allowed",
    "conflict",    "too_large",          "rate_limited", "header_too_large", "other_client_error",
    "unavailable", "other_server_error", "internal",
};
static_assert(std::size(kErrorNames) == kErrorKinds);

// The internal flag outranks the status: a reply that began as 200 and was cut short counts as
// "internal", though its class stays 2xx. Otherwise listed codes have their own kind, 418 falls to
// the other client errors, 500 to the other server errors, and 302 is no error.
std::optional<ErrorKind> ErrorOf(int status, bool internalError) {
  if (internalError) return ErrorKind::Internal;
  switch (status) {
    case 400:
      return ErrorKind::BadRequest;
    case 401:
      return ErrorKind::Unauthorized;
    case 403:
      return ErrorKind::Forbidden;
    case 404:
      return ErrorKind::NotFound;
    case 405:
      return ErrorKind::MethodNotAllowed;
    case 409:
      return ErrorKind::Conflict;
    case 413:
      return ErrorKind::TooLarge;
    case 429:
      return ErrorKind::RateLimited;
    case 431:
      return ErrorKind::HeaderTooLarge;
    case 503:
      return ErrorKind::Unavailable;
    default:
      break;
  }
  if (status >= 500) return ErrorKind::OtherServerError;
  if (status >= 400) return ErrorKind::OtherClientError;
  return std::nullopt;
}

}  // namespace

RequestMetrics::RequestMetrics(std::string prefix) : prefix_(std::move(prefix)) {}

// "/health" is compared with the whole path, without the prefix. A path equal to the prefix has no
// endpoint left to look up and counts as "other".
std::size_t RequestMetrics::RouteOf(std::string_view path) const {
  if (path == "/health") return kHealth;
  if (path.size() > prefix_.size() && path.starts_with(prefix_))
    if (const auto endpoint = FindEndpoint(path.substr(prefix_.size()))) return static_cast<std::size_t>(*endpoint);
  return kOther;
}

// The reverse of RouteOf: indexes below kHealth are the Endpoint values themselves.
std::string_view RequestMetrics::RouteName(std::size_t route) {
  if (route == kHealth) return "/health";
  if (route == kOther) return "other";
  return EndpointPath(static_cast<Endpoint>(route));
}

void RequestMetrics::Observe(std::string_view path, int status, std::chrono::microseconds took, bool internalError) {
  // Reading the metrics should not change the figures being read.
  if (path == kMetricsPath) return;
  auto& route = routes_[RouteOf(path)];
  // 404 / 100 - 1 is 3, the slot of "4xx". A status outside 100 to 599 has no slot and is skipped
  // here, but its latency still counts.
  if (status >= 100 && status < 600) route.byClass[static_cast<std::size_t>(status / 100 - 1)].Add();
  if (const auto error = ErrorOf(status, internalError)) route.errors[static_cast<std::size_t>(*error)].Add();
  route.latency.Observe(static_cast<std::uint64_t>(std::max<std::int64_t>(0, took.count())));
}

void RequestMetrics::Render(PrometheusText& out) const {
  out.Family("nectar_http_requests_total", "counter",
             "Requests answered, by endpoint (path below the prefix; \"other\": unknown paths and requests "
             "refused before routing) and status class.");
  // The counter is read once into `n`, so the value tested is the value printed even while
  // requests are being recorded.
  for (std::size_t r = 0; r < kRoutes; ++r)
    for (std::size_t c = 0; c < std::size(kClassNames); ++c)
      if (const auto n = routes_[r].byClass[c].value())
        out.Sample("nectar_http_requests_total", {{"endpoint", RouteName(r)}, {"code", kClassNames[c]}},
                   static_cast<double>(n));

  out.Family("nectar_http_request_errors_total", "counter",
             "Requests refused (4xx) or failed (5xx, and \"internal\": the reply Error or a reply in parts cut "
             "short), by endpoint and kind.");
  for (std::size_t r = 0; r < kRoutes; ++r)
    for (std::size_t k = 0; k < kErrorKinds; ++k)
      if (const auto n = routes_[r].errors[k].value())
        out.Sample("nectar_http_request_errors_total", {{"endpoint", RouteName(r)}, {"kind", kErrorNames[k]}},
                   static_cast<double>(n));

  out.Family("nectar_http_request_duration_seconds", "histogram",
             "Time from a request's header to the end of its reply, by endpoint.");
  // One array serves all routes: each histogram is written out before the next Read overwrites the
  // counts it points to.
  std::array<std::uint64_t, Histogram<kLatencyBoundsUs>::kBuckets> counts{};
  for (std::size_t r = 0; r < kRoutes; ++r) {
    if (routes_[r].latency.empty()) continue;
    out.Histogram("nectar_http_request_duration_seconds", {{"endpoint", RouteName(r)}}, routes_[r].latency.Read(counts),
                  1e6);
  }
}

}  // namespace nectar::gameserver
