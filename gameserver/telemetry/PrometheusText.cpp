/*
 * Appends metric families and samples to one growing string. A caller announces a family first and
 * then adds its samples, an order this code leaves to the caller. Plain samples and the expanded
 * lines of a histogram both go through Line, which writes name, labels and value.
 */
#include "gameserver/telemetry/PrometheusText.h"

#include <charconv>
#include <cmath>

namespace nectar::gameserver {
namespace {

// HELP texts escape backslash and line feed (not quotes).
void AppendHelp(std::string& out, std::string_view help) {
  for (const char ch : help) {
    if (ch == '\\')
      out += "\\\\";
    else if (ch == '\n')
      out += "\\n";
    else
      out += ch;
  }
}

}  // namespace

// Escapes the double quote as well, unlike a help text, since here it would end the value early.
void AppendLabelValue(std::string& out, std::string_view value) {
  out += '"';
  for (const char ch : value) {
    if (ch == '\\')
      out += "\\\\";
    else if (ch == '"')
      out += "\\\"";
    else if (ch == '\n')
      out += "\\n";
    else
      out += ch;
  }
  out += '"';
}

void AppendSampleValue(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
    return;
  }
  // Plain decimals where they stay short (0.0005, not 5e-04: bucket bounds read as written).
  const double magnitude = std::fabs(value);
  // Zero needs its own test because it lies below 1e-6. In this range the fixed form stays far
  // shorter than the buffer, so the result needs no check for overflow; 250 / 1e6 gives 0.00025,
  // while 1e-7 takes the other branch.
  const bool plain = value == 0 || (magnitude >= 1e-6 && magnitude < 1e15);
  char buffer[64];
  const auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                            : std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void PrometheusText::Family(std::string_view name, std::string_view type, std::string_view help) {
  text_ += "# HELP ";
  text_ += name;
  text_ += ' ';
  AppendHelp(text_, help);
  text_ += "\n# TYPE ";
  text_ += name;
  text_ += ' ';
  text_ += type;
  text_ += '\n';
}

void PrometheusText::Sample(std::string_view name, std::initializer_list<Label> labels, double value) {
  Line(name, "", labels, {}, value);
}

void PrometheusText::Histogram(std::string_view name, std::initializer_list<Label> labels,
                               const HistogramCounts& histogram, double unitsPerValue) {
  std::uint64_t cumulative = 0;
  std::string bound;
  for (std::size_t i = 0; i < histogram.counts.size(); ++i) {
    // Each bucket includes those below it: counts 2, 0, 3 are written as 2, 2, 5.
    cumulative += histogram.counts[i];
    bound.clear();
    // The last count has no bound of its own; HUGE_VAL makes its label "+Inf".
    AppendSampleValue(
        bound, i < histogram.bounds.size() ? static_cast<double>(histogram.bounds[i]) / unitsPerValue : HUGE_VAL);
    // The label merely views `bound`, which is cleared in the next round; Line copies the text
    // before that.
    Line(name, "_bucket", labels, {"le", bound}, static_cast<double>(cumulative));
  }
  Line(name, "_sum", labels, {}, static_cast<double>(histogram.sum) / unitsPerValue);
  // The count is the +Inf bucket's, so the two agree even while values are being recorded.
  Line(name, "_count", labels, {}, static_cast<double>(cumulative));
}

void PrometheusText::Line(std::string_view name, std::string_view suffix, std::initializer_list<Label> labels,
                          Label extra, double value) {
  text_ += name;
  text_ += suffix;
  bool first = true;
  // The first label opens the brace and later ones add a comma, so a sample without labels gets no
  // braces at all.
  auto label = [&](const Label& l) {
    text_ += first ? '{' : ',';
    first = false;
    text_ += l.first;
    text_ += '=';
    AppendLabelValue(text_, l.second);
  };
  for (const auto& l : labels) label(l);
  // An empty name means there is no extra label.
  if (!extra.first.empty()) label(extra);
  if (!first) text_ += '}';
  text_ += ' ';
  AppendSampleValue(text_, value);
  text_ += '\n';
}

}  // namespace nectar::gameserver
