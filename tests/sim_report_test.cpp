// nectar-sim's story: the transcript at each verbosity, the names of server calls, the HTML
// report (escaping, charts at the edges of their ranges, a page that fetches nothing) and a run's
// report rendered by headless Chromium.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Report.h"
#include "RunReport.h"
#include "Runner.h"
#include "SimTransport.h"
#include "Transcript.h"
#include "platform/engine/Texture.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace nectar::sim {
namespace {

using namespace std::string_literals;
using report::Tone;

// Rewinds first because the writer leaves the position at the end of its text, and C also requires
// a repositioning between writing and reading one stream. The file must be open for both, as a
// tmpfile() is, and stays open for the caller to close.
std::string ReadAll(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  // Appends by count and not as a C string, so NUL bytes and a short last chunk come through
  // intact; the loop ends when a read yields nothing.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

// Binary mode matters because the screenshot's PNG bytes pass through here as well as text. A file
// that cannot be opened gives an empty string, so a missing file shows up as a failed check in the
// caller.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Counts without overlap, since each search resumes after the whole match: "aa" is found twice in
// "aaaa". `part` must not be empty, or the search would find the same place forever.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// --- the transcript -------------------------------------------------------------------------------

// One of each event, told to a transcript at `verbosity`; what it printed.
std::string TellEverything(Verbosity verbosity, bool record, std::vector<StoryEvent>* events = nullptr) {
  // One temporary file serves as both of the transcript's streams, so whatever it prints ends up
  // in the one text that is searched.
  std::FILE* out = std::tmpfile();
  {
    // The inner scope ends the transcript before the file is read back, so nothing it might still
    // write is missed.
    Transcript t(out, out, {false, verbosity, false, record});
    t.SetDevices({"phone"});
    t.Step(1, 2, "phone logs in");
    t.Note("Ann taps the button");
    // The only event told here that the recorded list is expected to leave out.
    t.DeviceLog("phone", {engine::LogLevel::Log, "Got User Name!", "", 3, 0.05});
    t.DeviceEvent("phone", "toast: Please Login First.");
    t.ScreenChanges("phone", {"- Canvas/LoginButton [button]", "+ Canvas/HUD"});
    t.Call("phone", {"getplayeralldata", 200, "", 1.44});
    t.Step(2, 2, "expect phone signed in");
    t.Held();
    t.Failed("phone: the player is not signed in");
    // Taken while the transcript still exists; it is gone at the end of this scope.
    if (events) *events = t.events();
  }
  const auto text = ReadAll(out);
  std::fclose(out);
  return text;
}

// Parts that must occur in the printed text and parts that must not. A part in neither list is
// simply not checked, as with the note and the toast in the Verbose case.
struct VerbosityCase {
  Verbosity verbosity;
  std::vector<std::string> shown;
  std::vector<std::string> hidden;
};

TEST(TranscriptTest, EachVerbosityShowsItsShareOfTheStory) {
  // The leading spaces are part of the expectation: a note is printed indented beneath its step.
  const std::vector<std::string> always = {"[1/2] phone logs in", "    Ann taps the button",
                                           "FAILED phone: the player is not signed in"};
  const std::vector<std::string> normal = {"phone * toast: Please Login First.", "- Canvas/LoginButton [button]",
                                           "phone > getplayeralldata 200 (1.4 ms)", "    ok"};
  const std::string log = "phone | Got User Name!";
  const std::vector<VerbosityCase> cases = {
      {Verbosity::Quiet, always, {normal[0], normal[1], normal[2], normal[3], log}},
      {Verbosity::Normal, {always[0], always[1], always[2], normal[0], normal[1], normal[2], normal[3]}, {log}},
      {Verbosity::Verbose, {always[0], always[2], normal[2], log}, {}},
  };
  for (const auto& c : cases) {
    const auto text = TellEverything(c.verbosity, false);
    // Looks for each part anywhere in the text, so the order of the lines is not tested here.
    for (const auto& part : c.shown) EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    for (const auto& part : c.hidden) EXPECT_EQ(text.find(part), std::string::npos) << part << " in\n" << text;
  }
}

// Recording and printing are set separately, so both opposites are tried: the quietest transcript
// with recording on must keep its events, and the most talkative one with recording off must keep
// none.
TEST(TranscriptTest, RecordsEveryEventButTheGamesLogWhateverItShows) {
  std::vector<StoryEvent> events;
  TellEverything(Verbosity::Quiet, true, &events);
  using K = StoryEvent::Kind;
  std::vector<K> kinds;
  for (const auto& e : events) kinds.push_back(e.kind);
  // Nine events are told and eight are kept, the device's log line being the one left out. Index 4
  // is therefore the server call and index 7 the failure.
  EXPECT_EQ(kinds, (std::vector<K>{K::Step, K::Note, K::DeviceEvent, K::Screen, K::Call, K::Step, K::Held, K::Failed}));
  // Call() is given no step number, so the transcript has to stamp the event with the step begun
  // last: 1 for the call, 2 for the failure.
  EXPECT_EQ(events[4].step, 1u);
  EXPECT_EQ(events[4].call.endpoint, "getplayeralldata");
  EXPECT_EQ(events[7].step, 2u);

  std::vector<StoryEvent> none;
  TellEverything(Verbosity::Verbose, false, &none);
  EXPECT_TRUE(none.empty());
}

TEST(TranscriptTest, CallTextSaysStatusOrWhyThereWasNoReply) {
  // Status 0 stands for no reply, and then the error text takes the place of the status, or "no
  // error given" if that is empty too. Times are rounded to one decimal; 0.25 is exact in binary,
  // so the tie goes to the even digit and prints 0.2.
  const std::vector<std::pair<ServerCall, std::string>> cases = {
      {{"getplayeralldata", 200, "", 1.44}, "getplayeralldata 200 (1.4 ms)"},
      {{"updateplayerscore", 500, "", 12}, "updateplayerscore 500 (12.0 ms)"},
      {{"log", 0, "Cannot connect to destination host", 0.25},
       "log: no reply, Cannot connect to destination host (0.2 ms)"},
      {{"log", 0, "", 0}, "log: no reply, no error given (0.0 ms)"},
  };
  for (const auto& [call, text] : cases) EXPECT_EQ(Transcript::CallText(call), text);
}

TEST(EndpointNameTest, IsThePathAfterTheServersBase) {
  const std::string base = "http://127.0.0.1:3333/plumswirlv1";
  // The query and the fragment are dropped in every case, and a slash at the end of the base makes
  // no difference. When no name can be taken after the base, the rest of the URL is kept whole, so
  // the call can still be told apart.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {base + "/getplayeralldata", base, "getplayeralldata"},
      {base + "/getleaderboard?level=3#top", base, "getleaderboard"},
      {base + "/getplayeralldata", base + "/", "getplayeralldata"},
      // Not under the base: a base that is only a prefix of a longer name, another server, the base itself.
      {"http://127.0.0.1:3333/plumswirlv10/log", base, "http://127.0.0.1:3333/plumswirlv10/log"},
      {"http://127.0.0.1:1/plumswirlv1/log?x=1", base, "http://127.0.0.1:1/plumswirlv1/log"},
      {base + "/", base, base + "/"},
      {base + "/log", "", base + "/log"},
  };
  for (const auto& [url, serverBase, name] : cases) EXPECT_EQ(EndpointName(url, serverBase), name) << url;
}

// --- the HTML report ------------------------------------------------------------------------------

TEST(ReportHtmlTest, EscapesMarkupAndControlCharacters) {
  // An ampersand is escaped even where it already begins an entity, so the reader sees the text
  // exactly as it was. Tab, newline and carriage return stay; other control characters and DEL
  // become U+FFFD, the bytes EF BF BD. UTF-8 sequences such as C3 A9 pass unchanged. The NUL is
  // added as a separate char to a std::string, because a plain literal would be cut off there.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"Tom & \"Jerry\"", "Tom &amp; &quot;Jerry&quot;"},
      {"&amp;", "&amp;amp;"},
      {"a\tb\nc\r", "a\tb\nc\r"},
      {"bell\x07 nul"s + '\0' + " del\x7f", "bell\xEF\xBF\xBD nul\xEF\xBF\xBD del\xEF\xBF\xBD"},
      {"<color=green>Ann</color> \xC3\xA9", "&lt;color=green&gt;Ann&lt;/color&gt; \xC3\xA9"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(report::EscapeHtml(text), escaped);
}

// Every text of the model, in every kind of block, comes out escaped.
TEST(ReportHtmlTest, EscapesEveryTextOfTheModel) {
  const std::string bad = "<img src=x onerror=alert(1)>";
  report::Report page{bad, bad, Tone::Bad, bad, {}};
  // The same hostile text goes into each field, and the list appears both open and folded, so that
  // both ways of drawing it are covered.
  page.sections.push_back(
      {bad,
       {report::Figures{{{bad, bad}}}, report::Paragraph{bad}, report::Table{{bad}, {{bad, bad}}, {}},
        report::Chart{bad, bad, bad, {{bad, {{0, 1}, {1, 2}}}}}, report::Lines{bad, {{bad, bad}}},
        report::Lines{bad, {{bad, bad}}, Tone::Plain, true}}});
  const auto html = report::RenderHtml(page);
  // The absence of the raw tag would also hold if a text were dropped from the page, so the
  // escaped copies are counted as well.
  EXPECT_EQ(html.find("<img"), std::string::npos);
  // The title twice, subtitle, verdict, link, heading (6); figure 2; paragraph 1; column and cells 3; chart
  // title twice, x label 3 (axis and both dots' tooltips), y label 1, series 3 (legend and both dots); two
  // lists' titles, labels and texts 6.
  EXPECT_EQ(Count(html, report::EscapeHtml(bad)), 27u);
}

// A page a browser shows from disk: nothing fetched, no script, and the sections a part of the
// sim adds are linked from the top.
TEST(ReportHtmlTest, IsOnePageThatFetchesNothing) {
  report::Report page{"run", "", Tone::Good, "passed", {}};
  page.sections.push_back({"Story", {report::Lines{"[1/1] start", {{"phone", "* toast: hi"}}}}});
  // What another part of the sim would add: its own section from the same blocks.
  page.sections.push_back({"Population",
                           {report::Figures{{{"players", "1000"}, {"invariants broken", "0", Tone::Good}}},
                            report::Table{{"endpoint", "calls", "p50 ms", "p99 ms"}, {{"log", "20", "0.4"}}, {}}}});
  const auto html = report::RenderHtml(page);
  // A plain substring search over the whole page, styles included, which is why the CSS forms url(
  // and @import are in the list.
  for (const auto* fetching : {"<script", "<link", "<img", "<iframe", "src=", "url(", "@import"})
    EXPECT_EQ(html.find(fetching), std::string::npos) << fetching;
  const std::regex href("href=\"([^\"]*)\"");
  // Links are allowed only within the page, so each href must begin with '#'.
  for (auto it = std::sregex_iterator(html.begin(), html.end(), href); it != std::sregex_iterator(); ++it)
    EXPECT_EQ((*it)[1].str().front(), '#') << (*it)[1];
  // Sections are numbered from 1 in page order, so the second one is section-2; the link and the
  // section's id must agree or the link leads nowhere.
  EXPECT_NE(html.find("<a href=\"#section-2\">Population</a>"), std::string::npos);
  EXPECT_NE(html.find("<section id=\"section-2\"><h2>Population</h2>"), std::string::npos);
  // The short row is padded to the columns.
  EXPECT_NE(html.find("<td>0.4</td><td></td></tr>"), std::string::npos);
}

// A chart's data and what drawing it must produce. Dots are not counted in `points`, so a lone
// point gives 0 lines and 0 points without being "nothing to draw".
struct ChartCase {
  const char* what;
  std::vector<report::Series> series;
  std::size_t polylines;  // drawn lines
  std::size_t points;     // the polylines' points, all together
  bool nothingToDraw = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's description on a
// failure; it has to stay in the namespace of ChartCase.
void PrintTo(const ChartCase& c, std::ostream* os) { *os << c.what; }

class ReportChartTest : public testing::TestWithParam<ChartCase> {};

// However odd the data, every coordinate is a finite number inside the picture.
TEST_P(ReportChartTest, DrawsInsideThePicture) {
  const auto& c = GetParam();
  const auto html = report::RenderHtml({"t", "", Tone::Plain, "", {{"s", {report::Chart{"c", "x", "y", c.series}}}}});
  EXPECT_EQ(html.find("nothing to draw") != std::string::npos, c.nothingToDraw);
  EXPECT_EQ(Count(html, "<polyline"), c.polylines);
  // The page's own labels are single letters, so these words can only come from a badly printed
  // number. The search is needed because the number loop below stops at text it cannot parse and
  // would let "nan" by.
  for (const auto* bad : {"nan", "inf", "NaN"}) EXPECT_EQ(html.find(bad), std::string::npos) << bad;

  // Group 1 takes a single coordinate, group 2 a polyline's whole list of points; a match fills
  // just one of them, which is how the loop tells them apart.
  const std::regex number("(?:x|y|x1|x2|y1|y2|cx|cy)=\"([^\"]*)\"|points=\"([^\"]*)\"");
  std::size_t points = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), number); it != std::sregex_iterator(); ++it) {
    std::istringstream values((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    const bool polyline = (*it)[2].matched;
    // Splits at spaces first, giving one "x,y" for each point of a polyline, then turns the comma
    // into a space so that both numbers can be read. A single coordinate passes through the same
    // steps unchanged.
    for (std::string value; values >> value;) {
      for (auto& ch : value)
        if (ch == ',') ch = ' ';
      std::istringstream pair(value);
      for (double v; pair >> v;) {
        EXPECT_TRUE(v >= 0 && v <= 540) << value;
        if (polyline) ++points;
      }
    }
  }
  // Both numbers of a pair were counted, hence the halving: "10,20 30,40" counts 4 and makes 2
  // points.
  EXPECT_EQ(points / 2, c.points);
}

// Marks a gap in a series: the line is broken there and no point is drawn.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Two counts need working out. The gap at x = 2 leaves the pairs 0, 1 and 3, 4: two lines, four
// points. The stepped series gains a corner before each new value, (0,1) (1,1) (1,3) (2,3) (2,2),
// so three values make five points. The values of 1e300 are finite and yet count as nothing to
// draw.
INSTANTIATE_TEST_SUITE_P(
    Report, ReportChartTest,
    testing::Values(
        ChartCase{"no series", {}, 0, 0, true}, ChartCase{"a series without points", {{"a", {}}}, 0, 0, true},
        ChartCase{"only gaps", {{"a", {{0, kNaN}, {1, kNaN}}}}, 0, 0, true},
        ChartCase{"only values out of range", {{"a", {{0, 1e300}, {1, -1e300}}}}, 0, 0, true},
        ChartCase{"one point: a dot, no line", {{"a", {{3, 7}}}}, 0, 0},
        ChartCase{"a constant", {{"a", {{0, 5}, {1, 5}, {2, 5}}}}, 1, 3},
        ChartCase{"every point at one x", {{"a", {{4, 1}, {4, 9}}}}, 1, 2},
        ChartCase{"below zero", {{"a", {{0, -40}, {1, 25}, {2, -3}}}}, 1, 3},
        ChartCase{"a gap splits the line", {{"a", {{0, 1}, {1, 2}, {2, kNaN}, {3, 2}, {4, 1}}}}, 2, 4},
        ChartCase{"stepped: each value held to the next point", {{"a", {{0, 1}, {1, 3}, {2, 2}}, true}}, 1, 5},
        ChartCase{"two series, tiny values", {{"a", {{0, 1e-9}, {1, 2e-9}}}, {"b", {{0, 0}, {1, 3e-9}}}}, 2, 4}),
    [](const testing::TestParamInfo<ChartCase>& param) {
      std::string name = param.param.what;
      // Test names may hold only letters, digits and underscores, so "a constant" becomes
      // "a_constant"; the results must still differ from each other. The cast is needed because
      // isalnum is undefined for negative char values.
      for (auto& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// --- a run's report -------------------------------------------------------------------------------

const report::Section* SectionNamed(const report::Report& page, const std::string& title) {
  // The pointer leads into `page`, which must outlive it. Null means there is no such section, so
  // callers assert on it before use.
  for (const auto& s : page.sections)
    if (s.title == title) return &s;
  return nullptr;
}

// Picks the blocks of one type out of the section's variants, in page order. The pointers are
// valid only as long as the section is left unchanged.
template <typename Block>
std::vector<const Block*> BlocksOf(const report::Section& section) {
  std::vector<const Block*> out;
  for (const auto& b : section.blocks)
    if (const auto* block = std::get_if<Block>(&b)) out.push_back(block);
  return out;
}

TEST(RunReportTest, KeepsEachNewScreenMarksTheFailedStepAndSumsUpTheCalls) {
  Scenario scenario;
  scenario.name = "two steps";
  scenario.devices.push_back({"phone", {}, {}, {}, {}});
  scenario.steps.resize(3);
  RunReport run(scenario);
  const std::vector<std::string> map = {"Map", "Canvas/LoginButton [button]"}, hud = {"Canvas/HUD"};
  // Step 0 is the state before the first step: no counts yet and an empty screen.
  run.AfterStep(0, {{"phone", std::nullopt, 0, {}}});
  run.AfterStep(1, {{"phone", DeviceCounts{5, 20}, 2, map}});
  // The lines are those of step 1 although the number before them has moved from 2 to 4; that
  // alone must not make a new screen.
  run.AfterStep(2, {{"phone", DeviceCounts{5, 20}, 4, map}});
  run.AfterStep(3, {{"phone", DeviceCounts{4, 20}, 7, hud}});

  std::vector<StoryEvent> events;
  for (std::size_t step = 1; step <= 3; ++step) events.push_back({StoryEvent::Kind::Step, step, "", "step", {}, {}});
  // Five times with one far outlier, so that a median and an average could not be mistaken for
  // each other: 3 against 22.
  for (double ms : {1.0, 2.0, 3.0, 4.0, 100.0})
    events.push_back({StoryEvent::Kind::Call, 1, "phone", "", {}, {"getplayeralldata", 200, "", ms}});
  events.push_back({StoryEvent::Kind::Call, 3, "phone", "", {}, {"log", 0, "Request aborted", 1}});
  events.push_back({StoryEvent::Kind::Failed, 3, "", "phone: no such line", {}, {}});

  const auto page =
      run.Build({"embedded", 0, "/tmp/out", 7, 0, 1, {"step 3 (expect): phone: no such line"}}, events, nullptr);
  EXPECT_EQ(page.verdictText, "FAILED");

  // The unchanged screen of step 2 is not kept again; the last one is shown open.
  const auto* device = SectionNamed(page, "phone");
  ASSERT_TRUE(device);
  const auto screens = BlocksOf<report::Lines>(*device);
  // Four snapshots leave two screens: the empty one from before the start and the repeat after
  // step 2 are not listed.
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0]->title, "The screen after step 1: step");
  EXPECT_TRUE(screens[0]->folded);
  EXPECT_EQ(screens[1]->title, "The screen at the end, after step 3: step");
  EXPECT_FALSE(screens[1]->folded);
  ASSERT_EQ(screens[1]->lines.size(), 1u);
  EXPECT_EQ(screens[1]->lines[0].text, "Canvas/HUD");

  const auto* story = SectionNamed(page, "Story");
  ASSERT_TRUE(story);
  const auto steps = BlocksOf<report::Lines>(*story);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0]->tone, Tone::Plain);
  EXPECT_EQ(steps[2]->tone, Tone::Bad);
  EXPECT_EQ(steps[2]->lines.back().text, "FAILED phone: no such line");

  // Lives before the game started are a gap, not a zero.
  const auto* counts = SectionNamed(page, "Counts over time");
  ASSERT_TRUE(counts);
  const auto charts = BlocksOf<report::Chart>(*counts);
  ASSERT_FALSE(charts.empty());
  const auto& lives = charts[0]->series[0].points;
  // One point for each AfterStep() call, step 0 included, with the step number as x.
  ASSERT_EQ(lives.size(), 4u);
  // NaN compares unequal even to itself, so it has to be tested with isnan.
  EXPECT_TRUE(std::isnan(lives[0].second));
  EXPECT_EQ(lives[3], std::make_pair(3.0, 4.0));

  // Nearest-rank percentiles per endpoint; a call without a reply counts as failed.
  const auto* calls = SectionNamed(page, "Game-server calls");
  ASSERT_TRUE(calls);
  const auto tables = BlocksOf<report::Table>(*calls);
  ASSERT_EQ(tables.size(), 1u);
  // The nearest rank is always a measured time. For the median of five calls, 0.5 * 5 = 2.5 rounds
  // up to rank 3, which is 3.0; a rank above the fourth gives the outlier, 100.0. With a single
  // call, every figure is that call's time.
  EXPECT_EQ(tables[0]->rows,
            (std::vector<std::vector<std::string>>{{"getplayeralldata", "5", "0", "3.0", "100.0", "100.0"},
                                                   {"log", "1", "1", "1.0", "1.0", "1.0"}}));
}

// --- rendered by a browser -----------------------------------------------------------------------

struct Colour {
  int r, g, b;
};

// Reads "#rrggbb", so "#ff8000" gives 255, 128, 0. The variables are unsigned because %x requires
// it, and a pair that does not parse stays 0.
Colour Parse(const char* hex) {
  unsigned r = 0, g = 0, b = 0;
  std::sscanf(hex, "#%02x%02x%02x", &r, &g, &b);
  return {static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)};
}

