/*
 * Posts a player id to the game server, checks the reply and merges the player's own record into
 * the local preferences. The full fetch reads its reply through a stream and hands the records to
 * HandleRecordSet, which stores the cache, rebuilds the friends list, checks the values and only
 * then writes progress. The single-part reads share one coroutine that branches on an operation
 * name. The firstLaunch flag decides whether server values replace local ones, so the full fetch
 * lowers it after the merge. Progress and outcome of the full fetch go to the PlayerReadReceiver,
 * when there is one.
 */
#include "server/GetDataHelper.h"

#include <limits>
#include <utility>
#include <stdexcept>

#include "platform/engine/InstanceSlot.h"
#include "platform/engine/Format.h"
#include "platform/kit/GameStateObject.h"
#include "platform/kit/LevelController.h"
#include "platform/kit/Toast.h"
#include "player/HeldProgress.h"
#include "player/PreferenceKeys.h"
#include "server/DatabaseHelper.h"
#include "server/RecordJson.h"
#include "server/RecordSetReader.h"
#include "server/ServerRequest.h"
#include "server/ReadReceivers.h"

namespace nectar {

namespace json = boost::json;
using engine::Str;

namespace {

// Starts false, so until something raises the flag a fetch merges into local progress and leaves
// the counters alone.
struct MergeMode {
  bool firstLaunch = false;
};

constexpr std::int32_t kMaxStars = 3;
// With this bound a score only has to be a whole, non-negative number that fits the type.
constexpr std::int32_t kNoLimit = std::numeric_limits<std::int32_t>::max();

// The values of the members "1" to "n" of a per-level object with n members, each a whole number
// from 0 to `highest`: anything else marks a broken or hostile record set, which is not merged.
std::vector<std::int32_t> LevelValues(const json::object& levels, std::string_view what, std::int32_t highest) {
  std::vector<std::int32_t> values;
  values.reserve(levels.size());
  // Walking by count and looking up each name finds gaps and foreign names alike: {"1":50,"3":70}
  // has two members, so the loop asks for "1" and "2" and throws at level 2. An empty object gives
  // an empty list.
  for (std::size_t k = 1; k <= levels.size(); ++k) {
    const json::value* member = Member(levels, std::to_string(k));
    if (!member) throw std::runtime_error(Str(what, " has no level ", k));
    auto value = DecimalOf(*member);
    if (!value) throw std::runtime_error(Str(what, " of level ", k, " is not a whole number: ", TextOf(*member)));
    if (*value < 0 || *value > highest)
      throw std::runtime_error(Str(what, " of level ", k, " is out of range (0 to ", highest, "): ", *value));
    // Level k ends up at index k - 1, which ApplyScores and ApplyStars rely on.
    values.push_back(*value);
  }
  return values;
}

// The same for the scores of a cache entry.
std::vector<std::int32_t> LevelValues(const ScoreTable& levels, std::string_view what, std::int32_t highest) {
  std::vector<std::int32_t> values;
  values.reserve(levels.size());
  for (std::size_t k = 1; k <= levels.size(); ++k) {
    const auto score = levels.Find(static_cast<std::int32_t>(k));
    if (!score) throw std::runtime_error(Str(what, " has no level ", k));
    auto value = score->Decimal();
    if (!value) throw std::runtime_error(Str(what, " of level ", k, " is not a whole number: ", score->Text()));
    if (*value < 0 || *value > highest)
      throw std::runtime_error(Str(what, " of level ", k, " is out of range (0 to ", highest, "): ", *value));
    values.push_back(*value);
  }
  return values;
}

bool IsCounterName(std::string_view name) {
  for (std::string_view key : keys::boostersKeyList)
    if (name == key) return true;
  return false;
}

// Only the counters become preference keys (a reply can never overwrite another setting), and
// each must hold a whole number that is not negative.
void CheckCounters(const json::object& boosts) {
  for (const auto& member : boosts) {
    // A foreign name is no error here; MergeBoosts skips the same names with a warning.
    if (!IsCounterName(member.key())) continue;
    const auto value = DecimalOf(member.value());
    if (!value)
      throw std::runtime_error(
          Str("boost \"", std::string_view(member.key()), "\" is not a whole number: ", TextOf(member.value())));
    if (*value < 0)
      throw std::runtime_error(Str("boost \"", std::string_view(member.key()), "\" is negative: ", *value));
  }
}

}  // namespace

GetDataHelper* GetDataHelper::instance(engine::App& app) { return engine::InstanceOf<GetDataHelper>(app); }

bool& GetDataHelper::firstLaunch(engine::App& app) { return app.Shared<MergeMode>().firstLaunch; }

void GetDataHelper::Awake() { engine::SetInstance(*this); }

// ---- the full fetch ---------------------------------------------------------------------------

// The full fetch's reply as read: its log line (the label, then the reply) and its records.
struct GetDataHelper::FullFetchReply {
  std::string gotLine;
  std::optional<RecordSet> records;  // none for the server-error answer
};

// Reads the full fetch's reply as it arrives, on the reply-reading thread. One buffer holds the log
// line's label and the reply: the records are read from the reply's span of it, and it becomes the
// log line, so the 5.5 MB of a heavy player's reply are gathered once.
class GetDataHelper::FullFetchStream final : public engine::ReplyStream {
 public:
  // The reply's length is known before its first part: the buffer's memory and the score tables'
  // are reserved before the reading.
  void Expect(std::size_t bytes) override { reply_.Expect(bytes); }
  void Read(std::string_view part) override { reply_.Read(part); }
  void ReadAhead() override { reply_.ReadAhead(); }
  std::shared_ptr<void> Finish(const engine::WebRequest& request) override {
    // The null result causes no second reading: GetPlayerAllData handles an empty text before it
    // asks for the read reply.
    if (request.text.empty()) return nullptr;  // judged on the main thread
    return std::make_shared<FullFetchReply>(Take(request.text == "Error"));
  }
  // The reply once its last part is in; the server-error answer is not read.
  FullFetchReply Take(bool serverError) {
    FullFetchReply read;
    // The records must be finished first, because the next step moves away the buffer they are
    // read from.
    if (!serverError) read.records = reply_.Finish();
    read.gotLine = std::move(reply_).Take();
    return read;
  }

