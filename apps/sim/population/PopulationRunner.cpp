/*
 * Runs a crowd of simulated devices against a game server and a simulated Facebook, then checks
 * the outcome and writes the reports. Run starts or connects to the server, builds the social
 * graph and one device per user, plays the active phase, drains what is still waiting and only
 * then checks the invariants. Time is a shared frame counter: in each frame the players that are
 * due act, then every running device advances by one frame. What the devices show along the way
 * goes into the ledger, which the final checks compare with the server's store and the simulated
 * Facebook. Random choices come from separate streams derived from one seed, so the order of draws
 * within a stream matters.
 */
#include "population/PopulationRunner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <set>

#include "Device.h"
#include "Runner.h"
#include "Screen.h"
#include "ServerRecords.h"
#include "gameserver/EmbeddedServer.h"
#include "gameserver/store/StoreUrl.h"
#include "platform/engine/Format.h"
#include "platform/engine/JsonText.h"
#include "platform/kit/GameStateObject.h"
#include "platform/kit/LevelController.h"
#include "platform/kit/NetworkFacade.h"
#include "player/PreferenceKeys.h"
#include "population/Behaviour.h"
#include "population/CallStats.h"
#include "population/FacebookGraph.h"
#include "population/Invariants.h"
#include "population/PopulationHtml.h"
#include "population/PopulationReport.h"
#include "population/Resources.h"
#include "population/ServerProcess.h"
#include "population/SharedNetwork.h"

namespace nectar::sim::population {

namespace {

using engine::Str;
// The timeline and the status line divide frame numbers by 60 directly, so they rely on a frame
// lasting a sixtieth of a second.
constexpr double kFrameSeconds = Device::kFrameSeconds;
// Settle waits for this many quiet frames in a row and gives up after kSettleLimitFrames, 3600
// frames or one simulated minute.
constexpr int kQuietFrames = 10;
constexpr int kSettleLimitFrames = 60 * 60;
constexpr int kDrainRounds = 8;
// 600 frames at sixty a second make one timeline point every ten simulated seconds.
constexpr int kTimelineFrames = 600;
// Seed streams: the graph takes 1.
constexpr std::uint64_t kBehaviourStream = 2, kDeviceStream = 3, kFaultStream = 4, kServerStream = 5;

// Rounds up, so any positive duration takes at least one frame: 0.01 s is 0.6 of a frame and
// becomes 1.
std::int64_t Frames(double seconds) { return static_cast<std::int64_t>(std::ceil(seconds / kFrameSeconds)); }

// One entry per graph user, including those who do not play yet; `index` is also the entry's
// position in players_ and the number that selects its random streams.
struct Player {
  std::size_t index = 0;
  std::string id;
  bool joined = false;          // plays the game (from the start, or since an invitation)
  std::int64_t joinFrame = -1;  // not yet playing: when an invitation brings the player in
  std::int64_t nextFrame = 0;   // when the player acts next
  // This flag and inboxOpen are the run's own notes, kept by the code that carries out actions and
  // not read back from the device. Whatever restarts the game must clear inboxOpen too.
  bool offline = false;
  bool inboxOpen = false;
  std::set<std::string> invited;  // friends this player invited
  std::unique_ptr<Device> device;
  std::unique_ptr<Behaviour> behaviour;
};

class PopulationRun {
 public:
  // Faults draw from a stream of their own, so their draws do not use up numbers meant for the
  // players' behaviour.
  PopulationRun(const PopulationOptions& options, std::FILE* out, std::FILE* err)
      : o_(options), out_(out), err_(err), faults_(options.faults, StreamSeed(options.seed, kFaultStream, 0)) {}
  int Run();

 private:
  std::string StartServer();
  void BuildWorld();
  void BuildPlayers();
  void ActivePhase();
  void Drain();
  void Act(Player& p, std::int64_t frame);
  void Carry(Player& p, Action action, std::int64_t frame);
  PlayerView View(Player& p);
  void FrameAll();
  void Settle();
  void Sample(Player& p);
  void NoteNewRequests();
  void NoteTimeline();
  void ScheduleJoin(const std::string& friendId, std::int64_t frame, Random& random);
  void CollectGift(Player& p, const std::string& requestId);
  void CollectReward(Player& p, const std::string& friendId);
  void KillMidSave(Player& p);
  void ServerFaults(std::int64_t frame);
  std::vector<LevelBest> Progress(Player& p);
  bool SignedIn(Player& p);
  void Status(const std::string& text);
  void Count(Action action) { ++actions_[static_cast<std::size_t>(action)]; }

