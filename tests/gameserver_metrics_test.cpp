// The server's metrics page over loopback HTTP on both stores: per-endpoint counts, refusals by
// kind, latency and commit histograms that read as Prometheus expects; the page's own refusals;
// the text format's escaping; and the structured server lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <thread>

#include <boost/json.hpp>

#include "gameserver/telemetry/PrometheusText.h"
#include "gameserver/telemetry/ServerLog.h"
#include "support/ServerFixture.h"

namespace nectar::test {
namespace {

using Labels = std::map<std::string, std::string>;

struct MetricSample {
  std::string name;
  Labels labels;
  double value = 0;
};

struct MetricsPage {
  std::map<std::string, std::string> types;  // family → type, from "# TYPE"
  std::vector<MetricSample> samples;

  // The value of the one sample with `name` and exactly `labels`; NaN when there is none.
  double Value(std::string_view name, const Labels& labels = {}) const {
    for (const auto& s : samples)
      if (s.name == name && s.labels == labels) return s.value;
    return std::nan("");
  }
  std::vector<MetricSample> Named(std::string_view name) const {
    std::vector<MetricSample> found;
    for (const auto& s : samples)
      if (s.name == name) found.push_back(s);
    return found;
  }
};

// The family a sample belongs to: histograms add _bucket, _sum and _count to theirs.
std::string FamilyOf(const std::string& sample, const std::map<std::string, std::string>& types) {
  for (std::string_view suffix : {"_bucket", "_sum", "_count"})
    if (sample.ends_with(suffix)) {
      auto base = sample.substr(0, sample.size() - suffix.size());
      if (auto it = types.find(base); it != types.end() && it->second == "histogram") return base;
    }
  return sample;
}

// Parses the text format strictly: every sample's family was typed before it, label values are
// quoted with \\, \" and \n escapes, values are numbers.
MetricsPage Parse(const std::string& text) {
  MetricsPage page;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "the page ends with a line feed";
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("# TYPE ")) {
      const auto space = line.find(' ', 7);
      page.types[line.substr(7, space - 7)] = line.substr(space + 1);
      continue;
    }
    if (line.starts_with("# HELP ")) continue;
    MetricSample sample;
    std::size_t i = line.find_first_of("{ ");
    sample.name = line.substr(0, i);
    if (line[i] == '{') {
      ++i;
      while (line[i] != '}') {
        const auto eq = line.find('=', i);
        const auto key = line.substr(i, eq - i);
        i = eq + 1;
        EXPECT_EQ(line[i], '"') << line;
        std::string value;
        for (++i; line[i] != '"'; ++i) {
          if (line[i] == '\\') {
            ++i;
            value += line[i] == 'n' ? '\n' : line[i];
          } else {
            value += line[i];
          }
        }
        ++i;
        if (line[i] == ',') ++i;
        sample.labels[key] = value;
      }
      ++i;
    }
    EXPECT_EQ(line[i], ' ') << line;
    const auto value = line.substr(i + 1);
    sample.value = value == "+Inf" ? HUGE_VAL : std::stod(value);
    EXPECT_TRUE(page.types.contains(FamilyOf(sample.name, page.types))) << "untyped sample: " << line;
    page.samples.push_back(std::move(sample));
  }
  return page;
}

// The buckets of each series of histogram `name` count up to its _count, at bounds that grow.
void ExpectWellFormedHistogram(const MetricsPage& page, const std::string& name) {
  std::map<Labels, std::vector<std::pair<double, double>>> series;  // labels without le → (le, count)
  for (auto sample : page.Named(name + "_bucket")) {
    const double le = sample.labels.at("le") == "+Inf" ? HUGE_VAL : std::stod(sample.labels.at("le"));
    sample.labels.erase("le");
    series[sample.labels].emplace_back(le, sample.value);
  }
  ASSERT_FALSE(series.empty()) << name;
  for (const auto& [labels, buckets] : series) {
    for (std::size_t i = 1; i < buckets.size(); ++i) {
      EXPECT_LT(buckets[i - 1].first, buckets[i].first) << name;
      EXPECT_LE(buckets[i - 1].second, buckets[i].second) << name << ": buckets are cumulative";
    }
    EXPECT_EQ(buckets.back().first, HUGE_VAL) << name;
    EXPECT_EQ(buckets.back().second, page.Value(name + "_count", labels)) << name;
    EXPECT_FALSE(std::isnan(page.Value(name + "_sum", labels))) << name;
  }
}

