#pragma once
// Writes metrics in the Prometheus text exposition format (version 0.0.4): a "# HELP" and a
// "# TYPE" line per family, then its samples, label values escaped.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace nectar::gameserver {

inline constexpr std::string_view kPrometheusContentType = "text/plain; version=0.0.4; charset=utf-8";

using Label = std::pair<std::string_view, std::string_view>;

// A histogram as read at one moment: a count per bucket (not cumulative; the last one counts the
// values above every bound) and the sum of the values, in the units of the bounds.
struct HistogramCounts {
  std::span<const std::uint64_t> bounds;
  std::span<const std::uint64_t> counts;  // bounds.size() + 1
  std::uint64_t sum = 0;
};

class PrometheusText {
 public:
  // Starts a family; `type` is "counter", "gauge" or "histogram".
  void Family(std::string_view name, std::string_view type, std::string_view help);
  void Sample(std::string_view name, std::initializer_list<Label> labels, double value);
  // The _bucket (cumulative, with le="+Inf"), _sum and _count samples of `name`. Bounds and sum
  // are divided by `unitsPerValue` (1e6 turns microseconds into seconds).
  void Histogram(std::string_view name, std::initializer_list<Label> labels, const HistogramCounts& histogram,
                 double unitsPerValue = 1);
  const std::string& text() const { return text_; }

 private:
  void Line(std::string_view name, std::string_view suffix, std::initializer_list<Label> labels, Label extra,
            double value);
  std::string text_;
};

// `value` as a label value between quotes: backslash, double quote and line feed escaped.
void AppendLabelValue(std::string& out, std::string_view value);
// `value` as a sample value: the shortest text that reads back as the same number; "+Inf",
// "-Inf" and "NaN" for those.
void AppendSampleValue(std::string& out, double value);

}  // namespace nectar::gameserver
