// GetDataHelper's leaderboards: the fetch that replaces the cache, the patch of the player's own
// entry, and the sorted rows of one level.
#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>

#include "platform/engine/Format.h"
#include "platform/engine/SpareText.h"
#include "player/PreferenceKeys.h"
#include "server/DatabaseHelper.h"
#include "server/GetDataHelper.h"
#include "server/RecordJson.h"
#include "server/RecordSetReader.h"
#include "server/ServerRequest.h"
#include "server/ReadReceivers.h"

namespace nectar {

namespace json = boost::json;
using engine::Str;

// ---- the fetch --------------------------------------------------------------------------------

void GetDataHelper::GetLeaderBoard(std::string fb_id) {
  app().log().Info(IsCalledLine("GetLeaderBoard"));
  StartCoroutine(GetLeaderBoard(DatabaseHelper::Endpoints(app()).GETLEADERBOARD, std::move(fb_id)));
}

// The leaderboard's reply as the reply-reading thread prepares it: the records and, when they can
// be stored, their JSON text and the line that follows the store.
struct GetDataHelper::LeaderboardReply {
  RecordSet records;
  std::string text;
  std::string storedLine;
};

// Reads the leaderboard's reply as it arrives, on the reply-reading thread: the records once the
// last part is in, and their JSON text.
class GetDataHelper::LeaderboardStream final : public engine::ReplyStream {
 public:
  // The array's text is about the reply's length; its memory and the score tables' are reserved
  // before the reading.
  void Expect(std::size_t bytes) override {
    textBytes_ = bytes + 1;
    records_.Expect(bytes);
  }
  void Read(std::string_view part) override { records_.Read(part); }
  void ReadAhead() override { records_.ReadAhead(); }
  std::shared_ptr<void> Finish(const engine::WebRequest& request) override {
    if (request.text.empty() || request.text == "Error") return nullptr;  // judged on the main thread
    return Take();
  }
  std::shared_ptr<LeaderboardReply> Take() {
    auto reply = std::make_shared<LeaderboardReply>();
    reply->records = records_.Finish();
    if (reply->records.failure == RecordSet::Failure::None) {
      // The text is the cache's ToJson, written an entry at a time; the stored line is the same
      // after its label. Both go to the log, which gives their memory back for the next reading.
      const LeaderboardCache& cache = reply->records.cache;
      reply->text = engine::TakeSpareText(textBytes_);
      reply->text += '[';
      for (std::size_t i = 0; i < cache.size(); ++i) {
        if (i > 0) reply->text += ',';
        cache.entries[i].AppendJson(reply->text);
      }
      reply->text += ']';
      reply->storedLine = engine::TakeSpareText(kStoredLabel.size() + reply->text.size());
      reply->storedLine.append(kStoredLabel).append(reply->text);
    }
    return reply;
  }