  PopulationOptions o_;
  std::FILE* out_;
  std::FILE* err_;
  std::filesystem::path folder_;
  OutputFolderLock folderLock_;
  std::string secret_;
  // Which of the next three are set depends on the mode: embedded_ alone, process_ with external_,
  // or external_ alone for a server that was already running. store_ owns nothing and points into
  // whichever holds the store.
  std::unique_ptr<gameserver::EmbeddedServer> embedded_;
  std::unique_ptr<ServerProcess> process_;
  std::unique_ptr<gameserver::Store> external_;
  gameserver::Store* store_ = nullptr;
  std::string serverUrl_;
  std::string serverText_;
  FacebookGraph graph_;
  std::shared_ptr<fb::SimFacebookWorld> facebook_;
  std::shared_ptr<engine::HttpTransport> network_;
  FILE* nullOut_ = nullptr;
  std::unique_ptr<Transcript> transcript_;
  // Members are destroyed in reverse order, so the devices go before the transcript, network,
  // Facebook and server they were built with.
  std::vector<Player> players_;
  std::map<std::string, std::size_t> byId_;
  Ledger ledger_;
  std::optional<CallStats> calls_;
  FaultPlan faults_;
  std::array<std::uint64_t, kActionCount> actions_{};
  std::vector<std::int64_t> serverKillFrames_;
  // -1 while the server is up, otherwise the frame at which it is to be started again.
  std::int64_t serverBackFrame_ = -1;
  // Counts every frame of the run, including those spent settling, so the simulated time reported
  // can exceed the time asked for.
  std::int64_t frame_ = 0;
  ProcessResources before_, peak_;
  Timeline timeline_;
  std::uint64_t callsNoted_ = 0;
  std::chrono::steady_clock::time_point lastStatus_{};
};

// --- set-up ---------------------------------------------------------------------------------------

std::string PopulationRun::StartServer() {
  // The same value goes to the server started here and, in BuildWorld, to the simulated Facebook,
  // so this must run first. An external server is given nothing by the run.
  secret_ = TokenSecret();
  // A server program takes precedence over a server address when both are set. Both modes
  // dereference o_.database, so the options must carry a database in either case.
  if (o_.serverProgram) {
    try {
      process_ = std::make_unique<ServerProcess>(*o_.serverProgram, *o_.database, secret_, folder_ / "server.log");
      process_->Start();
      external_ = gameserver::OpenStore(*o_.database, {2, 1});
    } catch (const std::exception& e) {
      return std::string("the game server could not be started: ") + e.what();
    }
    store_ = external_.get();
    serverUrl_ = process_->url();
    serverText_ = "nectar-server started by the run at " + serverUrl_ + " over " + gameserver::RedactUrl(*o_.database);
    return {};
  }
  if (o_.server) {
    // All trailing slashes are dropped, so a URL ending in two of them loses both before the
    // devices and CallStats receive it.
    serverUrl_ = *o_.server;
    while (serverUrl_.ends_with('/')) serverUrl_.pop_back();
    try {
      external_ = gameserver::OpenStore(*o_.database, {2, 1});
    } catch (const std::exception& e) {
      return "cannot open the server's database " + gameserver::RedactUrl(*o_.database) + ": " + e.what();
    }
    store_ = external_.get();
    serverText_ =
        "external nectar-server at " + serverUrl_ + ", records read from " + gameserver::RedactUrl(*o_.database);
    return {};
  }
  gameserver::EmbeddedServerOptions options;
  options.tokenSecret = secret_;
  // The /log quota counts wall-clock minutes, which simulated time does not follow.
  options.configure = [](gameserver::ServerSettings& settings) { settings.logPerMinute = 0; };
  try {
    embedded_ = std::make_unique<gameserver::EmbeddedServer>(std::move(options));
  } catch (const std::exception& e) {
    return std::string("the embedded game server did not start: ") + e.what();
  }
  // The store belongs to the embedded server, so that object must stay alive until the invariants
  // have been checked.
  store_ = &embedded_->store();
  serverUrl_ = embedded_->url();
  serverText_ = "embedded nectar-server over SQLite";
  return {};
}

// Friendships are pairs of indexes into graph_.users, so the ids are looked up before the two
// users are linked. Users are added first, so both ends are there by then.
void PopulationRun::BuildWorld() {
  GraphOptions graph;
  graph.users = o_.players;
  graph.notPlayingShare = o_.notPlayingShare;
  graph_ = GenerateGraph(graph, o_.seed);
  fb::SimWorldOptions options;
  options.tokenSecret = secret_;
  facebook_ = std::make_shared<fb::SimFacebookWorld>(options);
  for (const auto& user : graph_.users) facebook_->AddUser({user.id, user.firstName, user.email, user.playing});
  for (const auto& [a, b] : graph_.friendships) facebook_->MakeFriends(graph_.users[a].id, graph_.users[b].id);
}

// Needs the server URL, the Facebook world and calls_ in place, because the settings and callbacks
// given to each device use them.
void PopulationRun::BuildPlayers() {
  network_ = engine::MakeCurlTransport();
  nullOut_ = std::fopen("/dev/null", "w");
  transcript_ =
      std::make_unique<Transcript>(nullOut_, nullOut_, TranscriptOptions{false, Verbosity::Quiet, false, false});
  // Sized once and never grown afterwards, so references to players stay valid for the whole run.
  players_.resize(graph_.users.size());
  for (std::size_t i = 0; i < graph_.users.size(); ++i) {
    const auto& user = graph_.users[i];
    auto& p = players_[i];
    p.index = i;
    p.id = user.id;
    p.joined = user.playing;
    p.behaviour = std::make_unique<Behaviour>(StreamSeed(o_.seed, kBehaviourStream, i), BehaviourOptions{});
    // Up to 10 s is up to 600 frames. This draw and the one for the remembered sign-in come from
    // the behaviour's own stream, so moving, adding or removing one changes every later choice of
    // that player.
    p.nextFrame = Frames(p.behaviour->random().Uniform() * 10);  // players start within 10 s
    DeviceSettings settings;
    settings.name = "device-" + user.id;
    settings.folder = folder_ / "devices" / settings.name;
    settings.server = serverUrl_;
    // Half the players are remembered by their phone's SDK; the others sign in with the button.
    if (user.playing && p.behaviour->random().Chance(0.5)) settings.signedInAs = user.id;
    // Setting the lowest bit keeps the seed from being zero; 42 becomes 43.
    settings.seed = StreamSeed(o_.seed, kDeviceStream, i) | 1;
    settings.levels = o_.levels;
    settings.recordLog = false;
    // Each device gets its own forwarding object, but all of them share one transport. The
    // captured shared pointer keeps that transport alive as long as the settings' callback exists.
    settings.network = [network = network_] { return std::make_unique<ForwardingTransport>(network); };
    settings.onCall = [this](const engine::WebRequest& request, double milliseconds) {
      calls_->Record(request, milliseconds);
    };
    // The hook is installed only when replies can be delayed or dropped; otherwise the fault
    // stream is not drawn from for each call.
    if (faults_.options().delayShare > 0 || faults_.options().dropShare > 0)
      settings.replyFate = [this](const engine::WebRequest&) { return faults_.Fate(); };
    p.device = std::make_unique<Device>(std::move(settings), facebook_, *transcript_);
    byId_[user.id] = i;
  }
  Random serverRandom(StreamSeed(o_.seed, kServerStream, 0));
  const auto total = Frames(o_.simulatedSeconds);
  // Only a server process the run started itself can be killed. Kills fall between 15% and 85% of
  // the active phase: with 3600 frames and a draw of 0.5, at frame 1800.
  if (process_)
    for (int k = 0; k < o_.faults.serverKills; ++k)
      serverKillFrames_.push_back(static_cast<std::int64_t>((0.15 + 0.7 * serverRandom.Uniform()) * total));
  // ServerFaults looks only at the front entry, so the frames must be in ascending order.
  std::sort(serverKillFrames_.begin(), serverKillFrames_.end());
}

// --- what a player sees ---------------------------------------------------------------------------

bool PopulationRun::SignedIn(Player& p) {
  // The app is asked only while the game runs. Being logged in is not enough: the id in the
  // preferences must also be this player's, or progress could be filed under the wrong player.
  if (!p.device->running()) return false;
  const auto* facade = kit::NetworkFacade::Instance(p.device->app());
  return facade && facade->IsLoggedIn() && Read(p.device->app().prefs(), keys::fbID) == p.id;
}

// Entry i describes level i + 1, the layout the ledger expects. The preferences keep a level's
// stars under keys::Level and its score under keys::Score. Callers make sure the game is running.
std::vector<LevelBest> PopulationRun::Progress(Player& p) {
  std::vector<LevelBest> levels(o_.levels);
  const auto& prefs = p.device->app().prefs();
  for (std::size_t i = 0; i < o_.levels; ++i) {
    const auto level = static_cast<std::int32_t>(i + 1);
    levels[i] = {prefs.GetInt(keys::Score(level)), prefs.GetInt(keys::Level(level))};
  }
  return levels;
}

// Progress is recorded under the player's id, so a device that is not signed in as that player is
// skipped.
void PopulationRun::Sample(Player& p) {
  if (SignedIn(p)) ledger_.SawProgress(p.id, Progress(p));
}

// Facebook's requests are appended as the dialogs send them; those not seen yet go to the ledger.
void PopulationRun::NoteNewRequests() {
  // Walks from the newest request back to the first one already known: with r1 and r2 noted and r3
  // and r4 new, it adds r4, then r3, and stops at r2. This relies on the append order. Requests
  // can also leave Facebook, so it is called after every action and every frame to catch them
  // before they go.
  const auto& requests = facebook_->appRequests();
  for (auto it = requests.rbegin(); it != requests.rend() && !ledger_.sent().contains(it->requestId); ++it)
    ledger_.Sent(it->requestId);
}

PlayerView PopulationRun::View(Player& p) {
  PlayerView v;
  auto& device = *p.device;
  v.running = device.running();
  v.offline = p.offline;
  v.inboxOpen = p.inboxOpen;
  // A game that is not running leaves the remaining fields at their defaults, since most of them
  // are read from the app.
  if (!v.running) return v;
  auto& app = device.app();
  v.signedIn = SignedIn(p);
  if (auto* controller = kit::LevelController::Instance(app))
    v.playingLevel = controller->gameStatus() == kit::GameState::Playing;
  if (auto* state = kit::GameStateObject::Instance(app)) {
    v.lives = state->lives;
    v.maxLives = state->maxLife;
  }
  if (const auto* popUp = FindObject(app, "DeepLink/PopUp")) v.linkPopUpShown = popUp->activeInHierarchy();
  v.requestRows = device.InboxRowIds(false).size();
  v.giftRows = device.InboxRowIds(true).size();
  v.rewardRows = device.RewardRowIds().size();
  v.friendsPlaying = facebook_->AppFriendsOf(p.id).size();
  for (const auto& friendId : facebook_->FriendsOf(p.id)) {
    const auto* user = facebook_->FindUser(friendId);
    // The same test as in the Invite action, so the count matches the friends that action could
    // choose from.
    if (user && !user->usesApp && !p.invited.contains(friendId)) ++v.friendsToInvite;
  }
  v.facebookRequests = facebook_->RequestsTo(p.id).size();
  return v;
}

// --- acting ---------------------------------------------------------------------------------------

void PopulationRun::Act(Player& p, std::int64_t frame) {
  // Sampling before the action records progress that a sign-out or restart could hide from the
  // later sample; sampling afterwards records what the action brought.
  Sample(p);
  const Action action = p.behaviour->Next(View(p));
  Carry(p, action, frame);
  Sample(p);
  NoteNewRequests();
  // At least one frame ahead, so a pause of zero cannot leave the player due again in the same
  // frame.
  p.nextFrame = frame + std::max<std::int64_t>(1, Frames(p.behaviour->Pause()));
}

// Up to `most` entries of `from`, drawn without repeats.
std::vector<std::string> Draw(Random& random, std::vector<std::string> from, std::size_t most) {
  // Shuffles its own copy and cuts it short, so asking for 3 out of 2 gives both, and an empty
  // list stays empty.
  random.Shuffle(from);
  from.resize(std::min(from.size(), most));
  return from;
}

// Performs one action on the device. Drain uses it as well, so its sign-ins and starts are part of
// the action totals. The action is counted before it is tried, which means one that finds no row
// to work on still counts.
void PopulationRun::Carry(Player& p, Action action, std::int64_t frame) {
  auto& d = *p.device;
  auto& random = p.behaviour->random();
  Count(action);
  switch (action) {
    case Action::None:
      return;
    case Action::Start:
    case Action::Restart:
      d.StartGame(false);
      p.inboxOpen = false;
      return;
    case Action::LogIn:
      d.LogIn(fb::LoginOutcome::AcceptAs(p.id));
      return;
    case Action::LogOut:
      d.LogOut();
      p.inboxOpen = false;
      return;
    case Action::PlayLevel: {
      // Level 1 is open from the start and each level with stars opens one more, up to the last
      // level. With three levels and stars 3, 1, 0 the result is 3; with all three starred it
      // stays at 3.
      std::int32_t open = 1;
      for (const auto& level : Progress(p))
        if (level.stars > 0 && open < static_cast<std::int32_t>(o_.levels)) ++open;
      d.OpenLevel(p.behaviour->LevelToPlay(open));
      d.StartLevel();
      return;
    }
    case Action::WinLevel: {
      auto* controller = kit::LevelController::Instance(d.app());
      d.Win(p.behaviour->Score(controller ? controller->currentLevel : 1));
      // Decided after the win and before the return to the map. A killed game skips ToMap because
      // KillMidSave has already started it again.
      if (faults_.KillMidSave()) return KillMidSave(p);
      d.ToMap();
      return;
    }
    case Action::LoseLevel:
      d.FailLevel();
      d.GiveUp();
      d.ToMap();
      return;
    case Action::AskForLife: {
      const auto to = Draw(random, facebook_->AppFriendsOf(p.id), 1 + random.Below(3));
      d.Ask(false, fb::AppRequestOutcome::Send(to));
      return;
    }
    case Action::Invite: {
      std::vector<std::string> candidates;
      for (const auto& friendId : facebook_->FriendsOf(p.id)) {
        const auto* user = facebook_->FindUser(friendId);
        if (user && !user->usesApp && !p.invited.contains(friendId)) candidates.push_back(friendId);
      }
      const auto to = Draw(random, candidates, 1 + random.Below(2));
      d.Ask(true, fb::AppRequestOutcome::Send(to));
      // Every friend drawn is remembered, so this player does not invite the same one twice.
      // Whether and when the friend joins is drawn from the inviter's stream.
      for (const auto& friendId : to) {
        p.invited.insert(friendId);
        ScheduleJoin(friendId, frame, random);
      }
      return;
    }
    case Action::OpenRequests:
      d.Tap("RequestsButton");
      p.inboxOpen = true;
      return;
    case Action::Answer: {
      const auto rows = d.InboxRowIds(false);
      // The rows are read afresh here and may be empty, so the first one is taken only after this
      // test.
      if (rows.empty()) return;
      // An empty text means success; only then does the answer count in the ledger.
      if (d.AnswerRequests(rows.front()).empty()) ledger_.Answered(rows.front());
      return;
    }
    case Action::CollectGift: {
      const auto rows = d.InboxRowIds(true);
      if (!rows.empty()) CollectGift(p, rows.front());
      return;
    }
    case Action::CollectReward: {
      const auto rows = d.RewardRowIds();
      if (!rows.empty()) CollectReward(p, rows.front());
      return;
    }
    case Action::OpenLink: {
      const auto waiting = facebook_->RequestsTo(p.id);
      if (waiting.empty()) return;
      d.OpenLink(facebook_->AppRequestLink(waiting.front().requestId));
      p.inboxOpen = false;
      return;
    }
    case Action::SendFromLink:
      d.Tap("DeepLink/PopUp/Send");
      return;
    case Action::GoOffline:
      d.SetReachability(engine::NetworkReachability::NotReachable);
      p.offline = true;
      return;
    case Action::GoOnline:
      d.SetReachability(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
      p.offline = false;
      return;
  }
}

// An invited friend who does not play yet joins, mostly, some simulated seconds later.
void PopulationRun::ScheduleJoin(const std::string& friendId, std::int64_t frame, Random& random) {
  // An unknown friend, one who already plays or one already due to join is left alone, and no
  // chance is drawn for the last two. A friend who misses the 0.6 chance can still join through
  // someone else's invitation. The wait is 5 s plus a random part: a draw of 20 gives 25 s, or
  // 1500 frames.
  const auto it = byId_.find(friendId);
  if (it == byId_.end()) return;
  auto& invited = players_[it->second];
  if (invited.joined || invited.joinFrame >= 0 || !random.Chance(0.6)) return;
  invited.joinFrame = frame + Frames(5 + random.Exponential(20));
}

namespace {
// A count instead of a yes or no, so that closing one of several rows with the same id is still
// noticed.
std::size_t CountOf(const std::vector<std::string>& ids, const std::string& id) {
  return static_cast<std::size_t>(std::count(ids.begin(), ids.end(), id));
}
}  // namespace

// One gift row, collected on its own so that its life (or gems) can be told apart.
void PopulationRun::CollectGift(Player& p, const std::string& requestId) {
  auto& d = *p.device;
  auto* state = kit::GameStateObject::Instance(d.app());
  if (!state) return;
  // Copied out before collecting, because `state` is looked up again afterwards and the old values
  // are needed for comparison.
  const auto lives = state->lives, gems = kit::GameStateObject::gems(d.app());
  const auto rowsBefore = CountOf(d.InboxRowIds(true), requestId);
  // A non-empty text means the collection did not go through, and nothing is recorded.
  if (!d.CollectGifts(requestId).empty()) return;
  state = kit::GameStateObject::Instance(d.app());
  if (!state) return;
  const auto newLives = state->lives, newGems = kit::GameStateObject::gems(d.app());
  const bool closed = CountOf(d.InboxRowIds(true), requestId) < rowsBefore;
  // A gift counts as given when lives rise by exactly one, as from 4 to 5, or gems by exactly ten,
  // as from 30 to 40.
  const bool gave = newLives == lives + 1 || newGems == gems + 10;
  if (!closed && !gave) return;  // lives were full: nothing collected, the row stays
  std::string why;
  // When the row closed and the gift arrived, `why` stays empty and marks success. Either one
  // without the other is recorded as a problem, with the numbers seen.
  if (closed && !gave)
    why = Str(p.id, ": the gift row of request ", requestId, " closed, but lives went ", lives, " -> ", newLives,
              " and gems ", gems, " -> ", newGems);
  if (!closed && gave) why = Str(p.id, ": request ", requestId, " gave its gift, but its row stayed open");
  ledger_.Collected(requestId, p.id, why);
}

void PopulationRun::CollectReward(Player& p, const std::string& friendId) {
  auto& d = *p.device;
  const auto gems = kit::GameStateObject::gems(d.app());
  const auto rowsBefore = CountOf(d.RewardRowIds(), friendId);
  if (!d.CollectRewards(friendId).empty()) return;
  const auto newGems = kit::GameStateObject::gems(d.app());
  const bool closed = CountOf(d.RewardRowIds(), friendId) < rowsBefore;
  // With the same gems and the row still there, nothing was paid, so the ledger is not told.
  if (newGems == gems && !closed) return;
  std::string why;
  // Only a rise of exactly ten is right: 50 to 60 leaves `why` empty, while 50 to 50 with the row
  // gone is recorded as a problem.
  if (newGems != gems + 10)
    why = Str(p.id, ": the invite reward for ", friendId, " changed gems ", gems, " -> ", newGems);
  ledger_.RewardPaid(p.id, friendId, why);
}

// The game is killed while it writes its saved game: it saves nothing more, and the half-written
// temporary file an interrupted write leaves lies beside the saved game.
void PopulationRun::KillMidSave(Player& p) {
  const auto saved = p.device->folder() / "data" / "SavedOfflineGame.bin";
  std::error_code ec;
  const auto size = std::filesystem::file_size(saved, ec);
  // Without a readable saved game no temporary file is made, but the game is still killed.
  // Otherwise the first half of the bytes is copied, 500 of 1001, and the saved game itself is
  // left as it was.
  if (!ec) {
    std::ifstream in(saved, std::ios::binary);
    std::string half(size / 2, '\0');
    in.read(half.data(), static_cast<std::streamsize>(half.size()));
    std::ofstream(saved.string() + ".tmp", std::ios::binary)
        .write(half.data(), static_cast<std::streamsize>(half.size()));
  }
  p.device->StartGame(true);
  p.inboxOpen = false;
}

// --- time -----------------------------------------------------------------------------------------

void PopulationRun::NoteTimeline() {
  std::size_t running = 0, signedIn = 0;
  for (auto& p : players_) {
    if (!p.device->running()) continue;
    ++running;
    if (SignedIn(p)) ++signedIn;
  }
  // The call total only grows, so each point stores the difference from the previous one: a total
  // of 120 after 90 gives 30.
  const auto calls = calls_->total();
  timeline_.seconds.push_back(static_cast<double>(frame_) / 60);
  timeline_.running.push_back(running);
  timeline_.signedIn.push_back(signedIn);
  timeline_.calls.push_back(calls - callsNoted_);
  callsNoted_ = calls;
}

// Advances every running device by one frame and notes new requests before the counter moves.
// Resources are read only at timeline points, so short peaks between two readings go unseen, and
// since each figure keeps its own maximum, the three may come from different moments.
void PopulationRun::FrameAll() {
  for (auto& p : players_)
    if (p.device->running()) p.device->Frame(kFrameSeconds);
  NoteNewRequests();
  ++frame_;
  if (frame_ % kTimelineFrames == 0) {
    NoteTimeline();
    const auto now = ReadProcessResources();
    peak_.rssBytes = std::max(peak_.rssBytes, now.rssBytes);
    peak_.fileDescriptors = std::max(peak_.fileDescriptors, now.fileDescriptors);
    peak_.sockets = std::max(peak_.sockets, now.sockets);
  }
}

// Runs frames until no device has been busy for kQuietFrames in a row; a single busy device starts
// the count again. The limit keeps a device that never falls quiet from holding up the run.
void PopulationRun::Settle() {
  int quiet = 0;
  for (int n = 0; n < kSettleLimitFrames && quiet < kQuietFrames; ++n) {
    FrameAll();
    const bool busy = std::any_of(players_.begin(), players_.end(), [](const Player& p) { return p.device->busy(); });
    quiet = busy ? 0 : quiet + 1;
  }
}

void PopulationRun::ServerFaults(std::int64_t frame) {
  if (!process_) return;
  // The restart comes before the kill, so a kill that falls due while the server is down waits.
  // With kills at frames 100 and 130 and 60 frames of downtime, the server dies at 100, starts at
  // 160 and is killed again in that same call.
  if (serverBackFrame_ >= 0 && frame >= serverBackFrame_) {
    process_->Start();
    serverBackFrame_ = -1;
  }
  if (!serverKillFrames_.empty() && frame >= serverKillFrames_.front() && serverBackFrame_ < 0) {
    serverKillFrames_.erase(serverKillFrames_.begin());
    process_->Kill();
    faults_.ServerKilled();
    serverBackFrame_ = frame + Frames(o_.faults.serverDownSeconds);
  }
}

void PopulationRun::Status(const std::string& text) {
  if (!o_.status) return;
  const auto now = std::chrono::steady_clock::now();
  // Texts arriving within 200 ms of wall-clock time after the last one shown are dropped, not
  // queued, so printing does not slow the frames.
  if (now - lastStatus_ < std::chrono::milliseconds(200)) return;
  lastStatus_ = now;
  std::fprintf(err_, "\r\033[K%s", text.c_str());
  std::fflush(err_);
}

void PopulationRun::ActivePhase() {
  const auto total = Frames(o_.simulatedSeconds);
  for (std::int64_t frame = 0; frame < total; ++frame) {
    // Server faults are applied before anyone acts, so the frame's actions already meet the server
    // in its new state.
    ServerFaults(frame);
    for (auto& p : players_) {
      if (!p.joined) {
        // A player nobody has brought in has joinFrame -1 and is passed over. On joining,
        // nextFrame is set to the current frame, replacing the start drawn in BuildPlayers, so the
        // player acts at once.
        if (p.joinFrame < 0 || frame < p.joinFrame) continue;
        p.joined = true;
        p.nextFrame = frame;
      }
      if (frame >= p.nextFrame) Act(p, frame);
    }
    FrameAll();
    Status(
        Str("simulated ", frame / 60, " s of ", Frames(o_.simulatedSeconds) / 60, " s, ", calls_->total(), " calls"));
  }
  // ServerFaults is not called after this phase, so a server still down must be started here or
  // Drain would have nothing to talk to.
  if (process_ && serverBackFrame_ >= 0) process_->Start();
}

// The end of the day: every player comes online, signs in, makes room for their lives and
// collects every gift waiting, then looks the requests up once more.
void PopulationRun::Drain() {
  Status("the last round: every player signs in and collects");
  for (auto& p : players_) {
    if (!p.joined) continue;
    if (p.offline) Carry(p, Action::GoOnline, frame_);
    if (!p.device->running()) Carry(p, Action::Start, frame_);
  }
  // Going online and starting the game must finish before the next loop asks who is signed in.
  Settle();
  for (auto& p : players_)
    if (p.joined && !SignedIn(p)) Carry(p, Action::LogIn, frame_);
  Settle();
  // Each round looks the requests up, lets the replies arrive and collects what is there. It ends
  // after the first round without a gift row, or after kDrainRounds, since a row that will not
  // close would otherwise repeat forever.
  for (int round = 0; round < kDrainRounds; ++round) {
    for (auto& p : players_)
      if (p.joined && p.device->running()) p.device->Tap("RequestsButton");
    Settle();
    bool collected = false;
    for (auto& p : players_) {
      if (!p.joined || !p.device->running()) continue;
      Sample(p);
      for (const auto& id : p.device->InboxRowIds(true)) {
        auto* state = kit::GameStateObject::Instance(p.device->app());
        // A gift life is not collected when lives are full, so lives are spent until there is
        // room. The loop also ends when SpendLife refuses.
        while (state && state->lives >= state->maxLife && state->SpendLife()) {
        }
        CollectGift(p, id);
        collected = true;
      }
      for (const auto& friendId : p.device->RewardRowIds()) CollectReward(p, friendId);
    }
    Settle();
    if (!collected) break;
  }
  // The check that collected requests are gone from Facebook applies after the recipient's next
  // look-up, so one more is made after the last collection.
  for (auto& p : players_)
    if (p.joined && p.device->running()) p.device->Tap("RequestsButton");
  Settle();
}

// Returns kCannotRun when set-up fails, otherwise kPassed or kFailed depending on the invariants.
int PopulationRun::Run() {
  const auto began = std::chrono::steady_clock::now();
  if (auto failure = PrepareOutputFolder(o_.out, folder_, folderLock_); !failure.empty()) {
    std::fprintf(err_, "nectar-sim: the output folder cannot be used: %s\n", failure.c_str());
    return kCannotRun;
  }
  if (auto failure = StartServer(); !failure.empty()) {
    std::fprintf(err_, "nectar-sim: %s\n", failure.c_str());
    return kCannotRun;
  }
  BuildWorld();
  // Must exist before any device does, because the devices' onCall callback dereferences it.
  calls_.emplace(serverUrl_);
  // Read after the server and world are up but before the devices, so the later growth leaves out
  // what those needed to start.
  before_ = ReadProcessResources();
  try {
    BuildPlayers();
  } catch (const std::exception& e) {
    std::fprintf(err_, "nectar-sim: %s\n", e.what());
    return kCannotRun;
  }
  ActivePhase();
  Drain();
  // One last reading while the devices still run, since the active phase and drain may have ended
  // between two timeline points.
  const auto atPeak = ReadProcessResources();
  peak_.rssBytes = std::max(peak_.rssBytes, atPeak.rssBytes);
  peak_.fileDescriptors = std::max(peak_.fileDescriptors, atPeak.fileDescriptors);
  peak_.sockets = std::max(peak_.sockets, atPeak.sockets);
  peak_.peakRssBytes = atPeak.peakRssBytes;

  std::vector<DeviceAtEnd> devices;
  for (auto& p : players_) {
    DeviceAtEnd end;
    end.folder = p.device->folder();
    // Sign-in and progress must be read before Quit, because SignedIn is false for a game that is
    // not running.
    if (SignedIn(p)) {
      end.player = p.id;
      end.progress = Progress(p);
    }
    devices.push_back(std::move(end));
    p.device->Quit();
  }
  if (o_.status) std::fprintf(err_, "\r\033[K");
  // Runs after every device has quit, so their folders no longer change, and before the server is
  // stopped, because store_ may belong to the embedded one.
  const auto invariants = CheckInvariants(ledger_, *store_, *facebook_, devices);

  PopulationFigures figures;
  figures.players = players_.size();
  // Taken from the graph, which keeps the starting state, while Player::joined changes as invited
  // friends come in.
  figures.playingAtStart = static_cast<std::size_t>(
      std::count_if(graph_.users.begin(), graph_.users.end(), [](const GraphUser& u) { return u.playing; }));
  figures.playingAtEnd = static_cast<std::size_t>(
      std::count_if(players_.begin(), players_.end(), [](const Player& p) { return p.joined; }));
  figures.levels = o_.levels;
  figures.seed = o_.seed;
  figures.simulatedSeconds = static_cast<double>(frame_) * kFrameSeconds;
  figures.degrees = Degrees(graph_);
  figures.friendships = graph_.friendships.size();
  // Actions that never happened are left out of the report instead of being listed as zero.
  for (int a = 0; a < kActionCount; ++a)
    if (actions_[a] > 0) figures.actions[std::string(ActionName(static_cast<Action>(a)))] = actions_[a];
  figures.answered = ledger_.answered();
  figures.appRequests = facebook_->appRequests().size();
  figures.server = serverText_;
  figures.faults = faults_.ToJson();
  figures.anyFaults = o_.faults.any();
  figures.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  figures.before = before_;
  figures.peak = peak_;
  figures.timeline = timeline_;
  if (process_) process_->Stop();
  if (embedded_) embedded_->Stop();
  if (nullOut_) std::fclose(nullOut_);

  const auto report = BuildReport(figures, *calls_, invariants);
  std::string error;
  // A report file that cannot be written is announced on the error stream but leaves the exit code
  // alone; that depends only on the invariants.
  if (!engine::WriteFileAtomically(folder_ / "report.json", engine::IndentedJson(report) + "\n", &error))
    std::fprintf(err_, "nectar-sim: report.json could not be written: %s\n", error.c_str());
  if (auto failure = report::WriteHtml(PopulationPage(report), folder_ / "report.html"); !failure.empty())
    std::fprintf(err_, "nectar-sim: report.html could not be written: %s\n", failure.c_str());
  PrintReport(report, out_);
  std::fprintf(out_, "report: %s (and report.html)\n", (folder_ / "report.json").c_str());
  const bool held = std::all_of(invariants.begin(), invariants.end(), [](const auto& r) { return r.held(); });
  return held ? kPassed : kFailed;
}

}  // namespace

int RunPopulation(const PopulationOptions& options, std::FILE* out, std::FILE* err) {
  return PopulationRun(options, out, err).Run();
}

}  // namespace nectar::sim::population