// Compares red, green and blue separately and ignores alpha. With a tolerance of 6, a channel of
// 100 accepts 94 to 106.
bool Near(const std::uint8_t* pixel, Colour c, int tolerance) {
  return std::abs(pixel[0] - c.r) <= tolerance && std::abs(pixel[1] - c.g) <= tolerance &&
         std::abs(pixel[2] - c.b) <= tolerance;
}

// Ann signs in, wins a level, gets gems, spends a life and asks Bob for one; he answers, she
// collects it, and the request leaves Facebook. A note that would blank the page if it reached the browser as markup.
constexpr const char* kScenario = R"({
  "name": "report",
  "facebook": {
    "users": [{"id": "101", "firstName": "Ann", "email": "ann@example.com"}, {"id": "202", "firstName": "Bob"}],
    "friendships": [["101", "202"]]
  },
  "devices": [{"name": "ann-phone"}, {"name": "bob-phone", "signedInAs": "202"}],
  "steps": [
    {"step": "start", "device": "ann-phone", "note": "<script>document.body.innerHTML = ''</script>"},
    {"step": "login", "device": "ann-phone", "user": "101"},
    {"step": "open-level", "device": "ann-phone", "level": 1},
    {"step": "start-level", "device": "ann-phone"},
    {"step": "win", "device": "ann-phone", "score": 3200},
    {"step": "add-gems", "device": "ann-phone", "count": 30},
    {"step": "spend-life", "device": "ann-phone"},
    {"step": "start", "device": "bob-phone"},
    {"step": "ask", "device": "ann-phone", "to": ["202"]},
    {"step": "open-requests", "device": "bob-phone"},
    {"step": "answer", "device": "bob-phone"},
    {"step": "open-requests", "device": "ann-phone"},
    {"step": "collect-gift", "device": "ann-phone"},
    {"step": "open-requests", "device": "bob-phone"},
    {"step": "expect", "facebook": {"requestsTo": "202", "count": 0}}
  ]
})";

