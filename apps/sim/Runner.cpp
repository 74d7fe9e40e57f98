/*
 * Plays a scenario from loading to exit code. RunScenario hands the parsed scenario to a Runner,
 * whose Run prepares the output folder, gets a game server, builds the simulated Facebook and the
 * devices, plays the steps in order, then dumps the server's records and writes the report. Each
 * step is described, then waited out, acted on its devices or checked. Most helpers return a
 * failure text that is empty on success. A set-up failure ends the run at once, while a failed
 * step is noted in failures_ and the next one still runs; one entry there makes the whole run
 * fail.
 */
#include "Runner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "Device.h"
#include "RunReport.h"
#include "Scenario.h"
#include "Screen.h"
#include "ServerRecords.h"
#include "TokenCommand.h"
#include "Transcript.h"
#include "Version.h"
#include "gameserver/EmbeddedServer.h"
#include "gameserver/store/StoreUrl.h"
#include "platform/engine/Format.h"
#include "platform/engine/JsonText.h"
#include "platform/kit/NetworkFacade.h"

namespace nectar::sim {

namespace json = boost::json;

namespace {

constexpr double kFrameSeconds = Device::kFrameSeconds;
// "Idle": no request in flight on any device for this many frames in a row.
constexpr int kQuietFrames = 10;
// A wait for idle gives up after this much simulated time.
constexpr int kIdleLimitFrames = 60 * 60;
// The file that marks a folder as ours to clear. With another name here, PrepareOutputFolder would
// refuse folders left by earlier runs.
constexpr std::string_view kMarker = ".nectar-sim";

// JSON quoting keeps a text with line breaks or quotes on one line and shows where it begins and
// ends, so an empty text is visible as a pair of quotes.
std::string Quoted(std::string_view text) { return json::serialize(json::string(text)); }

// Numbers are bare and strings quoted, so the number 5 and the string "5" look different in a
// failure. A value of any further type would make std::get throw.
std::string ValueText(const engine::PrefValue& value) {
  if (const auto* n = std::get_if<std::int32_t>(&value)) return std::to_string(*n);
  return Quoted(std::get<std::string>(value));
}

// The id lists are compared through this text, so order and duplicates count: ["1","2"] does not
// match ["2","1"].
std::string IdsText(const std::vector<std::string>& ids) {
  json::array out;
  for (const auto& id : ids) out.emplace_back(id);
  return json::serialize(out);
}

// Gives lists such as [3,0,1], which serve both for comparing and for the failure message.
std::string LevelsText(const std::vector<std::int32_t>& values) {
  json::array out;
  for (auto v : values) out.emplace_back(v);
  return json::serialize(out);
}

// %g drops trailing zeros: 2.0 reads "2 s" and 0.5 reads "0.5 s".
std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

// Joins any texts with commas, not only names: the checks also use it to put several mismatches
// into one failure.
std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// The server's origin ("http://127.0.0.1:3333") from a base address with a path prefix.
std::string Origin(const std::string& base) {
  // For a base starting with "http", "://" is found at 4 and the search for the path begins at 7,
  // past both slashes of the scheme. A base with no scheme or no path comes back unchanged.
  const auto scheme = base.find("://");
  if (scheme == std::string::npos) return base;
  const auto path = base.find('/', scheme + 3);
  return path == std::string::npos ? base : base.substr(0, path);
}

// One blocking request outside any device, for the external server's health check.
engine::RequestRef FetchNow(const std::string& url, double timeoutSeconds) {
  auto transport = engine::MakeCurlTransport({timeoutSeconds, {}});
  auto request = std::make_shared<engine::WebRequest>();
  request->url = url;
  transport->Send(request);
  // Ends when the request is done or when the transport has nothing left in flight, so a request
  // that was dropped cannot keep the loop going. The pause of 1 ms keeps the wait from using a
  // whole core.
  while (!request->isDone && transport->inFlight() > 0) {
    transport->Poll();
    if (!request->isDone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return request;
}

// Holds one run and is used once. Members are destroyed in reverse order, and the declarations
// below count on that: devices go before the Facebook world, the server and the transcript they
// were given.
class Runner {
 public:
  Runner(Scenario scenario, const RunOptions& options, std::FILE* out, std::FILE* err)
      : s_(std::move(scenario)),
        o_(options),
        err_(err),
        t_(out, err, {options.colours, options.verbosity, options.status, options.report}) {
    // Built on the member s_ and not on the parameter, which was moved from. RunReport keeps a
    // reference, so s_ must stay in place for as long as report_ lives.
    if (options.report) report_.emplace(s_);
  }

  // Returns the process's exit code.
  int Run();

 private:
  // Set up; each returns a failure message (empty when it worked).
  std::string PrepareOutput();
  std::string StartServer();
  void BuildFacebook();
  void BuildDevices();
  void Header();

  void RunStep(const Step& step);
  // Describe words a step for the transcript and Act carries it out. A new kind of step needs a
  // branch in both.
  std::string Describe(const Step& step) const;
  std::string Act(const Step& step, Device& device);
  void RunFrames(std::int64_t frames, const Step& step);
  bool RunUntilIdle(const Step& step);
  void ReportScreens();
  void SampleForReport(std::size_t step);
  // Keeps the ids of the app requests on the simulated Facebook: an answered request leaves it,
  // but its server record stays and goes to server.json.
  void NoteAppRequests();
  std::string WriteReport(std::size_t requests);

  // Check counts and records the result; Evaluate picks the check. The Check methods below return
  // why the expectation does not hold, or an empty text.
  void Check(const Step& step, const ExpectStep& expect);
  std::string Evaluate(const Step& step, const ExpectStep& expect);
  std::string CheckPref(Device& device, const PrefExpect& e);
  std::string CheckLog(Device& device, const LogExpect& e);
  std::string CheckToast(Device& device, const ToastExpect& e);
  std::string CheckScreen(Device& device, const ScreenExpect& e);
  std::string CheckSignedIn(Device& device, const SignedInExpect& e);
  std::string CheckPlayer(const PlayerExpect& e);
  std::string CheckAppRequest(const AppRequestExpect& e);
  std::string CheckFacebook(const FacebookExpect& e);

  // Notes a failure and lets the run go on, whereas Stop prints a reason and hands back the exit
  // code for Run to return.
  void Fail(const Step& step, const std::string& why);
  int Stop(const std::string& why, int code);
  void Finish();
  Device& DeviceNamed(const std::string& name);

  Scenario s_;
  RunOptions o_;
  std::FILE* err_;
  Transcript t_;
  std::filesystem::path out_;
  // Declared before the server, the stores and the devices, so it is destroyed after them and the
  // folder stays locked until they are gone.
  OutputFolderLock outLock_;
  std::string secret_;
  std::unique_ptr<gameserver::EmbeddedServer> embedded_;
  std::unique_ptr<gameserver::Store> external_;
  // Not owned: points into embedded_, or at external_, or is null for an external server without a
  // database. Whoever reads records has to allow for null or rely on the checks at the start of
  // Run.
  gameserver::Store* store_ = nullptr;
  std::string serverUrl_;
  std::string serverText_;
  std::shared_ptr<fb::SimFacebookWorld> facebook_;
  std::vector<std::unique_ptr<Device>> devices_;
  std::size_t stepNumber_ = 0;
  std::size_t held_ = 0;
  std::size_t expectations_ = 0;
  // Both failed steps and trouble at the end, such as a file that could not be written, land here.
  // The run passes only if it is empty.
  std::vector<std::string> failures_;
  // In the order first seen, without duplicates.
  std::vector<std::string> appRequestIds_;
  // Has a value only when a report was asked for, so it also serves as the switch for sampling and
  // writing.
  std::optional<RunReport> report_;
  std::optional<json::object> serverRecords_;  // server.json, for the report
};

// --- set-up -------------------------------------------------------------------------------------

std::string Runner::PrepareOutput() { return PrepareOutputFolder(o_.out, out_, outLock_); }

// Sets secret_, serverUrl_ and serverText_, which the later set-up and the header read, so it must
// run before BuildFacebook, BuildDevices and Header.
std::string Runner::StartServer() {
  // Read once and kept, so that the embedded server and the simulated Facebook are given the same
  // secret.
  secret_ = TokenSecret();
  if (!o_.server) {
    gameserver::EmbeddedServerOptions options;
    options.tokenSecret = secret_;
    try {
      embedded_ = std::make_unique<gameserver::EmbeddedServer>(std::move(options));
    } catch (const std::exception& e) {
      return std::string("the embedded game server did not start: ") + e.what();
    }
    store_ = &embedded_->store();
    serverUrl_ = embedded_->url();
    serverText_ = "embedded nectar-server over SQLite in a temporary folder, at " + serverUrl_;
    return {};
  }
  // Trailing slashes are removed so that paths can be added with a slash of their own.
  serverUrl_ = *o_.server;
  while (serverUrl_.ends_with('/')) serverUrl_.pop_back();
  // The health page is asked for at the origin, without the base address's path prefix. An
  // external server that cannot be reached is thus found before any device is built.
  const auto health = FetchNow(Origin(serverUrl_) + "/health", 10);
  if (health->isNetworkError || health->isHttpError)
    return "cannot reach the game server at " + serverUrl_ + " (" + Origin(serverUrl_) + "/health: " + health->error +
           ")";
  // The store's kind is only for display. A reply that is not JSON, or names no store, leaves "?"
  // and does not stop the run.
  std::string kind = "?";
  boost::system::error_code ec;
  if (auto reply = json::parse(health->text, ec); !ec && reply.is_object())
    if (const auto* store = reply.get_object().if_contains("store"); store && store->is_string())
      kind = std::string(store->get_string());
  serverText_ = "external nectar-server at " + serverUrl_ + " (store: " + kind + ")";
  // Without a database address store_ stays null: the run can still play, but server records can
  // be neither checked nor dumped.
  if (o_.database) {
    try {
      external_ = gameserver::OpenStore(*o_.database, {2, 1});
    } catch (const std::exception& e) {
      return "cannot open the server's database " + gameserver::RedactUrl(*o_.database) + ": " + e.what();
    }
    store_ = external_.get();
    serverText_ += ", records read from " + gameserver::RedactUrl(*o_.database);
  }
  return {};
}

void Runner::BuildFacebook() {
  fb::SimWorldOptions options;
  options.tokenSecret = secret_;
  // One world shared by all devices, so that a request sent on one device can be found on another.
  // Users are added before the friendships that name them.
  facebook_ = std::make_shared<fb::SimFacebookWorld>(options);
  for (const auto& user : s_.users) facebook_->AddUser({user.id, user.firstName, user.email, user.usesApp});
  for (const auto& [a, b] : s_.friendships) facebook_->MakeFriends(a, b);
}

void Runner::BuildDevices() {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < s_.devices.size(); ++i) {
    const auto& spec = s_.devices[i];
    DeviceSettings settings;
    settings.name = spec.name;
    settings.folder = out_ / spec.name;
    // A device's own server address wins over the run's.
    settings.server = spec.server.value_or(serverUrl_);
    settings.signedInAs = spec.signedInAs;
    settings.reachability = spec.reachability;
    settings.prefs = spec.prefs;
    // Seed 0 is passed on as 0. Otherwise the device's index is added, so with seed 5 the first
    // device draws from 5 and the second from 6. Setting the lowest bit (8 becomes 9) makes sure
    // that a drawn value is never 0, which would read as no seed.
    settings.seed = o_.seed == 0 ? 0 : SeedSequence(o_.seed + i).Next() | 1;
    settings.levels = s_.levels;
    devices_.push_back(std::make_unique<Device>(std::move(settings), facebook_, t_));
    names.push_back(spec.name);
  }
  // Given in scenario order, once every device could be built.
  t_.SetDevices(names);
}

// Describes the set-up before the first step. It prints what StartServer found out and the
// resolved output folder, so it comes after both.
void Runner::Header() {
  t_.Heading(engine::Str("nectar-sim ", Version(), ": ", s_.name, s_.description.empty() ? "" : " - ", s_.description));
  t_.Heading("  server    " + serverText_);
  std::string users;
  for (const auto& user : s_.users)
    users += engine::Str(users.empty() ? "" : ", ", user.firstName, " (", user.id,
                         user.usesApp ? "" : ", new to the game", ")");
  t_.Heading("  facebook  " + users);
  // The friends line, like the records line below, is left out when there is nothing to list.
  if (!s_.friendships.empty()) {
    std::string friends;
    // Both ids of a friendship must belong to users of the scenario, as the looked-up users are
    // used without a test for null.
    for (const auto& [a, b] : s_.friendships)
      friends += (friends.empty() ? "" : ", ") + s_.FindUser(a)->firstName + "-" + s_.FindUser(b)->firstName;
    t_.Heading("  friends   " + friends);
  }
  if (!s_.players.empty()) {
    std::vector<std::string> ids;
    for (const auto& p : s_.players) ids.push_back(p.fbId);
    t_.Heading(engine::Str("  records   ", s_.players.size(), " player record(s) seeded: ", JoinNames(ids)));
  }
  std::string devices;
  for (const auto& d : s_.devices) {
    devices += (devices.empty() ? "" : ", ") + d.name;
    if (d.signedInAs) devices += " (signed in as " + *d.signedInAs + ")";
    if (d.reachability == engine::NetworkReachability::NotReachable) devices += " (offline)";
  }
  t_.Heading("  devices   " + devices);
  t_.Heading(engine::Str("  seed      ", o_.seed, o_.seed == 0 ? " (requests in the order made)" : ""));
  t_.Heading("  output    " + out_.string());
  t_.Heading("");
}

// --- steps --------------------------------------------------------------------------------------

Device& Runner::DeviceNamed(const std::string& name) {
  for (auto& d : devices_)
    if (d->name() == name) return *d;
  throw std::logic_error("no device " + name);  // the parser checked every name
}

std::string Runner::Describe(const Step& step) const {
  const std::string who = JoinNames(step.devices);
  // Shows a user as first name and id, or just the id when the scenario does not know the user.
  auto user = [&](const std::string& id) {
    const auto* u = s_.FindUser(id);
    return u ? u->firstName + " (" + id + ")" : id;
  };
  // Each branch tests the step's type at compile time and returns its sentence. A type with no
  // branch would reach the last return and be printed as an empty description, with no error from
  // the compiler.
  return std::visit(
      [&](const auto& a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, StartStep>)
          return "start the game on " + who + (a.kill ? " (a running game is killed)" : "");
        if constexpr (std::is_same_v<A, LoginStep>) {
          switch (a.outcome.kind) {
            case fb::LoginOutcome::Kind::Accept:
              return who + " logs in: accepted as " + user(a.outcome.userId);
            case fb::LoginOutcome::Kind::Cancel:
              return who + " logs in: the dialog is cancelled";
            case fb::LoginOutcome::Kind::Fail:
              return who + " logs in: the dialog fails with " + Quoted(a.outcome.error);
            case fb::LoginOutcome::Kind::Empty:
              return who + " logs in: the dialog answers an empty result";
            case fb::LoginOutcome::Kind::NoResult:
              return who + " logs in: the dialog answers no result at all";
          }
        }
        if constexpr (std::is_same_v<A, LogoutStep>) return who + " logs out";
        if constexpr (std::is_same_v<A, ReachabilityStep>)
          return a.reachability == engine::NetworkReachability::NotReachable
                     ? who + " goes offline"
                     : who + " goes online (" + std::string(ReachabilityName(a.reachability)) + ")";
        if constexpr (std::is_same_v<A, WaitStep>) {
          if (a.kind == WaitStep::Kind::Frames)
            return engine::Str("wait ", a.frames, a.frames == 1 ? " frame" : " frames");
          if (a.kind == WaitStep::Kind::Seconds) return "wait " + SecondsText(a.seconds);
          return "wait until idle";
        }
        // The text uses the names from the scenario, not what the device finds: the description is
        // printed before the step is carried out.
        if constexpr (std::is_same_v<A, TapStep>) return who + " taps " + a.object;
        if constexpr (std::is_same_v<A, OpenLevelStep>) return engine::Str(who, " opens level ", a.level);
        if constexpr (std::is_same_v<A, StartLevelStep>) return who + " plays the opened level";
        if constexpr (std::is_same_v<A, WinStep>) return engine::Str(who, " wins the level with ", a.score, " points");
        if constexpr (std::is_same_v<A, FailStep>) return who + " runs out of moves or time";
        if constexpr (std::is_same_v<A, GiveUpStep>) return who + " gives up the level";
        if constexpr (std::is_same_v<A, MapStep>) return who + " goes back to the map";
        if constexpr (std::is_same_v<A, CountStep>) {
          if (a.kind == CountStep::Kind::AddGems) return engine::Str(who, " gets ", a.count, " gems");
          if (a.kind == CountStep::Kind::SpendGems) return engine::Str(who, " spends ", a.count, " gems");
          return engine::Str(who, " gets ", a.count, a.count == 1 ? " life" : " lives");
        }
        if constexpr (std::is_same_v<A, SpendLifeStep>) return who + " spends a life";
        if constexpr (std::is_same_v<A, DamagePrefsStep>)
          return who + "'s game quits and its preferences file is cut to half its length";
        if constexpr (std::is_same_v<A, AskStep>) {
          const std::string what = who + (a.gems ? " invites friends for gems" : " asks friends for a life");
          switch (a.outcome.kind) {
            case fb::AppRequestOutcome::Kind::Send: {
              std::vector<std::string> names;
              for (const auto& id : a.outcome.recipients) names.push_back(user(id));
              return what + ": sent to " + JoinNames(names);
            }
            case fb::AppRequestOutcome::Kind::Cancel:
              return what + ": the dialog is cancelled";
            case fb::AppRequestOutcome::Kind::Fail:
              return what + ": the dialog fails with " + Quoted(a.outcome.error);
            case fb::AppRequestOutcome::Kind::NoResult:
              return what + ": the dialog answers no result at all";
          }
        }
        if constexpr (std::is_same_v<A, OpenRequestsStep>) return who + " opens the requests pop-up";
        // Either a.requests or a.url has to be set; the address is read without a test when there
        // are no requests.
        if constexpr (std::is_same_v<A, OpenLinkStep>)
          return who + " opens the game from " +
                 (a.requests ? "the notification of request " + *a.requests : "the link " + Quoted(*a.url));
        if constexpr (std::is_same_v<A, AnswerStep>)
          return who + " answers " + (a.request ? "request " + *a.request : std::string("every request shown"));
        if constexpr (std::is_same_v<A, CollectGiftStep>)
          return who + " collects " +
                 (a.request ? "the gift of request " + *a.request : std::string("every gift shown"));
        if constexpr (std::is_same_v<A, CollectRewardStep>)
          return who + " collects " +
                 (a.friendId ? "the invite reward for " + user(*a.friendId)
                             : std::string("every invite reward (collect all)"));
        if constexpr (std::is_same_v<A, BuyBoostStep>)
          return engine::Str(who, " buys ", a.count, " ", kit::BoostKey(a.boost), " for ", a.price, " gems");
        if constexpr (std::is_same_v<A, SpendBoostStep>) return engine::Str(who, " uses a ", kit::BoostKey(a.boost));
        if constexpr (std::is_same_v<A, ExpectStep>) {
          return std::visit(
              [&](const auto& e) -> std::string {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, PrefExpect>)
                  return "expect " + who + " pref " + Quoted(e.key) +
                         (e.equals ? " = " + ValueText(*e.equals) : " absent");
                if constexpr (std::is_same_v<E, LogExpect>)
                  return "expect " + who + (e.present ? " logged " : " never logged ") +
                         (e.contains ? "a line containing " : "") + Quoted(e.text) +
                         (e.since == Since::Start ? " since the game started" : "");
                if constexpr (std::is_same_v<E, ToastExpect>)
                  return "expect " + who + (e.present ? " showed" : " never showed") + " the toast " + Quoted(e.text) +
                         (e.since == Since::Start ? " since the game started" : "");
                if constexpr (std::is_same_v<E, ScreenExpect>) {
                  // A screen expectation may ask for visibility, text or both: "shown, showing
                  // ..." with the comma only when both are given.
                  std::string text = "expect " + who + " screen " + e.object;
                  if (e.shown) text += *e.shown ? " shown" : " hidden";
                  if (e.text) text += std::string(e.shown ? "," : "") + " showing " + Quoted(*e.text);
                  return text;
                }
                if constexpr (std::is_same_v<E, SignedInExpect>)
                  return "expect " + who + (e.signedIn ? " signed in" : " signed out");
                if constexpr (std::is_same_v<E, PlayerExpect>)
                  return "expect the server's record of player " + e.fbId + (e.exists ? "" : " not to exist");
                if constexpr (std::is_same_v<E, AppRequestExpect>)
                  return "expect the server's app request " + e.reqId + (e.exists ? "" : " not to exist");
                if constexpr (std::is_same_v<E, InboxExpect>) {
                  // Lists only the counts that were asked for, since each is optional.
                  std::vector<std::string> counts;
                  if (e.requests) counts.push_back(engine::Str(*e.requests, " request rows"));
                  if (e.gifts) counts.push_back(engine::Str(*e.gifts, " gift rows"));
                  if (e.rewards) counts.push_back(engine::Str(*e.rewards, " reward rows"));
                  if (e.held) counts.push_back(engine::Str(*e.held, " held records"));
                  return "expect " + who + " to hold " + JoinNames(counts);
                }
                if constexpr (std::is_same_v<E, FacebookExpect>)
                  return engine::Str("expect ", e.count, " Facebook app requests waiting for ", user(e.recipient));
                return {};
              },
              a.what);
        }
        return {};
      },
      step.action);
}

// The transcript shows the failure in its place in the story. The copy in failures_ gets the
// step's number and kind in front, because it is listed apart from its step at the end.
void Runner::Fail(const Step& step, const std::string& why) {
  t_.Failed(why);
  failures_.push_back(engine::Str("step ", step.number, " (", step.kind, "): ", why));
}

// Every running device gets one frame before any gets its next, in the order of devices_, so
// simulated time moves evenly on all of them. With 0 frames nothing happens.
void Runner::RunFrames(std::int64_t frames, const Step& step) {
  for (std::int64_t i = 0; i < frames; ++i) {
    for (auto& d : devices_)
      if (d->running()) d->Frame(kFrameSeconds);
    // Progress is shown only for waits of more than 60 frames; shorter ones would just flicker.
    if (frames > 60) t_.Status(step.number, s_.steps.size(), engine::Str(step.kind, ", frame ", i + 1, " of ", frames));
  }
}

// Counts quiet checks in a row and starts again at 0 as soon as a device is busy. Returns false,
// with the failure already noted, when the limit runs out first.
bool Runner::RunUntilIdle(const Step& step) {
  int quiet = 0;
  for (int frame = 0; frame < kIdleLimitFrames; ++frame) {
    bool busy = false;
    for (auto& d : devices_) busy = busy || d->busy();
    quiet = busy ? 0 : quiet + 1;
    // The check comes before the frame. If nothing is busy from the start, the 11th check brings
    // `quiet` to 11 and ends the wait after exactly 10 frames, which gives a follow-up request
    // time to appear.
    if (quiet > kQuietFrames) return true;
    for (auto& d : devices_)
      if (d->running()) d->Frame(kFrameSeconds);
    if (frame > 60)
      t_.Status(step.number, s_.steps.size(), engine::Str(step.kind, ", waiting until idle, frame ", frame));
  }
  // The limit of 3600 frames is shown as 3600 / 60 = 60 seconds.
  Fail(step, engine::Str("requests were still being made after ", kIdleLimitFrames / 60, " s of simulated time"));
  return false;
}

// Called after the frames of a step have run, so the transcript gets the screens as the step left
// them.
void Runner::ReportScreens() {
  for (auto& d : devices_) d->ReportScreen();
}

// Called after every step and once more after the devices quit, because the world lists only the
// requests it still holds.
void Runner::NoteAppRequests() {
  for (const auto& request : facebook_->appRequests())
    if (std::find(appRequestIds_.begin(), appRequestIds_.end(), request.requestId) == appRequestIds_.end())
      appRequestIds_.push_back(request.requestId);
}

// Copies each device's counts and screen, work that is skipped when no report was asked for. Step
// 0 is the state before the first step.
void Runner::SampleForReport(std::size_t step) {
  if (!report_) return;
  std::vector<DeviceSnapshot> snapshots;
  for (const auto& d : devices_) snapshots.push_back({d->name(), d->counts(), d->requestsSent(), d->screen()});
  report_->AfterStep(step, snapshots);
}

// Needs report_ to be set, and Finish to have run, as that is where the server's records come
// from. Returns why the page could not be written.
std::string Runner::WriteReport(std::size_t requests) {
  // Copies the failures as they are now, so a failure to write the page itself shows up on the
  // console only.
  const RunOutcome outcome{serverText_, o_.seed, out_.string(), requests, held_, expectations_, failures_};
  const auto page = report_->Build(outcome, t_.events(), serverRecords_ ? &*serverRecords_ : nullptr);
  return report::WriteHtml(page, out_ / "report.html");
}

// Carries out a step on one device and returns why it could not be done. Calls that report
// nothing, such as StartGame, count as done. What the game makes of the action shows later, when
// RunStep runs the frames.
std::string Runner::Act(const Step& step, Device& device) {
  return std::visit(
      [&](const auto& a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, StartStep>) {
          device.StartGame(a.kill);
          return {};
        } else if constexpr (std::is_same_v<A, LoginStep>) {
          return device.LogIn(a.outcome);
        } else if constexpr (std::is_same_v<A, LogoutStep>) {
          return device.LogOut();
        } else if constexpr (std::is_same_v<A, ReachabilityStep>) {
          device.SetReachability(a.reachability);
          return {};
        } else if constexpr (std::is_same_v<A, TapStep>) {
          return device.Tap(a.object);
        } else if constexpr (std::is_same_v<A, OpenLevelStep>) {
          return device.OpenLevel(a.level);
        } else if constexpr (std::is_same_v<A, StartLevelStep>) {
          return device.StartLevel();
        } else if constexpr (std::is_same_v<A, WinStep>) {
          return device.Win(a.score);
        } else if constexpr (std::is_same_v<A, FailStep>) {
          return device.FailLevel();
        } else if constexpr (std::is_same_v<A, GiveUpStep>) {
          return device.GiveUp();
        } else if constexpr (std::is_same_v<A, MapStep>) {
          return device.ToMap();
        } else if constexpr (std::is_same_v<A, CountStep>) {
          switch (a.kind) {
            case CountStep::Kind::AddGems:
              return device.AddGems(a.count);
            case CountStep::Kind::SpendGems:
              return device.SpendGems(a.count);
            case CountStep::Kind::AddLives:
              return device.AddLives(a.count);
          }
          return {};
        } else if constexpr (std::is_same_v<A, SpendLifeStep>) {
          return device.SpendLife();
        } else if constexpr (std::is_same_v<A, BuyBoostStep>) {
          return device.BuyBoost(a.boost, a.count, a.price);
        } else if constexpr (std::is_same_v<A, SpendBoostStep>) {
          return device.SpendBoost(a.boost);
        } else if constexpr (std::is_same_v<A, DamagePrefsStep>) {
          return device.DamagePreferences();
        } else if constexpr (std::is_same_v<A, AskStep>) {
          return device.Ask(a.gems, a.outcome);
        } else if constexpr (std::is_same_v<A, OpenLinkStep>) {
          // A link to app requests is made by the simulated Facebook at this moment; a given
          // address is used as it stands.
          return device.OpenLink(a.requests ? facebook_->AppRequestLink(*a.requests) : *a.url);
        } else if constexpr (std::is_same_v<A, OpenRequestsStep>) {
          // Opening the pop-up is an ordinary tap, so it fails in the same ways as a tap step on
          // that button.
          return device.Tap("RequestsButton");
        } else if constexpr (std::is_same_v<A, AnswerStep>) {
          return device.AnswerRequests(a.request);
        } else if constexpr (std::is_same_v<A, CollectGiftStep>) {
          return device.CollectGifts(a.request);
        } else if constexpr (std::is_same_v<A, CollectRewardStep>) {
          return device.CollectRewards(a.friendId);
        } else {
          return {};  // waits and expectations are not actions
        }
      },
      step.action);
}