 private:
  RecordSetStream reply_{"Got PLayer All Data"};
};

void GetDataHelper::GetPlayerAllData(std::string fb_id) {
  app().log().Info("<color=green> GetPlayerAllData : is called  </color>");
  // The coroutine answers this with OnFetchComplete or OnFetchFailed at each of its exits.
  if (auto* receiver = ReceiverOf<PlayerReadReceiver>(app())) receiver->OnFetchStarted();
  StartCoroutine(GetPlayerAllData(DatabaseHelper::Endpoints(app()).GETPLAYERAll, std::move(fb_id)));
}

// The strings are taken by value so that the coroutine owns them while it is suspended; references
// could outlive the caller's strings.
engine::Routine GetDataHelper::GetPlayerAllData(std::string url, std::string fb_id) {
  auto request = CreatePostRequest(app(), std::move(url), PlayerIdBody(fb_id));
  // The stream has to be attached before Send, since it reads the reply while it arrives.
  request->readStream = std::make_shared<FullFetchStream>();
  app().http().Send(request);
  co_await engine::WaitFor(request);
  auto& log = app().log();
  if (request->isNetworkError || request->isHttpError) {
    log.Info(request->error);
    FetchFailed();
    co_return;
  }
  // An empty reply means the server has no record of this player. There is nothing to merge, so
  // the fetch still counts as complete, but the receiver hears first that the player is not
  // registered.
  if (request->text.empty()) {
    log.Info("No User Found Try To add User");
    held_progress::RestoreAfterMerge(app());
    firstLaunch(app()) = false;
    // The stored key runs opposite to the flag: 1 is written when the flag goes down. A failed
    // fetch reaches neither step, so the next one merges in the same mode.
    Write(app().prefs(), keys::firstLaunch, 1);
    if (auto* receiver = ReceiverOf<PlayerReadReceiver>(app())) {
      receiver->OnPlayerRegistered(false);
      receiver->OnFetchComplete();
    }
    co_return;
  }
  auto read = engine::ReadReplyOf<FullFetchReply>(*request);
  // A reply that could not be read off the main thread is read here.
  const bool merged = read ? HandleFullFetchReply(*read) : HandlePlayerAllData(request->text);
  if (!merged) {
    FetchFailed();
    co_return;
  }
  // During this frame the flag still has the value the merge used; it goes down, and completion is
  // reported, only afterwards.
  co_await engine::NextFrame();
  firstLaunch(app()) = false;
  Write(app().prefs(), keys::firstLaunch, 1);
  if (auto* receiver = ReceiverOf<PlayerReadReceiver>(app())) receiver->OnFetchComplete();
}

bool GetDataHelper::HandlePlayerAllData(const std::string& reply) {
  FullFetchStream stream;
  // The whole reply is passed as a single part, so this path uses the same reader as the streamed
  // one.
  stream.Expect(reply.size());
  stream.Read(reply);
  FullFetchReply read = stream.Take(reply == "Error");
  return HandleFullFetchReply(read);
}

bool GetDataHelper::HandleFullFetchReply(FullFetchReply& read) {
  auto& log = app().log();
  // The line and, further down, the records are moved out, so a read reply can be handled only
  // once.
  log.Info(std::move(read.gotLine));
  if (!read.records) {
    log.Info("Ther was internal server error !!!");
    return false;
  }
  return HandleRecordSet(std::move(*read.records));
}

// Cache, friends list and merge of a record set that was read. True when it was merged.
bool GetDataHelper::HandleRecordSet(RecordSet records) {
  auto& app = this->app();
  try {
    switch (records.failure) {
      case RecordSet::Failure::NotJson:
        throw std::runtime_error("reply is not JSON: " + records.reason);
      case RecordSet::Failure::NotArray:
        throw std::runtime_error("reply is not an array of records");
      case RecordSet::Failure::BadScores:
        throw std::runtime_error("a record's \"score_data\" does not hold an object");
      case RecordSet::Failure::None:
        break;
    }
    // The cache and the friends list are replaced before the player's own record is looked for. If
    // a later check throws, the new records stay while local progress is untouched.
    StoreCache(std::move(records.cache));
    GetPlayerFriends();

    // The player's own element: exactly one whose "fb_id" is the signed-in id, compared as text.
    const std::string fbID = Read(app.prefs(), keys::fbID);
    // This will point into the stored cache, so the cache must not be replaced before the merge is
    // done.
    LeaderboardEntry* own = nullptr;
    int matches = 0;
    for (auto& entry : leaderBoardData->entries) {
      if (entry.id && *entry.id == fbID) {
        own = &entry;
        ++matches;
      }
    }
    // Zero matches leave nothing to merge, and with two it would be unclear which record counts,
    // so both end the merge.
    if (matches != 1) throw std::runtime_error(Str(matches, " records of the player ", fbID, " in the reply"));
    // Returns a reference into the cache entry, once MakeObject has made sure that the member
    // holds an object.
    auto objectMember = [&](const char* name) -> json::object& {
      json::value* member = own->OtherMember(name);
      if (!member || !MakeObject(*member))
        throw std::runtime_error(Str("the player's \"", name, "\" does not hold an object"));
      return member->get_object();
    };
    json::object& playerStars = objectMember("level_stars");
    json::object& playerBoosts = objectMember("boosts");

    // Check everything that will be merged before anything is written.
    auto scores = LevelValues(own->scores, "score", kNoLimit);
    // A star value of 4 throws here, while the scores checked just before are still unwritten.
    auto stars = LevelValues(playerStars, "stars", kMaxStars);
    CheckCounters(playerBoosts);
    // This must come before MergeBoosts, which asks the receiver whether the player is registered
    // and otherwise leaves the counters alone.
    if (auto* receiver = ReceiverOf<PlayerReadReceiver>(app)) receiver->OnPlayerRegistered(true);
    ApplyScores(scores);
    MergeBoosts(playerBoosts);
    ApplyStars(stars);
    held_progress::RestoreAfterMerge(app);
    return true;
  } catch (const std::exception& e) {
    app.log().Error(Str("GetPlayerAllData Exception: ", e.what()));
    return false;
  }
}

void GetDataHelper::StoreCache(LeaderboardCache cache) {
  if (leaderBoardData) app().releaser().Release(std::move(*leaderBoardData));
  leaderBoardData = std::move(cache);
}

void GetDataHelper::OnDestroy() {
  // The exchange leaves the optional empty; moving the value out alone would leave it engaged with
  // a moved-from cache.
  if (leaderBoardData) app().releaser().Release(*std::exchange(leaderBoardData, std::nullopt));
}

// The sign-in sequence ends on this; local progress stays as it is and the next start or log-in
// tries again.
void GetDataHelper::FetchFailed() {
  if (auto* receiver = ReceiverOf<PlayerReadReceiver>(app())) receiver->OnFetchFailed();
}

// ---- friends list -----------------------------------------------------------------------------

void GetDataHelper::GetPlayerFriends() {
  auto& app = this->app();
  auto* receiver = ReceiverOf<PlayerReadReceiver>(app);
  if (receiver) receiver->OnFriendsCleared();
  playerFriendData.clear();
  if (leaderBoardData) {
    playerFriendData.reserve(leaderBoardData->size());
    for (const auto& entry : leaderBoardData->entries) {
      auto friendData = std::make_shared<FriendData>();
      if (entry.name) friendData->userName = *entry.name;
      if (entry.id) friendData->FacebookID = *entry.id;
      // The level is one past the number of scores: 12 scores give level 13, and an entry without
      // scores gives level 1.
      friendData->level = static_cast<std::int32_t>(entry.scores.size()) + 1;
      // The receiver gets the record before the next step moves the pointer into the list.
      if (receiver) receiver->OnFriendLoaded(friendData);
      playerFriendData.push_back(std::move(friendData));
    }
  }
  app.log().Info("Player Friends Loaded");
  // Sent even when there is no cache; the list is then loaded but empty.
  if (receiver) receiver->OnFriendsLoaded(true);
}

// ---- merges -----------------------------------------------------------------------------------

void GetDataHelper::MergeScores(const json::object& playerScores) {
  // LevelValues throws before ApplyScores runs, so a broken object changes no score.
  ApplyScores(LevelValues(playerScores, "score", kNoLimit));
}

void GetDataHelper::MergeStars(const json::object& playerStars) {
  ApplyStars(LevelValues(playerStars, "stars", kMaxStars));
}

void GetDataHelper::ApplyScores(const std::vector<std::int32_t>& scores) {
  auto& app = this->app();
  auto& prefs = app.prefs();
  const auto n = static_cast<std::int32_t>(scores.size());
  // On the first launch the server's values win even when lower: a stored 900 becomes 700 if the
  // server says 700. Levels above n keep what they had.
  if (firstLaunch(app)) {
    kit::LevelController::SetLevelsPlayed(app, n);
    for (std::int32_t k = 1; k <= n; ++k) prefs.SetInt(keys::Score(k), scores[k - 1]);
    app.log().Info(Str("This Is First Launche LevelsPlayed", kit::LevelController::LevelsPlayed(app)));
    return;
  }
  // Only a count of zero is filled in; a local count of 3 stays 3 even if the server has 10
  // levels.
  if (kit::LevelController::LevelsPlayed(app) == 0) kit::LevelController::SetLevelsPlayed(app, n);
  // The higher score survives: a stored 900 stays against 700, while 950 replaces it.
  for (std::int32_t k = 1; k <= n; ++k)
    if (scores[k - 1] > prefs.GetInt(keys::Score(k))) prefs.SetInt(keys::Score(k), scores[k - 1]);
  app.log().Info(Str("LevelsPlayed", kit::LevelController::LevelsPlayed(app)));
}

void GetDataHelper::ApplyStars(const std::vector<std::int32_t>& stars) {
  auto& prefs = app().prefs();
  const bool replace = firstLaunch(app());
  for (std::size_t k = 1; k <= stars.size(); ++k) {
    const auto key = keys::Level(static_cast<std::int32_t>(k));
    // Outside the first launch the server only fills levels that have no stars: a stored 0 takes
    // the server's 3, but a stored 1 stays 1.
    if (replace || prefs.GetInt(key) == 0) prefs.SetInt(key, stars[k - 1]);
  }
}

void GetDataHelper::MergeBoosts(const json::object& playerBoosts) {
  auto& app = this->app();
  auto& prefs = app.prefs();
  auto& log = app.log();
  auto* gameState = kit::GameStateObject::Instance(app);
  // Reads the values anew at each call, so the repeated log lines show the counters before and
  // after each stage.
  auto counterLines = [&] {
    log.Info(Str("PGems: ", Read(prefs, keys::Gems)));
    log.Info(Str("PLifes: ", Read(prefs, keys::Lifes)));
    log.Info(Str("Gems: ", kit::GameStateObject::gems(app)));
    log.Info(Str("Lifes: ", gameState ? gameState->lives : 0));
  };
  log.Info(Str("----------", firstLaunch(app)));
  counterLines();
  auto* receiver = ReceiverOf<PlayerReadReceiver>(app);
  if (!firstLaunch(app) || !receiver || !receiver->PlayerRegistered()) return;  // later fetches keep the counters

  // The single-part read arrives here without an earlier check, so the whole object is checked
  // before the first counter is written.
  CheckCounters(playerBoosts);
  counterLines();
  for (const auto& member : playerBoosts) {
    std::string_view name = member.key();
    if (!IsCounterName(name)) {
      log.Warning(Str("MergeBoosts: \"", name, "\" is not a counter; skipped"));
      continue;
    }
    log.Info(Str(name, " == ", TextOf(member.value())));
    // The dereference relies on CheckCounters having found a whole number under every counter
    // name.
    const std::int32_t v = *DecimalOf(member.value());
    log.Info(Str("--------newBoosts: ", v));
    prefs.SetInt(name, v);
    log.Info(Str("--------newBoosts: ", prefs.GetInt(name)));
    prefs.Save();
  }
  counterLines();
  // The running game keeps its own copies of gems and lives, which are refreshed from the
  // preferences once the loop is done. A counter absent from the reply keeps its stored value.
  kit::GameStateObject::gems(app) = Read(prefs, keys::Gems);
  if (gameState) gameState->lives = Read(prefs, keys::Lifes);
  counterLines();
}

// ---- single-part reads ------------------------------------------------------------------------

void GetDataHelper::GetPlayer(std::string fb_id) {
  app().log().Info(IsCalledLine("GetPlayer"));
  StartCoroutine(GetSingleRecord("GetPlayer", DatabaseHelper::Endpoints(app()).GETPLAYER, std::move(fb_id)));
}

void GetDataHelper::GetPlayerScore(std::string fb_id) {
  app().log().Info(IsCalledLine("GetPlayerScore"));
  StartCoroutine(GetSingleRecord("GetPlayerScore", DatabaseHelper::Endpoints(app()).GETPLAYERSCORE, std::move(fb_id)));
}

void GetDataHelper::GetPlayerGameData(std::string fb_id) {
  app().log().Info(IsCalledLine("GetPlayerGameData"));
  StartCoroutine(
      GetSingleRecord("GetPlayerGameData", DatabaseHelper::Endpoints(app()).GETPLAYERGAMEDATA, std::move(fb_id)));
}

void GetDataHelper::GetPlayerFriends(std::string fb_id) {
  app().log().Info(IsCalledLine("GetPlayerFriends"));
  StartCoroutine(
      GetSingleRecord("GetPlayerFriends", DatabaseHelper::Endpoints(app()).GETPLAYERFRIENDS, std::move(fb_id)));
}

// The operation name both labels the log lines and selects the branch in HandleSingleRecord, so
// the starters' strings must match the ones compared there.
engine::Routine GetDataHelper::GetSingleRecord(std::string operation, std::string url, std::string fb_id) {
  auto request = app().http().Send(CreatePostRequest(app(), std::move(url), PlayerIdBody(fb_id)));
  co_await engine::WaitFor(request);
  if (JudgeRead(app(), *request) != ReadOutcome::Content) co_return;
  boost::system::error_code ec;
  // With an error code, malformed text is reported through ec instead of an exception, so ec has
  // to be tested before the value is used.
  json::value parsed = json::parse(request->text, ec);
  if (ec || !parsed.is_object()) {
    app().log().Error(Str(operation, " Exception: reply is not a record object"));
    co_return;
  }
  try {
    HandleSingleRecord(operation, fb_id, std::move(parsed.get_object()));
  } catch (const std::exception& e) {
    app().log().Error(Str(operation, " Exception: ", e.what()));
  }
}

void GetDataHelper::HandleSingleRecord(std::string_view operation, const std::string& fb_id, json::object record) {
  auto objectMember = [&](const char* name) -> json::object& {
    json::value* member = record.if_contains(name);
    if (!member || !MakeObject(*member)) throw std::runtime_error(Str("\"", name, "\" does not hold an object"));
    return member->get_object();
  };
  if (operation == "GetPlayer") {
    // Called for its check: a record without a score object throws here, before playerObject is
    // replaced, and the lookup after the copy can then rely on it.
    objectMember("score_data");
    playerObject = record;
    MergeScores(playerObject.at("score_data").get_object());
  } else if (operation == "GetPlayerScore") {
    // Stores only how many levels have a score, under a key made from the requested id; seven
    // members store 7, and the scores themselves are not merged.
    app().prefs().SetInt(keys::LevelCount(fb_id), static_cast<std::int32_t>(objectMember("score_data").size()));
  } else if (operation == "GetPlayerGameData") {
    MergeStars(objectMember("level_stars"));
    MergeBoosts(objectMember("boosts"));
  } else if (operation == "GetPlayerFriends") {
    const json::value* friends = record.if_contains("friends_id");
    // Logged before the check that follows, so the text is on record even when it turns out not to
    // hold an object.
    app().log().Info(friends ? TextOf(*friends) : std::string());
    objectMember("friends_id");
  }
}

}  // namespace nectar
