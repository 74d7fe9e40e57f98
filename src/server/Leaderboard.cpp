// GetDataHelper's leaderboards: the fetch that replaces the cache, the patch of the player's own
// entry, and the sorted rows of one level.
#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>

#include "platform/engine/Format.h"
#include "player/PreferenceKeys.h"
#include "server/DatabaseHelper.h"
#include "server/GetDataHelper.h"
#include "server/RecordJson.h"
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

engine::Routine GetDataHelper::GetLeaderBoard(std::string url, std::string fb_id) {
  // Down until this fetch has rebuilt the friends list.
  if (auto* receiver = ReceiverOf<PlayerReadReceiver>(app())) receiver->OnFriendsLoaded(false);
  auto request = app().http().Send(nectar::CreatePostRequest(app(), std::move(url), PlayerIdBody(fb_id)));
  co_await engine::WaitFor(request);
  auto& log = app().log();
  if (JudgeRead(app(), *request) != ReadOutcome::Content) co_return;

  // The whole array is checked before it replaces the cache, in its own arena as the full fetch's.
  const std::string& reply = request->text;
  auto arena = std::make_shared<json::monotonic_resource>(reply.size() * 2);
  boost::system::error_code ec;
  json::value parsed = json::parse(reply, ec, json::storage_ptr(arena.get()));
  if (ec) {
    log.Error("GetLeaderBoard Exception: reply is not JSON: " + ec.message());
    co_return;
  }
  json::array* records = parsed.if_array();
  if (!records) {
    log.Error("GetLeaderBoard Exception: reply is not an array of records");
    co_return;
  }
  for (std::size_t i = 0; i < records->size(); ++i) {
    json::object* record = (*records)[i].if_object();
    json::value* scores = record ? record->if_contains("score_data") : nullptr;
    if (!scores || !MakeObject(*scores)) {
      log.Error(Str("GetLeaderBoard Exception: entry ", i, "'s \"score_data\" does not hold an object"));
      co_return;
    }
  }
  std::string text = json::serialize(*records);
  log.Info(text);
  StoreCache(std::move(*records), std::move(arena));
  log.Info("LeaderBoard:" + text);
  GetPlayerFriends();
}

// ---- the patch of the player's own entry ------------------------------------------------------

void GetDataHelper::updateLeaderBoard() {
  auto& app = this->app();
  try {
    if (!leaderBoardData) throw std::runtime_error("no leaderboard fetched yet");
    // The own entry is the one whose "fb_id", read as text, is the stored id.
    const std::string fbID = Read(app.prefs(), keys::fbID);
    json::object* own = nullptr;
    std::size_t matches = 0;
    for (auto& element : *leaderBoardData) {
      json::object* entry = element.if_object();
      const json::value* id = entry ? entry->if_contains("fb_id") : nullptr;
      if (id && TextOf(*id) == fbID) {
        own = entry;
        ++matches;
      }
    }
    if (matches != 1) throw std::runtime_error(Str(matches, " leaderboard entries of the player \"", fbID, "\""));
    json::value* scores = own->if_contains("score_data");
    if (!scores || !scores->is_object()) throw std::runtime_error("the player's \"score_data\" is not an object");

    const std::int32_t level = Read(app.prefs(), keys::OpenLevel);
    const std::int32_t best = app.prefs().GetInt(keys::Score(level));
    scores->get_object()[std::to_string(level)] = static_cast<std::int64_t>(best);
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

// A text as a JSON string, the way the engine's JSON writer puts it: copied when it needs no
// escape, else through the serializer.
void AppendJsonString(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
      out += json::serialize(json::string_view(text.data(), text.size()));
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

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
  const std::string key = std::to_string(level);
  std::vector<LeadboardPlayerData> listed;  // in cache order
  listed.reserve(leaderBoardData->size());
  for (std::size_t i = 0; i < leaderBoardData->size(); ++i) {
    const json::object* entry = (*leaderBoardData)[i].if_object();
    const json::value* scoreData = entry ? entry->if_contains("score_data") : nullptr;
    const json::object* scores = scoreData ? scoreData->if_object() : nullptr;
    if (!scores) {
      log.Error(Str("GetLevelWiseLeaderboard Exception: entry ", i, " has no \"score_data\" object"));
      return std::nullopt;
    }
    const json::value* score = scores->if_contains(key);
    if (!score) continue;  // no score on this level: not listed
    auto value = DecimalOf(*score);
    if (!value) {
      log.Error(
          Str("GetLevelWiseLeaderboard Exception: score of entry ", i, " is not a whole number: ", TextOf(*score)));
      return std::nullopt;
    }
    const json::value* name = entry->if_contains("name");
    const json::value* id = entry->if_contains("fb_id");
    listed.emplace_back(name ? TextOf(*name) : std::string(), id ? TextOf(*id) : std::string(), 0, *value);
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