// Expectations and waits return early. Everything else acts on each named device in turn, lets
// requests settle if the step asks for it, and reports the screens.
void Runner::RunStep(const Step& step) {
  t_.Step(step.number, s_.steps.size(), Describe(step));
  t_.Status(step.number, s_.steps.size(), step.kind);
  if (!step.note.empty()) t_.Note(step.note);
  // An expectation runs no frames and reports no screens, so it sees exactly the state the step
  // before it left.
  if (const auto* expect = std::get_if<ExpectStep>(&step.action)) return Check(step, *expect);
  if (const auto* wait = std::get_if<WaitStep>(&step.action)) {
    if (wait->kind == WaitStep::Kind::Frames) RunFrames(wait->frames, step);
    // Rounds up to whole frames, so that a wait is never shorter than asked. The small amount
    // taken off absorbs rounding errors: a quotient of 30.0000000001 gives 30 frames, not 31,
    // while 30.2 gives 31.
    if (wait->kind == WaitStep::Kind::Seconds)
      RunFrames(static_cast<std::int64_t>(std::ceil(wait->seconds / kFrameSeconds - 1e-9)), step);
    if (wait->kind == WaitStep::Kind::Idle) RunUntilIdle(step);
    return ReportScreens();
  }
  // A device that fails does not keep the others from acting, and each failure is noted. An
  // exception does leave the loop; Run catches it and goes on with the next step.
  for (const auto& name : step.devices) {
    const auto failure = Act(step, DeviceNamed(name));
    if (!failure.empty()) Fail(step, failure);
  }
  // Comes after all devices have acted, so their requests are in flight together instead of one
  // device after another.
  if (step.settle) RunUntilIdle(step);
  ReportScreens();
}