 private:
  static constexpr std::string_view kStoredLabel = "LeaderBoard:";
  RecordSetStream records_;
  std::size_t textBytes_ = 0;
};

std::shared_ptr<GetDataHelper::LeaderboardReply> GetDataHelper::ReadLeaderboardReply(std::string_view text) {
  LeaderboardStream stream;
  stream.Read(text);
  return stream.Take();
}

engine::Routine GetDataHelper::GetLeaderBoard(std::string url, std::string fb_id) {
  // Down until this fetch has rebuilt the friends list.
  if (auto* receiver = ReceiverOf<PlayerReadReceiver>(app())) receiver->OnFriendsLoaded(false);
  auto request = nectar::CreatePostRequest(app(), std::move(url), PlayerIdBody(fb_id));
  request->readStream = std::make_shared<LeaderboardStream>();
  app().http().Send(request);
  co_await engine::WaitFor(request);
  if (JudgeRead(app(), *request) != ReadOutcome::Content) co_return;
  auto read = engine::ReadReplyOf<LeaderboardReply>(*request);
  StoreLeaderBoard(read ? *read : *ReadLeaderboardReply(request->text));
}

void GetDataHelper::HandleLeaderBoard(const std::string& reply) { StoreLeaderBoard(*ReadLeaderboardReply(reply)); }

// The whole array was checked before it replaces the cache.
void GetDataHelper::StoreLeaderBoard(LeaderboardReply& read) {
  auto& log = app().log();
  RecordSet& records = read.records;
  switch (records.failure) {
    case RecordSet::Failure::NotJson:
      log.Error("GetLeaderBoard Exception: reply is not JSON: " + records.reason);
      return;
    case RecordSet::Failure::NotArray:
      log.Error("GetLeaderBoard Exception: reply is not an array of records");
      return;
    case RecordSet::Failure::BadScores:
      log.Error(Str("GetLeaderBoard Exception: entry ", records.entry, "'s \"score_data\" does not hold an object"));
      return;
    case RecordSet::Failure::None:
      break;
  }
  log.Info(std::move(read.text));
  StoreCache(std::move(records.cache));
  log.Info(std::move(read.storedLine));
  GetPlayerFriends();
}

// ---- the patch of the player's own entry ------------------------------------------------------

void GetDataHelper::updateLeaderBoard() {
  auto& app = this->app();
  try {
    if (!leaderBoardData) throw std::runtime_error("no leaderboard fetched yet");
    // The own entry is the one whose "fb_id", read as text, is the stored id.
    const std::string fbID = Read(app.prefs(), keys::fbID);
    LeaderboardEntry* own = nullptr;
    std::size_t matches = 0;
    for (auto& entry : leaderBoardData->entries) {
      if (entry.id && *entry.id == fbID) {
        own = &entry;
        ++matches;
      }
    }
    if (matches != 1) throw std::runtime_error(Str(matches, " leaderboard entries of the player \"", fbID, "\""));
    if (!own->hasScores()) throw std::runtime_error("the player's \"score_data\" is not an object");

    const std::int32_t level = Read(app.prefs(), keys::OpenLevel);
    own->scores.Set(level, app.prefs().GetInt(keys::Score(level)));
  } catch (const std::exception& e) {
    app.log().Error(Str("Update LeaderBoard Exception: ", e.what()));
  }
}

// ---- the rows of one level --------------------------------------------------------------------

std::int32_t GetDataHelper::CompareByScore(const LeadboardPlayerData& x, const LeadboardPlayerData& y) {
  if (y.score < x.score) return -1;
  if (y.score > x.score) return 1;
  return 0;
}

namespace {

void AppendInt(std::string& out, std::int32_t value) {
  char digits[12];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The rows as engine::IndentedJson writes an array of objects with these members, in field order,
// the picture and the friend record (still empty) as null. Written straight into the log line:
// a level's list is long and built for every menu that shows it.
void AppendRowsJson(std::string& out, const std::vector<LeadboardPlayerData>& rows) {
  if (rows.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    out += i == 0 ? "  {\n    \"Name\": " : ",\n  {\n    \"Name\": ";
    AppendJsonString(out, row.Name);
    out += ",\n    \"userID\": ";
    AppendJsonString(out, row.userID);
    out += ",\n    \"position\": ";
    AppendInt(out, row.position);
    out += ",\n    \"score\": ";
    AppendInt(out, row.score);
    out += ",\n    \"picture\": null,\n    \"friendData\": null\n  }";
  }
  out += "\n]";
}

}  // namespace

std::optional<std::vector<LeadboardPlayerData>> GetDataHelper::GetLevelWiseLeaderboard(std::int32_t level) {
  auto& log = app().log();
  if (!leaderBoardData) {
    log.Error("GetLevelWiseLeaderboard Exception: no leaderboard fetched yet");
    return std::nullopt;
  }
  std::vector<LeadboardPlayerData> listed;  // in cache order
  listed.reserve(leaderBoardData->size());
  for (std::size_t i = 0; i < leaderBoardData->size(); ++i) {
    const LeaderboardEntry& entry = leaderBoardData->entries[i];
    const auto score = entry.scores.Find(level);
    if (!score) continue;  // no score on this level: not listed
    auto value = score->Decimal();
    if (!value) {
      log.Error(
          Str("GetLevelWiseLeaderboard Exception: score of entry ", i, " is not a whole number: ", score->Text()));
      return std::nullopt;
    }
    listed.emplace_back(entry.name.value_or(std::string()), entry.id.value_or(std::string()), 0, *value);
  }

  // Highest first; equal scores keep the cache's order. Indices are sorted rather than the rows,
  // which then move once, into their place.
  std::vector<std::uint32_t> order(listed.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t x, std::uint32_t y) { return CompareByScore(listed[x], listed[y]) < 0; });

  std::vector<LeadboardPlayerData> rows;
  rows.reserve(listed.size());
  for (std::uint32_t from : order) {
    auto& row = rows.emplace_back(std::move(listed[from]));
    row.position = static_cast<std::int32_t>(rows.size() - 1);
    log.Info(Str(row.Name, " ", row.userID, " ", row.position, " ", row.score));
  }
  std::string line = Str("Level ", level, " : ");
  line.reserve(line.size() + 4 + rows.size() * 160);
  AppendRowsJson(line, rows);
  log.Info(std::move(line));
  return rows;
}

}  // namespace nectar