// The scenario run with --report into `folder`/run; the path of its report.
std::filesystem::path RunWithReport(const test::TempDir& folder) {
  // The temporary stream is closed at the end of this statement, so the scenario is fully on disk
  // before the run reads it.
  std::ofstream(folder / "report.json") << kScenario;
  RunOptions options;
  options.scenario = folder / "report.json";
  options.out = folder / "run";
  // Keeps the transcript short; the report must hold the story all the same, and the line naming
  // the report is still expected.
  options.verbosity = Verbosity::Quiet;
  options.report = true;
  std::FILE* out = std::tmpfile();
  const int code = RunScenario(options, out, out);
  // Must come before fclose, which deletes a tmpfile().
  const auto transcript = ReadAll(out);
  std::fclose(out);
  const auto file = folder / "run" / "report.html";
  // These are EXPECTs because ASSERT cannot be used in a function that returns a value. The path
  // is returned even after a failure, so a caller that goes on to use the file should check
  // HasFailure() first.
  EXPECT_EQ(code, kPassed) << transcript;
  EXPECT_NE(transcript.find("report: " + file.string()), std::string::npos) << transcript;
  return file;
}

TEST(RunWithReportTest, TheReportAndServerJsonHoldTheAnsweredRequest) {
  test::TempDir folder;
  const auto html = ReadFile(RunWithReport(folder));
  EXPECT_NE(html.find("&lt;script&gt;document.body.innerHTML"), std::string::npos);
  // The scenario ends by checking that no request to 202 is left on Facebook, yet the report and
  // server.json must still list the one that was answered.
  EXPECT_NE(html.find("<td>1000000000001</td><td>101</td><td>202</td><td>202</td>"), std::string::npos);
  const auto server = ReadFile(folder / "run" / "server.json");
  EXPECT_NE(server.find("\"reqId\": \"1000000000001\""), std::string::npos) << server;
}