// --- expectations -------------------------------------------------------------------------------

void Runner::Check(const Step& step, const ExpectStep& expect) {
  // Counted before the check, so an expectation that throws still counts and leaves held_ behind
  // expectations_.
  ++expectations_;
  std::string failure;
  // Caught here and not left to Run, so that the message says the check could not be made.
  try {
    failure = Evaluate(step, expect);
  } catch (const std::exception& e) {
    failure = std::string("could not be checked: ") + e.what();
  }
  if (failure.empty()) {
    ++held_;
    t_.Held();
  } else {
    Fail(step, failure);
  }
}

std::string Runner::Evaluate(const Step& step, const ExpectStep& expect) {
  return std::visit(
      [&](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        // These three look at the server or at Facebook and use no device, so they come before the
        // device is looked up.
        if constexpr (std::is_same_v<E, PlayerExpect>) return CheckPlayer(e);
        if constexpr (std::is_same_v<E, AppRequestExpect>) return CheckAppRequest(e);
        if constexpr (std::is_same_v<E, FacebookExpect>) return CheckFacebook(e);
        if constexpr (!std::is_same_v<E, PlayerExpect> && !std::is_same_v<E, AppRequestExpect> &&
                      !std::is_same_v<E, FacebookExpect>) {
          // Only the first device of the step is checked, and there must be one.
          auto& device = DeviceNamed(step.devices.front());
          if constexpr (std::is_same_v<E, PrefExpect>) return CheckPref(device, e);
          if constexpr (std::is_same_v<E, LogExpect>) return CheckLog(device, e);
          if constexpr (std::is_same_v<E, ToastExpect>) return CheckToast(device, e);
          if constexpr (std::is_same_v<E, ScreenExpect>) return CheckScreen(device, e);
          if constexpr (std::is_same_v<E, SignedInExpect>) return CheckSignedIn(device, e);
          // The device compares its own inbox, so there is no method for it here.
          if constexpr (std::is_same_v<E, InboxExpect>) return device.CheckInbox(e);
        }
        return {};
      },
      expect.what);
}