class GameServerMetrics : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (IsSkipped()) return;
    raw_ = std::make_unique<ServerTestClient>("http://127.0.0.1:" + std::to_string(server().port()));
  }

  // The page, once it counts `requests` answered requests: the last reply may reach the client a
  // moment before the server has recorded it.
  MetricsPage Scrape(double requests) {
    MetricsPage page;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto reply = raw_->Send("GET", "/metrics", "");
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(reply.Header("Content-Type"), gameserver::kPrometheusContentType);
      page = Parse(reply.body);
      double total = 0;
      for (const auto& s : page.Named("nectar_http_requests_total")) total += s.value;
      if (total >= requests) return page;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the page never counted " << requests << " requests";
    return page;
  }

  std::unique_ptr<ServerTestClient> raw_;  // without the prefix
};

TEST_P(GameServerMetrics, CountsEachEndpointByStatusClassAndKindOfRefusal) {
  for (int score = 1; score <= 3; ++score)
    ASSERT_EQ(
        Post("/updateplayerscore", PlayerRecordBody("101", "{\"1\":\"" + std::to_string(score) + "\"}"), "101").status,
        200);
  ASSERT_EQ(Post("/getplayerdata", R"({"FBID":"101"})", "101").status, 200);
  ASSERT_EQ(Post("/getplayerdata", R"({"FBID":"101"})", "").status, 401);
  ASSERT_EQ(Post("/getplayerdata", R"({"FBID":"202"})", "101").status, 403);
  ASSERT_EQ(Post("/getplayerscore", R"({"FBID":)", "101").status, 400);
  // Refused while its body is read, on the connection of the request before: counted (and
  // logged) under its own path, not that one's.
  ASSERT_EQ(Post("/log", std::string(65 * 1024, 'x'), "101").status, 413);
  ASSERT_EQ(Post("/nosuchendpoint", "{}", "101").status, 404);
  ASSERT_EQ(raw_->Send("GET", "/health", "").status, 200);

  const auto page = Scrape(10);
  const std::map<std::pair<std::string, std::string>, double> requests = {
      {{"/updateplayerscore", "2xx"}, 3},
      {{"/getplayerdata", "2xx"}, 1},
      {{"/getplayerdata", "4xx"}, 2},
      {{"/getplayerscore", "4xx"}, 1},
      {{"/log", "4xx"}, 1},
      {{"other", "4xx"}, 1},
      {{"/health", "2xx"}, 1},
  };
  for (const auto& [key, count] : requests)
    EXPECT_EQ(page.Value("nectar_http_requests_total", {{"endpoint", key.first}, {"code", key.second}}), count)
        << key.first << " " << key.second;
  EXPECT_EQ(page.Named("nectar_http_requests_total").size(), requests.size()) << "no series for what was not hit";

  const std::map<std::pair<std::string, std::string>, double> errors = {
      {{"/getplayerdata", "unauthorized"}, 1},
      {{"/getplayerdata", "forbidden"}, 1},
      {{"/getplayerscore", "bad_request"}, 1},
      {{"/log", "too_large"}, 1},
      {{"other", "not_found"}, 1},
  };
  for (const auto& [key, count] : errors)
    EXPECT_EQ(page.Value("nectar_http_request_errors_total", {{"endpoint", key.first}, {"kind", key.second}}), count)
        << key.first << " " << key.second;
  EXPECT_EQ(page.Named("nectar_http_request_errors_total").size(), errors.size());
  const auto lines = accessLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find(R"("path":"/plumswirlv1/log","status":413)") != std::string::npos;
  }));

  ExpectWellFormedHistogram(page, "nectar_http_request_duration_seconds");
  EXPECT_EQ(page.Value("nectar_http_request_duration_seconds_count", {{"endpoint", "/getplayerdata"}}), 3);

  // Each score write is one operation; however they were batched, the batches add up to three.
  ExpectWellFormedHistogram(page, "nectar_store_batch_operations");
  ExpectWellFormedHistogram(page, "nectar_store_commit_duration_seconds");
  EXPECT_EQ(page.Value("nectar_store_batch_operations_sum"), 3);
  EXPECT_GE(page.Value("nectar_store_batch_operations_count"), 1);
  EXPECT_EQ(page.Value("nectar_store_commit_duration_seconds_count"),
            page.Value("nectar_store_batch_operations_count"));
  EXPECT_EQ(page.Value("nectar_store_commit_failures_total"), 0);

  // The gauges of the moment: this test's two connections, the pools.
  EXPECT_GE(page.Value("nectar_http_open_connections"), 1);
  const std::string kind(store().kind());
  EXPECT_GE(page.Value("nectar_store_connections", {{"store", kind}, {"state", "idle"}}), 1);
  EXPECT_EQ(page.Value("nectar_store_connection_waits_total", {{"store", kind}}), 0);
  EXPECT_EQ(page.Value("nectar_task_pool_queued_tasks", {{"pool", "friend_reads"}}), 0);
  EXPECT_GE(page.Value("nectar_task_pool_threads", {{"pool", "friend_reads"}}), 1);
}