// A second run given the folder of a run still writing in it stops with a reason and clears
// nothing; once the first run lets go, the next one clears the folder as usual.
TEST(OutputFolderTest, IsARunsOwnUntilItEnds) {
  test::TempDir dir;
  const auto out = dir / "out";
  std::filesystem::path folder;
  // Held by pointer so that the lock can be let go in the middle of the test.
  auto first = std::make_unique<OutputFolderLock>();
  ASSERT_EQ(PrepareOutputFolder(out, folder, *first), "");
  // Written only after the first preparation, which would have cleared it. Its presence later
  // shows whether a call cleared the folder.
  std::ofstream(out / "report.json") << "{}";
  OutputFolderLock second;
  EXPECT_EQ(PrepareOutputFolder(out, folder, second),
            out.string() + " is in use by another nectar-sim run; give another folder");
  EXPECT_TRUE(std::filesystem::exists(out / "report.json"));
  // Destroying the lock is what frees the folder. The same `second` that was refused is then used
  // again, so a refusal must leave it usable.
  first.reset();
  EXPECT_EQ(PrepareOutputFolder(out, folder, second), "");
  EXPECT_FALSE(std::filesystem::exists(out / "report.json"));
}

TEST(ReportInChromiumTest, ShowsTheTitleBarAndTheChartsOfARun) {
  test::TempDir folder;
  const auto file = RunWithReport(folder);
  // A failed check in RunWithReport does not stop this test, and rendering a report that may be
  // missing would only bury the real cause.
  if (HasFailure()) return;

  // The program goes by either name, depending on the distribution.
  auto chromium = test::FindOnPath("chromium");
  if (chromium.empty()) chromium = test::FindOnPath("chromium-browser");
  if (chromium.empty())
    GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it): the report's rendering is not checked";

  constexpr int kWidth = 1200, kHeight = 1400;
  const auto shot = folder / "report.png";
  // The profile lies in the temporary folder, so the run neither touches a user's own profile nor
  // depends on it. The window size sets the size of the screenshot, which is checked below.
  const auto outcome = test::RunProgram(
      chromium,
      {"--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--hide-scrollbars", "--no-first-run",
       "--user-data-dir=" + (folder / "profile").string(), "--screenshot=" + shot.string(),
       "--window-size=" + std::to_string(kWidth) + "," + std::to_string(kHeight), "file://" + file.string()},
      {}, folder / "chromium.txt", std::chrono::seconds(90));
  ASSERT_EQ(outcome.code, 0) << outcome.output;
  std::string error;
  const auto picture = engine::Texture2D::Decode(ReadFile(shot), &error);
  ASSERT_TRUE(picture) << error;
  // pixel() computes its offsets from kWidth and the loops run to kHeight, so a picture of another
  // size would be read at the wrong places or past its end.
  ASSERT_EQ(picture->width, kWidth);
  ASSERT_EQ(picture->height, kHeight);
  // Four bytes per pixel, row after row: pixel(2, 1) begins at (1 * 1200 + 2) * 4 = 4808.
  auto pixel = [&](int x, int y) { return &picture->rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4]; };

  // The title bar runs across the top.
  const auto bar = Parse(report::Palette::kTitleBar);
  // Samples near both edges and in the middle, to show that the bar spans the full width.
  for (int y = 2; y < 10; ++y)
    for (int x : {2, kWidth / 2, kWidth - 3}) ASSERT_TRUE(Near(pixel(x, y), bar, 6)) << x << "," << y;

  // Below it: text, and the lines of the lives and gems chart in their colours.
  std::size_t dark = 0, lives = 0, gems = 0;
  const auto livesColour = Parse(report::Palette::kSeries[0]), gemsColour = Parse(report::Palette::kSeries[1]);
  // Starts well below the rows sampled for the title bar, so that the bar does not add to the
  // counts.
  for (int y = 80; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const auto* p = pixel(x, y);
      dark += p[0] < 90 && p[1] < 90 && p[2] < 90;
      // A wider tolerance than for the bar, since the edges of a thin line are blended with the
      // background.
      lives += Near(p, livesColour, 24);
      gems += Near(p, gemsColour, 24);
    }
  // Low floors and not exact counts, because fonts and smoothing differ between machines.
  EXPECT_GT(dark, 2000u) << "hardly any text";
  EXPECT_GT(lives, 300u) << "the lives line";
  EXPECT_GT(gems, 300u) << "the gems line";
}

}  // namespace
}  // namespace nectar::sim