std::string Runner::CheckPref(Device& device, const PrefExpect& e) {
  // A game that is not running: the store its next start reads.
  std::unique_ptr<engine::FilePreferences> file;
  const engine::Preferences* prefs = nullptr;
  // A running game is asked for its values in memory, which may be newer than its file. `file` is
  // declared outside the branch to keep the loaded values alive while `prefs` points at them.
  if (device.running()) {
    prefs = &device.app().prefs();
  } else {
    file = std::make_unique<engine::FilePreferences>(out_ / device.name() / "prefs.json");
    prefs = file.get();
  }
  const auto it = prefs->values().find(e.key);
  // "absent" has no quotes, so it cannot be mistaken for a stored string of that name.
  const std::string now = it == prefs->values().end() ? "absent" : ValueText(it->second);
  if (!e.equals) return it == prefs->values().end() ? "" : device.name() + ": pref " + Quoted(e.key) + " is " + now;
  // Type and value both have to match: a stored number 5 does not satisfy an expected string "5".
  if (it != prefs->values().end() && it->second == *e.equals) return {};
  return device.name() + ": pref " + Quoted(e.key) + " is " + now + ", expected " + ValueText(*e.equals);
}

std::string Runner::CheckLog(Device& device, const LogExpect& e) {
  // Near misses for the message: up to 3 lines that contain the text when a whole line was asked
  // for. When containing is enough, such a line is a match, so this stays empty.
  std::vector<const engine::LogLine*> near;
  const engine::LogLine* found = nullptr;
  for (const auto& entry : device.log()) {
    // Each entry knows which start of the game it belongs to. With Since::Start only the lines of
    // the latest start count; otherwise the whole log does.
    if (e.since == Since::Start && entry.start != device.starts()) continue;
    if (e.level && entry.line.level != *e.level) continue;
    const bool contains = entry.line.text.find(e.text) != std::string::npos;
    if (e.contains ? contains : entry.line.text == e.text) {
      found = &entry.line;
      break;
    }
    if (contains && near.size() < 3) near.push_back(&entry.line);
  }
  if (e.present && found) return {};
  if (!e.present && !found) return {};
  // For a line that should be absent, the first match is quoted with its frame to show where it
  // came from.
  if (!e.present) return engine::Str(device.name(), ": logged ", Quoted(found->text), " in frame ", found->frame);
  std::string why = device.name() + ": no such line";
  for (const auto* line : near) why += "; a line containing it: " + Quoted(line->text);
  return why;
}

