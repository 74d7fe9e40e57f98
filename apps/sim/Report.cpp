/*
 * Turns a report into a single HTML page with its style sheet and charts inside it, so the page
 * needs no other file. RenderHtml walks the sections and lets the type of each block choose a
 * Render overload, which returns finished markup as a string. Charts go through ChartPainter,
 * which first finds the ranges of both axes and then draws grid and series with the scales they
 * give. Text taken from the report passes through EscapeHtml on its way into the markup, and
 * WriteHtml puts the result on disk.
 */
#include "Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/engine/Preferences.h"

namespace nectar::sim::report {

namespace {

// The class names here are the ones that ToneClass and the Render functions write, so a name has
// to change in both places. The title bar's background is missing on purpose: RenderHtml adds it
// from the palette.
constexpr const char* kStyle = R"(
*{box-sizing:border-box}
body{margin:0;font-family:"DejaVu Sans",Verdana,sans-serif;font-size:14px;color:#1b1f24;background:#f4f5f7}
header.bar{color:#fff;padding:18px 28px 14px}
header.bar h1{margin:0;font-size:22px;font-weight:bold;display:inline-block}
header.bar .verdict{display:inline-block;margin-left:14px;padding:2px 10px;border-radius:10px;font-weight:bold;background:#fff;color:#1d4e89}
header.bar .verdict.good{background:#c9f0c2;color:#1d6b12}
header.bar .verdict.bad{background:#ffd0cc;color:#a31515}
header.bar p{margin:6px 0 0;color:#dbe6f3;white-space:pre-wrap}
nav{background:#fff;border-bottom:1px solid #d8dce2;padding:8px 28px}
nav a{margin-right:18px;color:#1d4e89;text-decoration:none}
main{padding:8px 28px 40px;max-width:1280px}
section{background:#fff;border:1px solid #d8dce2;border-radius:6px;margin:18px 0;padding:4px 20px 16px}
h2{font-size:18px;margin:14px 0 10px;color:#1d4e89}
h3{font-size:14px;margin:12px 0 4px}
p{white-space:pre-wrap}
.figures{display:flex;flex-wrap:wrap;gap:12px;margin:8px 0}
.figure{border:1px solid #d8dce2;border-radius:6px;padding:8px 14px;min-width:120px}
.figure .value{display:block;font-size:24px;font-weight:bold}
.figure .label{color:#5a6270}
table{border-collapse:collapse;margin:8px 0;font-size:13px}
th,td{border:1px solid #d8dce2;padding:4px 8px;text-align:left;vertical-align:top;white-space:pre-wrap}
th{background:#eef1f5}
ul.lines{list-style:none;margin:2px 0 8px;padding:0 0 0 14px;font-family:"DejaVu Sans Mono",monospace;font-size:12.5px}
ul.lines li{white-space:pre-wrap;padding:1px 0}
ul.lines .label{display:inline-block;min-width:9em;color:#5a6270}
details{margin:4px 0}
summary{cursor:pointer}
.chart{display:inline-block;margin:8px 24px 8px 0;vertical-align:top}
.chart .title{font-weight:bold;margin-bottom:2px}
.legend span{display:inline-block;margin-right:14px;font-size:12px}
.legend i{display:inline-block;width:14px;height:4px;margin-right:5px;vertical-align:middle}
.muted{color:#6b7380}.good{color:#1d7a12}.bad{color:#b3141b;font-weight:bold}.notice{color:#8a5a00}
.added{color:#1d7a12}.removed{color:#b3141b}
tr.good td{background:#f0faee}tr.bad td{background:#fdeceb}tr.notice td{background:#fff6e0}tr.muted td{color:#6b7380}
)";

// "plain" has no rule in kStyle, so such blocks keep the colours around them.
const char* ToneClass(Tone tone) {
  switch (tone) {
    case Tone::Plain:
      return "plain";
    case Tone::Muted:
      return "muted";
    case Tone::Good:
      return "good";
    case Tone::Bad:
      return "bad";
    case Tone::Notice:
      return "notice";
    case Tone::Added:
      return "added";
    case Tone::Removed:
      return "removed";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, which lets
  // a compiler warn when a new tone is not handled.
  return "plain";
}

// A number as a chart prints it: at most six significant digits, no trailing zeros.
std::string Number(double value) {
  if (std::abs(value) < 1e-9) value = 0;  // no "-0" or "1e-17" at the origin
  char text[32];
  // 0.25 prints as "0.25" and 1234567 as "1.23457e+06".
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// A coordinate in the SVG, to a tenth of a pixel.
std::string Coordinate(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// --- charts -------------------------------------------------------------------------------------

constexpr double kChartWidth = 540;
constexpr double kChartHeight = 240;
// The margins around the plot hold the labels. They leave an area 468 wide (x from 56 to 524) and
// 188 high (y from 12 to 200).
constexpr double kLeft = 56, kRight = 16, kTop = 12, kBottom = 40;
// A series of more points than this is drawn without a dot on each.
constexpr std::size_t kMostDots = 40;

// Ticks at a round step (1, 2 or 5 times a power of ten) covering [low, high].
struct Axis {
  // low and high must differ, since X and Y divide by their distance; RoundAxis sees to that.
  double low = 0;
  double high = 1;
  double step = 1;
};

// For 3 to 47 a quarter of the range is 11, which is 1.1 times 10, so the step becomes 20 and the
// axis runs from 0 to 60.
Axis RoundAxis(double low, double high) {
  if (!(high > low)) {
    // One value: a unit range around it (from 0 when it is positive and small).
    const double pad = std::max(1.0, std::abs(low) * 0.1);
    // high is set first because the next line overwrites low. A single value of 5 has a pad of 1
    // and gives 0 to 6; a value of 200 has a pad of 20 and gives 180 to 220.
    high = low + pad;
    low = low >= 0 && low < pad * 10 ? std::min(low, 0.0) : low - pad;
  }
  const double raw = (high - low) / 4;
  // The range is above zero by now, which the logarithm needs.
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double fraction = raw / magnitude;
  // The fraction lies between 1 and 10, so the step is rounded up to the next of 1, 2, 5 or 10 and
  // there are never many more than four parts.
  const double step = (fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10) * magnitude;
  // Rounding low down and high up keeps the data inside the axis.
  return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

// Points beyond +-1e15 are left out with NaN and infinity: no count gets there, and the axis
// arithmetic stays finite.
bool Drawable(const std::pair<double, double>& p) {
  constexpr double kLimit = 1e15;
  // A comparison with NaN is false, so NaN fails here without a test of its own, as infinity does
  // by being too large.
  return std::abs(p.first) < kLimit && std::abs(p.second) < kLimit;
}

class ChartPainter {
 public:
  explicit ChartPainter(const Chart& chart) : chart_(chart) {}

  std::string Paint() {
    // Must come first: it sets x_ and y_, on which X, Y and Grid depend. When no point can be
    // drawn, a short text takes the place of the chart.
    if (!FindRanges())
      return "<div class=\"chart\"><div class=\"title\">" + EscapeHtml(chart_.title) +
             "</div><p class=\"muted\">nothing to draw</p></div>\n";
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kChartWidth) + "\" height=\"" +
                      Number(kChartHeight) + "\" viewBox=\"0 0 " + Number(kChartWidth) + " " + Number(kChartHeight) +
                      "\" role=\"img\" font-family=\"DejaVu Sans,sans-serif\" font-size=\"11\">";
    svg += "<title>" + EscapeHtml(chart_.title) + "</title>";
    // SVG paints in document order, so the grid goes in before the series that lie over it.
    svg += Grid();
    for (std::size_t i = 0; i < chart_.series.size(); ++i) svg += SeriesPaths(chart_.series[i], Colour(i));
    svg += "</svg>";
    std::string legend = "<div class=\"legend\">";
    // The legend uses the same index as the lines above, which is what makes their colours agree.
    for (std::size_t i = 0; i < chart_.series.size(); ++i)
      legend += "<span><i style=\"background:" + std::string(Colour(i)) + "\"></i>" +
                EscapeHtml(chart_.series[i].name) + "</span>";
    legend += "</div>";
    return "<div class=\"chart\"><div class=\"title\">" + EscapeHtml(chart_.title) + "</div>" + svg + legend +
           "</div>\n";
  }

 private:
  // Colours start over when there are more series than palette entries.
  static const char* Colour(std::size_t i) { return Palette::kSeries[i % Palette::kSeriesCount]; }

  bool FindRanges() {
    // Starting from the infinities, the first drawable point sets both ends of x.
    double xLow = std::numeric_limits<double>::infinity(), xHigh = -xLow;
    // y starts from 0 and not from the data, so zero is always on the axis: values from 40 to 60
    // are drawn on 0 to 60. If all values are 0, RoundAxis opens the range to 0 to 1.
    double yLow = 0, yHigh = 0;
    bool any = false;
    for (const auto& series : chart_.series)
      for (const auto& p : series.points) {
        if (!Drawable(p)) continue;
        any = true;
        xLow = std::min(xLow, p.first);
        xHigh = std::max(xHigh, p.first);
        yLow = std::min(yLow, p.second);
        yHigh = std::max(yHigh, p.second);
      }
    if (!any) return false;
    // The x axis spans the data exactly (ticks at round values within it); y starts at a round value.
    x_ = RoundAxis(xLow, xHigh);
    // With a single x value the rounded range stays, because an exact one would have no width and
    // X would divide by zero.
    if (xHigh > xLow) {
      x_.low = xLow;
      x_.high = xHigh;
    }
    y_ = RoundAxis(yLow, yHigh);
    return true;
  }

  double X(double x) const { return kLeft + (x - x_.low) / (x_.high - x_.low) * (kChartWidth - kLeft - kRight); }
  // SVG's y grows downward, so the scale is turned over: y_.low lands at 200 and y_.high at 12.
  double Y(double y) const {
    return kChartHeight - kBottom - (y - y_.low) / (y_.high - y_.low) * (kChartHeight - kTop - kBottom);
  }

  std::string Grid() const {
    std::string out = "<g stroke=\"#d8dce2\" stroke-width=\"1\">";
    // Labels are gathered apart from the lines, since they need a group with a fill instead of a
    // stroke.
    std::string labels = "<g fill=\"#5a6270\">";
    // The step divides the range into about four parts.
    for (int i = 0; i < 50 && y_.low + i * y_.step <= y_.high + y_.step * 1e-6; ++i) {
      const double value = y_.low + i * y_.step, y = Y(value);
      out += "<line x1=\"" + Coordinate(kLeft) + "\" y1=\"" + Coordinate(y) + "\" x2=\"" +
             Coordinate(kChartWidth - kRight) + "\" y2=\"" + Coordinate(y) + "\"/>";
      // The 4 extra pixels lower the baseline, so that the number sits level with its line.
      labels += "<text x=\"" + Coordinate(kLeft - 6) + "\" y=\"" + Coordinate(y + 4) + "\" text-anchor=\"end\">" +
                Number(value) + "</text>";
    }
    // The first round value at or after the start of the data: for data from 3 to 47 with a step
    // of 20, the ticks are 20 and 40.
    const double firstX = std::ceil(x_.low / x_.step - 1e-6) * x_.step;
    for (int i = 0; i < 50 && firstX + i * x_.step <= x_.high + x_.step * 1e-6; ++i) {
      const double value = firstX + i * x_.step, x = X(value);
      labels += "<text x=\"" + Coordinate(x) + "\" y=\"" + Coordinate(kChartHeight - kBottom + 15) +
                "\" text-anchor=\"middle\">" + Number(value) + "</text>";
    }
    out += "</g><g stroke=\"#5a6270\" stroke-width=\"1\"><line x1=\"" + Coordinate(kLeft) + "\" y1=\"" +
           Coordinate(kTop) + "\" x2=\"" + Coordinate(kLeft) + "\" y2=\"" + Coordinate(kChartHeight - kBottom) +
           "\"/><line x1=\"" + Coordinate(kLeft) + "\" y1=\"" + Coordinate(kChartHeight - kBottom) + "\" x2=\"" +
           Coordinate(kChartWidth - kRight) + "\" y2=\"" + Coordinate(kChartHeight - kBottom) + "\"/></g>";
    labels += "<text x=\"" + Coordinate((kLeft + kChartWidth - kRight) / 2) + "\" y=\"" + Coordinate(kChartHeight - 6) +
              "\" text-anchor=\"middle\">" + EscapeHtml(chart_.xLabel) + "</text>";
    labels += "<text transform=\"translate(12 " + Coordinate((kTop + kChartHeight - kBottom) / 2) +
              ") rotate(-90)\" text-anchor=\"middle\">" + EscapeHtml(chart_.yLabel) + "</text></g>";
    return out + labels;
  }

  // The series' polylines (one per unbroken run of points) and, when there are few points, a dot
  // on each with its value as a tooltip.
  std::string SeriesPaths(const Series& series, const char* colour) const {
    std::string out;
    std::string points;
    std::size_t inRun = 0;
    double lastY = 0;
    auto flush = [&] {
      // A line needs two points, so a run of one adds no polyline.
      if (inRun > 1)
        out += "<polyline fill=\"none\" stroke=\"" + std::string(colour) +
               "\" stroke-width=\"2.5\" stroke-linejoin=\"round\" points=\"" + points + "\"/>";
      points.clear();
      inRun = 0;
    };
    for (const auto& p : series.points) {
      // A point that cannot be drawn ends the run, which leaves a gap instead of a line across it.
      if (!Drawable(p)) {
        flush();
        continue;
      }
      // A stepped series holds its old value up to the new x: from (1, 5) to (2, 8) the line
      // passes through (2, 5). The first point of a run has no old value and gets no corner.
      if (series.stepped && inRun > 0) points += Coordinate(X(p.first)) + "," + Coordinate(Y(lastY)) + " ";
      points += Coordinate(X(p.first)) + "," + Coordinate(Y(p.second)) + " ";
      lastY = p.second;
      ++inRun;
    }
    // The last run has no undrawable point after it to end it.
    flush();
    // Only drawable points count towards the limit, so 60 points of which 30 can be drawn still
    // get their dots.
    const std::size_t drawable = std::count_if(series.points.begin(), series.points.end(), Drawable);
    if (drawable > kMostDots) return out;
    for (const auto& p : series.points) {
      if (!Drawable(p)) continue;
      out += "<circle cx=\"" + Coordinate(X(p.first)) + "\" cy=\"" + Coordinate(Y(p.second)) + "\" r=\"3\" fill=\"" +
             colour + "\"><title>" + EscapeHtml(series.name) + ": " + Number(p.second) + " at " +
             EscapeHtml(chart_.xLabel) + " " + Number(p.first) + "</title></circle>";
    }
    return out;
  }

  // Held by reference, so the painter must not outlive its chart; Render uses it within one
  // expression.
  const Chart& chart_;
  Axis x_, y_;
};

// --- the other blocks ---------------------------------------------------------------------------

std::string Render(const Figures& block) {
  std::string out = "<div class=\"figures\">";
  for (const auto& f : block.figures)
    out += "<div class=\"figure " + std::string(ToneClass(f.tone)) + "\"><span class=\"value\">" + EscapeHtml(f.value) +
           "</span><span class=\"label\">" + EscapeHtml(f.label) + "</span></div>";
  return out + "</div>\n";
}

std::string Render(const Paragraph& block) {
  return "<p class=\"" + std::string(ToneClass(block.tone)) + "\">" + EscapeHtml(block.text) + "</p>\n";
}

std::string Render(const Table& block) {
  std::string out = "<table><thead><tr>";
  for (const auto& column : block.columns) out += "<th>" + EscapeHtml(column) + "</th>";
  out += "</tr></thead><tbody>\n";
  for (std::size_t r = 0; r < block.rows.size(); ++r) {
    // tones may be shorter than rows; rows beyond its end are plain.
    const Tone tone = r < block.tones.size() ? block.tones[r] : Tone::Plain;
    out += "<tr class=\"" + std::string(ToneClass(tone)) + "\">";
    const auto& row = block.rows[r];
    // Short rows are filled up with empty cells, and long ones keep their extra cells. Under 3
    // columns, a row of 2 gets an empty third cell and a row of 4 shows all 4.
    for (std::size_t c = 0; c < std::max(row.size(), block.columns.size()); ++c)
      out += "<td>" + (c < row.size() ? EscapeHtml(row[c]) : std::string()) + "</td>";
    out += "</tr>\n";
  }
  return out + "</tbody></table>\n";
}

std::string Render(const Chart& block) { return ChartPainter(block).Paint(); }

std::string Render(const Lines& block) {
  // When any line has a label, every line has one (empty or not), so that the texts line up.
  const bool labelled =
      std::any_of(block.lines.begin(), block.lines.end(), [](const Line& line) { return !line.label.empty(); });
  std::string list = "<ul class=\"lines\">";
  for (const auto& line : block.lines) {
    list += "<li class=\"" + std::string(ToneClass(line.tone)) + "\">";
    if (labelled) list += "<span class=\"label\">" + EscapeHtml(line.label) + "</span>";
    list += EscapeHtml(line.text) + "</li>";
  }
  list += "</ul>";
  const std::string tone = ToneClass(block.tone);
  // A folded block keeps its title as the clickable summary and its list even when that is empty.
  // An open block leaves out an empty title or an empty list.
  if (block.folded)
    return "<details><summary class=\"" + tone + "\">" + EscapeHtml(block.title) + "</summary>" + list + "</details>\n";
  const std::string title =
      block.title.empty() ? "" : "<h3 class=\"" + tone + "\">" + EscapeHtml(block.title) + "</h3>";
  return "<div>" + title + (block.lines.empty() ? "" : list) + "</div>\n";
}

}  // namespace

// Quotes are replaced as well as the markup characters, so the result fits in an attribute as well
// as between tags.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Working byte by byte does not break UTF-8: the bytes of a multi-byte character are all 0x80 or
  // above, match no case and are copied as they are.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // The cast matters where char is signed: without it, bytes from 0x80 up would be negative,
        // count as below 0x20 and be replaced. Tab, line feed and carriage return are kept.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
          out += "\xEF\xBF\xBD";
        else
          out += c;
    }
  }
  return out;
}

std::string RenderHtml(const Report& report) {
  // The title bar rule follows kStyle inside the same style element.
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                    EscapeHtml(report.title) + "</title>\n<style>" + kStyle +
                    "header.bar{background:" + Palette::kTitleBar + "}\n</style>\n</head>\n<body>\n";
  out += "<header class=\"bar\"><h1>" + EscapeHtml(report.title) + "</h1>";
  if (!report.verdictText.empty())
    out += "<span class=\"verdict " + std::string(ToneClass(report.verdict)) + "\">" + EscapeHtml(report.verdictText) +
           "</span>";
  if (!report.subtitle.empty()) out += "<p>" + EscapeHtml(report.subtitle) + "</p>";
  out += "</header>\n<nav>";
  // The numbers in these links start at 1 and must match the section ids written below.
  for (std::size_t i = 0; i < report.sections.size(); ++i)
    out += "<a href=\"#section-" + std::to_string(i + 1) + "\">" + EscapeHtml(report.sections[i].title) + "</a>";
  out += "</nav>\n<main>\n";
  for (std::size_t i = 0; i < report.sections.size(); ++i) {
    const auto& section = report.sections[i];
    out += "<section id=\"section-" + std::to_string(i + 1) + "\"><h2>" + EscapeHtml(section.title) + "</h2>\n";
    // Each block type needs a Render overload above; without one this line does not compile.
    for (const auto& block : section.blocks) out += std::visit([](const auto& b) { return Render(b); }, block);
    out += "</section>\n";
  }
  return out + "</main>\n</body>\n</html>\n";
}

std::string WriteHtml(const Report& report, const std::filesystem::path& file) {
  std::string error;
  if (engine::WriteFileAtomically(file, RenderHtml(report), &error)) return {};
  // The fallback text makes sure that a failure is not returned as an empty string, which means
  // success to the caller.
  return error.empty() ? "cannot write " + file.string() : error;
}

}  // namespace nectar::sim::report
