#pragma once
// A run's report: a page of sections, each a list of blocks (figures, text, tables, line charts,
// lists of lines), that RenderHtml turns into one self-contained HTML file — inline CSS and SVG,
// no scripts, nothing fetched — which a browser opens from disk.
//
// The model holds plain text; the writer escapes all of it. A part of the sim adds what it has to
// show by appending a Section built from these blocks; it never writes HTML itself.
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace nectar::sim::report {

// How a line, a row or a figure reads: it colours the text and marks it.
enum class Tone { Plain, Muted, Good, Bad, Notice, Added, Removed };

// Large numbers with their labels, side by side: "67 steps", "50 server calls".
struct Figure {
  std::string label;
  std::string value;
  Tone tone = Tone::Plain;
};
struct Figures {
  std::vector<Figure> figures;
};

struct Paragraph {
  std::string text;
  Tone tone = Tone::Plain;
};

// Rows of cells under column names; `tones` (when not empty) gives each row's tone. A short row is
// padded with empty cells.
struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::vector<Tone> tones;
};

// One line of a chart: points (x, y) in the order drawn. A point whose y is NaN breaks the line
// (say, a device whose game was not running). `stepped` holds each value until the next point, as
// counts change.
struct Series {
  std::string name;
  std::vector<std::pair<double, double>> points;
  bool stepped = false;
};
// A line chart drawn as inline SVG. The y axis starts at 0 unless a value is below it.
struct Chart {
  std::string title;
  std::string xLabel;
  std::string yLabel;
  std::vector<Series> series;
};

// A titled list of lines, each with an optional label in front ("ann-phone") and a tone. Folded
// lists show their title only until opened.
struct Line {
  std::string label;
  std::string text;
  Tone tone = Tone::Plain;
};
struct Lines {
  std::string title;
  std::vector<Line> lines;
  Tone tone = Tone::Plain;  // the title's
  bool folded = false;
};

using Block = std::variant<Figures, Paragraph, Table, Chart, Lines>;

struct Section {
  std::string title;
  std::vector<Block> blocks;
};

struct Report {
  std::string title;
  std::string subtitle;
  Tone verdict = Tone::Plain;  // colours the title bar's verdict mark
  std::string verdictText;     // "passed", "FAILED"; none when empty
  std::vector<Section> sections;
};

// The page, with a table of contents linking to each section.
std::string RenderHtml(const Report& report);

// Writes the page atomically; returns why it could not (empty when it was written).
std::string WriteHtml(const Report& report, const std::filesystem::path& file);

// `text` with &, <, >, " and ' replaced by character references, and control characters other
// than tab and line break replaced by U+FFFD (HTML does not allow them).
std::string EscapeHtml(std::string_view text);

// The colours the page draws with, so that a check of a rendered page knows what to look for.
struct Palette {
  static constexpr const char* kTitleBar = "#1d4e89";  // the title bar across the top
  // The chart lines, in series order (repeating).
  static constexpr const char* kSeries[] = {"#e4572e", "#17bebb", "#76b041", "#7e52a0", "#ffc914", "#2e86ab"};
  static constexpr std::size_t kSeriesCount = sizeof(kSeries) / sizeof(kSeries[0]);
};

}  // namespace nectar::sim::report