std::string Runner::CheckToast(Device& device, const ToastExpect& e) {
  std::vector<std::string> shown;
  bool found = false;
  // Goes through all toasts without stopping at a match, because the failure message lists
  // everything that was shown.
  for (const auto& toast : device.toasts()) {
    if (e.since == Since::Start && toast.start != device.starts()) continue;
    shown.push_back(Quoted(toast.text));
    found = found || toast.text == e.text;
  }
  // Covers both good cases: found and expected, or neither.
  if (found == e.present) return {};
  if (!e.present) return device.name() + ": the toast was shown";
  return device.name() + (shown.empty() ? ": no toast was shown" : ": the toasts shown were " + JoinNames(shown));
}

std::string Runner::CheckScreen(Device& device, const ScreenExpect& e) {
  if (!device.running()) return device.name() + ": the game is not running";
  const auto* object = FindObject(device.app(), e.object);
  // A missing object is a failure even if it was expected to be hidden: hidden means that the
  // object exists and is not active.
  if (!object) return device.name() + ": the scene has no object " + e.object;
  std::vector<std::string> wrong;
  // Asks for activity in the hierarchy, so an object under an inactive parent counts as hidden.
  // Visibility and text are both checked, and one message can name both mismatches.
  if (e.shown && object->activeInHierarchy() != *e.shown)
    wrong.push_back(PathOf(*object) + (*e.shown ? " is hidden" : " is shown"));
  if (e.text) {
    const auto* text = TextOf(*object);
    if (!text)
      wrong.push_back(PathOf(*object) + " shows no text");
    else if (*text != *e.text)
      wrong.push_back(PathOf(*object) + " shows " + Quoted(*text));
  }
  return wrong.empty() ? "" : device.name() + ": " + JoinNames(wrong);
}