TEST_P(GameServerMetrics, ThePageIsNotCountedAndRefusesOtherMethods) {
  struct Case {
    std::string method;
    std::string path;
    int status;
    std::string allow;
  };
  const std::vector<Case> cases = {
      {"POST", "/metrics", 405, "GET"},
      {"DELETE", "/metrics", 405, "GET"},
      {"GET", "/plumswirlv1/metrics", 404, ""},  // an endpoint name the prefix does not have
      {"GET", "/metrics/x", 404, ""},
  };
  for (const auto& c : cases) {
    const auto reply = raw_->Send(c.method, c.path, "");
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(reply.Header("Allow"), c.allow) << c.method << " " << c.path;
  }
  // The scrapes themselves (and the refused ones) are no endpoint's figures; the two refusals
  // that are not /metrics count as unknown paths.
  Scrape(2);
  const auto page = Scrape(2);
  EXPECT_EQ(page.Value("nectar_http_requests_total", {{"endpoint", "other"}, {"code", "4xx"}}), 2);
  EXPECT_EQ(page.Named("nectar_http_requests_total").size(), 1u);
  for (const auto& s : page.samples)
    EXPECT_NE(s.labels.contains("endpoint") ? s.labels.at("endpoint") : "", "/metrics") << s.name;
}

INSTANTIATE_TEST_SUITE_P(Stores, GameServerMetrics, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         StoreKindName);

TEST(PrometheusText, EscapesLabelValuesAndHelpAndWritesNumbersPlainly) {
  gameserver::PrometheusText out;
  out.Family("x_total", "counter", "a \\ help\nwith \"quotes\"");
  out.Sample("x_total", {{"path", "a\"b\\c\nd"}, {"k", ""}}, 3);
  out.Sample("x_total", {}, 0.0005);
  out.Sample("x_total", {}, 1e20);
  out.Sample("x_total", {}, HUGE_VAL);
  EXPECT_EQ(out.text(),
            "# HELP x_total a \\\\ help\\nwith \"quotes\"\n"
            "# TYPE x_total counter\n"
            "x_total{path=\"a\\\"b\\\\c\\nd\",k=\"\"} 3\n"
            "x_total 0.0005\n"
            "x_total 1e+20\n"
            "x_total +Inf\n");
}

TEST(ServerLog, EachLineIsOneJsonObjectWithItsFields) {
  const auto line = gameserver::ServerLogLine(gameserver::LogLevel::Error, "store.write_failed",
                                              "a write failed: \"disk\"\nfull", {{"reason", "full"}, {"count", 3}},
                                              std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)));
  ASSERT_TRUE(line.ends_with("}\n"));
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line, whatever the message holds";
  const auto object = boost::json::parse(line).as_object();
  EXPECT_EQ(object.at("time"), "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(object.at("level"), "error");
  EXPECT_EQ(object.at("event"), "store.write_failed");
  EXPECT_EQ(object.at("message"), "a write failed: \"disk\"\nfull");
  EXPECT_EQ(object.at("reason"), "full");
  EXPECT_EQ(object.at("count"), 3);
}

// Each thread keeps the text of the last second it stamped: stamps of the same second, of the
// next, of an earlier one again and of a time before 1970 are each their own instant's.
TEST(ServerLog, TimestampsAreTheirInstantsInAnyOrder) {
  using std::chrono::milliseconds;
  const auto at = [](std::int64_t ms) { return std::chrono::system_clock::time_point(milliseconds(ms)); };
  const struct {
    std::int64_t ms;
    const char* text;
  } stamps[] = {
      {1767225600000, "2026-01-01T00:00:00.000Z"},
      {1767225600999, "2026-01-01T00:00:00.999Z"},
      {1767225601007, "2026-01-01T00:00:01.007Z"},
      {1767225599050, "2025-12-31T23:59:59.050Z"},
      {1767225600120, "2026-01-01T00:00:00.120Z"},
      {0, "1970-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& stamp : stamps) EXPECT_EQ(gameserver::UtcTimestamp(at(stamp.ms)), stamp.text) << stamp.ms;
}

}  // namespace
}  // namespace nectar::test
