#pragma once
// Per-endpoint request figures of the HTTP front: answers by status class, refusals and failures
// by kind, and a latency histogram. Recording is a few relaxed atomic additions; the figures are
// only gathered when the metrics page is read.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gameserver/endpoints/Endpoints.h"
#include "gameserver/telemetry/Instruments.h"

namespace nectar::gameserver {

// Latency bounds in microseconds, 100 µs to 10 s.
inline constexpr std::uint64_t kLatencyBoundsUs[] = {
    100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000, 250000, 500000, 1000000, 2500000, 5000000, 10000000};

// What went wrong with a request, from its answer.
enum class ErrorKind {
  BadRequest,        // 400
  Unauthorized,      // 401
  Forbidden,         // 403
  NotFound,          // 404
  MethodNotAllowed,  // 405
  Conflict,          // 409
  TooLarge,          // 413
  RateLimited,       // 429
  HeaderTooLarge,    // 431
  OtherClientError,  // any other 4xx
  Unavailable,       // 503: the identity service or the store cannot be reached
  OtherServerError,  // any other 5xx
  Internal,          // the reply "Error", or a reply in parts cut short
};
inline constexpr std::size_t kErrorKinds = static_cast<std::size_t>(ErrorKind::Internal) + 1;

class RequestMetrics {
 public:
  // The path of the metrics page, which is not counted among the requests.
  static constexpr std::string_view kMetricsPath = "/metrics";

  explicit RequestMetrics(std::string prefix);

  // One answered request, with the path it asked for (without the query).
  void Observe(std::string_view path, int status, std::chrono::microseconds took, bool internalError);
  // The families nectar_http_requests_total, nectar_http_request_errors_total and
  // nectar_http_request_duration_seconds; a series appears once it has counted something.
  void Render(PrometheusText& out) const;

 private:
  // The endpoints, then /health, then every other path (unknown, or refused before routing).
  static constexpr std::size_t kHealth = kEndpointCount;
  static constexpr std::size_t kOther = kEndpointCount + 1;
  static constexpr std::size_t kRoutes = kEndpointCount + 2;

  struct Route {
    std::array<Counter, 5> byClass;  // 1xx … 5xx
    std::array<Counter, kErrorKinds> errors;
    Histogram<kLatencyBoundsUs> latency;
  };

  std::size_t RouteOf(std::string_view path) const;
  static std::string_view RouteName(std::size_t route);

  std::string prefix_;
  std::array<Route, kRoutes> routes_;
};

}  // namespace nectar::gameserver