std::string Runner::CheckSignedIn(Device& device, const SignedInExpect& e) {
  if (!device.running()) return device.name() + ": the game is not running";
  const auto* facade = kit::NetworkFacade::Instance(device.app());
  // A game without a facade counts as signed out.
  const bool signedIn = facade && facade->IsLoggedIn();
  if (signedIn == e.signedIn) return {};
  return device.name() + (signedIn ? ": the player is signed in" : ": the player is not signed in");
}

std::string Runner::CheckPlayer(const PlayerExpect& e) {
  // store_ must be set. Run ends before the first step if a scenario has server expectations and
  // an external server comes without a database.
  const auto player = ReadPlayer(*store_, e.fbId);
  // With no record there is nothing to compare: that is a failure only if the player was expected
  // to exist.
  if (!player) return e.exists ? "the server has no record of player " + e.fbId : "";
  if (!e.exists) return "the server has a record of player " + e.fbId + ": " + json::serialize(ToJson(*player));
  std::vector<std::string> wrong;
  // Compares texts and collects every mismatch instead of stopping at the first. Only the fields
  // named in the expectation are compared.
  auto compare = [&](const char* field, const std::string& actual, const std::string& expected) {
    if (actual != expected) wrong.push_back(std::string(field) + " is " + actual + ", expected " + expected);
  };
  if (e.name) compare("name", Quoted(player->name), Quoted(*e.name));
  if (e.email) compare("email", Quoted(player->email), Quoted(*e.email));
  if (e.scores) compare("scores", LevelsText(player->scores), LevelsText(*e.scores));
  if (e.stars) compare("stars", LevelsText(player->stars), LevelsText(*e.stars));
  // Counters that the expectation does not name are ignored. A counter the record lacks reads
  // "absent" and so matches no number, not even 0.
  for (const auto& [name, value] : e.counters) {
    auto it =
        std::find_if(player->counters.begin(), player->counters.end(), [&](const auto& c) { return c.first == name; });
    const std::string actual = it == player->counters.end() ? "absent" : std::to_string(it->second);
    compare(("counter " + name).c_str(), actual, std::to_string(value));
  }
  if (e.friends) compare("friends", IdsText(player->friends), IdsText(*e.friends));
  return wrong.empty() ? "" : "player " + e.fbId + ": " + JoinNames(wrong);
}

std::string Runner::CheckAppRequest(const AppRequestExpect& e) {
  const auto request = ReadAppRequest(*store_, e.reqId);
  if (!request) return e.exists ? "the server has no app request " + e.reqId : "";
  if (!e.exists) return "the server has the app request " + e.reqId + ": " + json::serialize(ToJson(*request));
  std::vector<std::string> wrong;
  auto compare = [&](const char* field, const std::string& actual, const std::string& expected) {
    if (actual != expected) wrong.push_back(std::string(field) + " is " + actual + ", expected " + expected);
  };
  if (e.asker) compare("asker", Quoted(request->asker), Quoted(*e.asker));
  // The record holds its recipients as one text; it is split so that it can be compared as a list,
  // in order.
  if (e.recipients) compare("recipients", IdsText(SplitIds(request->recipients)), IdsText(*e.recipients));
  if (e.answerer) compare("answerer", Quoted(request->answerer), Quoted(*e.answerer));
  // Compared character by character, so a payload that differs only in spacing does not match.
  if (e.payload) compare("payload", request->payload, *e.payload);
  if (e.flag) compare("flag", std::to_string(request->flag), std::to_string(*e.flag));
  return wrong.empty() ? "" : "app request " + e.reqId + ": " + JoinNames(wrong);
}

std::string Runner::CheckFacebook(const FacebookExpect& e) {
  const auto waiting = facebook_->RequestsTo(e.recipient);
  // The number has to be exact, and 0 is a valid expectation. Otherwise the message lists the ids
  // still waiting.
  if (waiting.size() == e.count) return {};
  std::vector<std::string> ids;
  for (const auto& request : waiting) ids.push_back(request.id);
  return engine::Str(waiting.size(), " app requests wait for ", e.recipient, ids.empty() ? "" : ": ", JoinNames(ids));
}

// --- the end ------------------------------------------------------------------------------------

void Runner::Finish() {
  // The devices quit before the records are read, so the dump shows the server after the last
  // thing they did.
  for (auto& d : devices_) d->Quit();
  if (store_) {
    std::vector<std::string> players;
    // Asks for the scenario's users as well as the seeded players, since a user may have got a
    // record only during the run.
    for (const auto& user : s_.users) players.push_back(user.id);
    for (const auto& seed : s_.players) players.push_back(seed.fbId);
    NoteAppRequests();
    try {
      auto dump = DumpServer(*store_, std::move(players), appRequestIds_);
      // The dump is written before it is moved into serverRecords_ for the report. A failure to
      // write or read it makes the run fail, but the remaining steps of the end still happen.
      std::string error;
      if (!engine::WriteFileAtomically(out_ / "server.json", engine::IndentedJson(dump) + "\n", &error))
        failures_.push_back("server.json could not be written: " + error);
      if (report_) serverRecords_ = std::move(dump);
    } catch (const std::exception& e) {
      failures_.push_back(std::string("the server's records could not be read: ") + e.what());
    }
  } else {
    t_.Heading("server.json not written: the external server's records are read through --database");
  }
  // Last, because store_ points into the embedded server.
  if (embedded_) embedded_->Stop();
}

int Runner::Stop(const std::string& why, int code) {
  // The status line is cleared first, so the message does not end up behind it.
  t_.ClearStatus();
  std::fprintf(err_, "nectar-sim: %s: %s\n", o_.scenario.c_str(), why.c_str());
  return code;
}

int Runner::Run() {
  // Checked before anything is touched: PrepareOutput clears the output folder, and a scenario
  // that cannot run should not cost the results of an earlier run.
  if (o_.server && !o_.database) {
    if (s_.seedsServer())
      return Stop(
          "field \"server.players\": with --server, records are seeded through the server's database; "
          "give it with --database",
          kBadScenario);
    for (const auto& step : s_.steps)
      if (const auto* e = std::get_if<ExpectStep>(&step.action); e && e->onServer())
        return Stop(engine::Str("step ", step.number,
                                " (expect), field \"server\": with --server, records are read "
                                "through the server's database; give it with --database"),
                    kBadScenario);
  }
  if (auto failure = PrepareOutput(); !failure.empty()) {
    // The folder, not the scenario, is at fault: no scenario name in front.
    t_.ClearStatus();
    std::fprintf(err_, "nectar-sim: the output folder cannot be used: %s\n", failure.c_str());
    return kCannotRun;
  }
  if (auto failure = StartServer(); !failure.empty()) return Stop(failure, kCannotRun);
  try {
    SeedPlayers(
        embedded_ ? ApplyWrites([this](auto ops) { return embedded_->Apply(std::move(ops)); }) : StoreWriter(*store_),
        s_.players);
  } catch (const std::exception& e) {
    return Stop(std::string("field \"server.players\": ") + e.what(), kCannotRun);
  }
  // From here on secret_ and serverUrl_ are set, which the Facebook world and the devices need.
  // The world comes first, as each device is given it.
  BuildFacebook();
  try {
    BuildDevices();
  } catch (const std::exception& e) {
    return Stop(e.what(), kCannotRun);
  }
  Header();
  // Gives the charts their point at 0, before any step has run.
  SampleForReport(0);
  for (const auto& step : s_.steps) {
    // An exception from one step is noted as its failure, and the following steps still run.
    try {
      RunStep(step);
    } catch (const std::exception& e) {
      Fail(step, std::string("could not be carried out: ") + e.what());
    }
    // Outside the try, so requests and samples are recorded even for a step that threw. Every step
    // therefore has a point in the charts.
    NoteAppRequests();
    SampleForReport(step.number);
  }
  t_.ClearStatus();
  Finish();

  // Summed after Finish, so requests sent while the devices quit are included.
  std::size_t requests = 0;
  for (const auto& d : devices_) requests += d->requestsSent();
  const std::string counts =
      engine::Str(s_.steps.size(), " steps, ", requests, requests == 1 ? " request" : " requests",
                  " to the game server, ", held_, " of ", expectations_, " expectations held");
  std::string reportLine;
  if (report_) {
    // The report is written before the verdict below, so failing to write it fails the run.
    if (auto failure = WriteReport(requests); failure.empty())
      reportLine = "report: " + (out_ / "report.html").string();
    else
      failures_.push_back("report.html could not be written: " + failure);
  }
  t_.Heading("");
  const bool passed = failures_.empty();
  t_.Summary(s_.name + (passed ? ": passed (" : ": FAILED (") + counts + "); output in " + out_.string(), passed);
  // All failures are repeated at the end, so they need not be searched for in the transcript.
  for (const auto& failure : failures_) t_.Summary("  " + failure, false);
  if (!reportLine.empty()) t_.Summary(reportLine, passed);
  return passed ? kPassed : kFailed;
}

}  // namespace

// Closing the descriptor gives the lock up; a lock that was never taken has nothing to close.
OutputFolderLock::~OutputFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

// Locks the folder itself and needs no lock file, so clearing the folder does not disturb the
// lock. O_CLOEXEC keeps programs started with exec from inheriting it. On failure a lock held
// before is kept.
bool OutputFolderLock::Take(const std::filesystem::path& folder, std::string& error) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + folder.string() + ": " + std::strerror(errno);
    return false;
  }
  // Does not wait: a folder in use is reported at once. The lock belongs to this one opening of
  // the folder, so taking a folder again that this process already holds fails too.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? folder.string() + " is in use by another nectar-sim run; give another folder"
                                 : "cannot lock " + folder.string() + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // The old lock is given up only now that the new one is held.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

std::string PrepareOutputFolder(const std::optional<std::filesystem::path>& requested, std::filesystem::path& folder,
                                OutputFolderLock& lock) {
  std::error_code ec;
  if (requested) {
    folder = *requested;
    // Tested first to give a plain message when the path is, say, an ordinary file.
    if (std::filesystem::exists(folder, ec) && !std::filesystem::is_directory(folder, ec))
      return folder.string() + " is not a folder";
    std::filesystem::create_directories(folder, ec);
    if (ec) return "cannot create " + folder.string() + ": " + ec.message();
    // Locked before looking inside or clearing, so two runs given the same folder cannot delete
    // each other's files.
    if (std::string error; !lock.Take(folder, error)) return error;
    const bool empty = std::filesystem::is_empty(folder, ec);
    // Only an empty folder or one with the marker is accepted, which protects a folder of other
    // files given by mistake.
    if (!empty && !std::filesystem::exists(folder / kMarker, ec))
      return folder.string() + " is not empty and was not written by nectar-sim; give a new or empty folder";
    // This removes the marker as well; it is written again below.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove_all(entry, ec);
  } else {
    // mkdtemp replaces the six X's in place and creates the folder, so afterwards `pattern` holds
    // its real name. The name is new for each run, and `lock` is left alone here.
    std::string pattern = (std::filesystem::temp_directory_path() / "nectar-sim-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return "cannot create a temporary folder";
    folder = pattern;
  }
  std::string error;
  // Also shows early on that the folder can be written to, before any server or device is started.
  if (!engine::WriteFileAtomically(folder / kMarker, "nectar-sim output; the next run clears this folder\n", &error))
    return "cannot write to " + folder.string() + ": " + error;
  return {};
}

std::string TokenSecret() {
  const char* secret = std::getenv("NECTAR_TOKEN_SECRET");
  // A variable that is set but empty counts as not set.
  return secret && *secret ? std::string(secret) : std::string(kDefaultTokenSecret);
}

// Only errors in the scenario give kBadScenario here; other exceptions while loading go on to the
// caller. The Runner lives until Run has returned, and then closes its devices, stores and folder
// lock.
int RunScenario(const RunOptions& options, std::FILE* out, std::FILE* err) {
  Scenario scenario;
  try {
    scenario = LoadScenario(options.scenario);
  } catch (const ScenarioError& e) {
    std::fprintf(err, "nectar-sim: %s: %s\n", options.scenario.c_str(), e.what());
    return kBadScenario;
  }
  return Runner(std::move(scenario), options, out, err).Run();
}

// Only loads the scenario and counts its parts: no folder, server or device is made. It accepts
// what RunScenario can load, but does not test the options a run would be given.
int CheckScenario(const std::filesystem::path& file, std::FILE* out, std::FILE* err) {
  try {
    const auto scenario = LoadScenario(file);
    std::fprintf(out, "%s: %zu devices, %zu steps\n", file.c_str(), scenario.devices.size(), scenario.steps.size());
    return kPassed;
  } catch (const ScenarioError& e) {
    std::fprintf(err, "nectar-sim: %s: %s\n", file.c_str(), e.what());
    return kBadScenario;
  }
}

}  // namespace nectar::sim
