#include "player/PlayerData.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "platform/engine/Format.h"
#include "platform/kit/LevelController.h"
#include "player/PreferenceKeys.h"
#include "player/StoredLevels.h"

namespace nectar {

namespace {

// One member of a per-level text, written into a small buffer and appended at once: the quote
// (or comma and quote), the level, the separator, the value and the closing characters.
class MemberWriter {
 public:
  explicit MemberWriter(std::string& out) : out_(out) {}
  // separator and close: at most four characters each.
  void Write(bool first, std::int32_t name, std::string_view separator, std::int32_t value, std::string_view close) {
    char* p = buffer_;
    if (!first) *p++ = ',';
    *p++ = '"';
    p = std::to_chars(p, buffer_ + sizeof buffer_, name).ptr;
    separator.copy(p, separator.size());
    p += separator.size();
    p = std::to_chars(p, buffer_ + sizeof buffer_, value).ptr;
    close.copy(p, close.size());
    p += close.size();
    out_.append(buffer_, p);
  }

 private:
  std::string& out_;
  char buffer_[40];
};

// A per-level key ("Score12") built in place, so reading a level costs no allocation.
class LevelKey {
 public:
  explicit LevelKey(std::string_view prefix) : length_(prefix.size()) { prefix.copy(text_, prefix.size()); }
  std::string_view operator()(std::int32_t level) {
    auto end = std::to_chars(text_ + length_, text_ + sizeof text_, level).ptr;
    return {text_, static_cast<std::size_t>(end - text_)};
  }

 private:
  char text_[24];
  std::size_t length_;
};

// How many characters `text` takes as the content of a JSON string.
std::size_t EscapedSize(std::string_view text) {
  std::size_t size = text.size();
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    size += static_cast<std::size_t>(c == '"') + static_cast<std::size_t>(c == '\\') +
            5 * static_cast<std::size_t>(u < 0x20);
  }
  return size;
}

// Writes `text` as the content of a JSON string at `out`: quotation marks and backslashes
// escaped, control characters as \u00XX, everything else copied. Returns the end. The texts
// carry a quotation mark every few characters, so that case takes no branch.
char* WriteEscaped(char* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20) [[unlikely]] {
      *out++ = '\\';
      *out++ = 'u';
      *out++ = '0';
      *out++ = '0';
      *out++ = kHex[u >> 4];
      *out++ = kHex[u & 0xF];
      continue;
    }
    const std::size_t escaped = static_cast<std::size_t>(c == '"') | static_cast<std::size_t>(c == '\\');
    out[0] = '\\';
    out[escaped] = c;
    out += 1 + escaped;
  }
  return out;
}

}  // namespace

PlayerData::PlayerData(engine::App& app, Enums::PlayerData playerData)
    : boostersKeyList(keys::boostersKeyList.begin(), keys::boostersKeyList.end()) {
  const auto& prefs = app.prefs();
  NAME = Read(prefs, keys::playerName);
  FBID = Read(prefs, keys::fbID);
  FBEMAIL = Read(prefs, keys::playerEmail);
  switch (playerData) {
    case Enums::PlayerData::All:
      SCORE_DATA = setScore(app);
      LEVELSTARS = setStars(app);
      BOOSTS = setBoosters(app);
      break;
    case Enums::PlayerData::ScoreData:
      SCORE_DATA = setScore(app);
      break;
    case Enums::PlayerData::Stars:
      LEVELSTARS = setStars(app);
      break;
    case Enums::PlayerData::Boosters:
      BOOSTS = setBoosters(app);
      break;
    default:
      break;  // any other value fills none of the texts
  }
}

PlayerData::PlayerData(engine::App& app, std::string friends_ids)
    : boostersKeyList(keys::boostersKeyList.begin(), keys::boostersKeyList.end()) {
  const auto& prefs = app.prefs();
  NAME = Read(prefs, keys::playerName);
  FBID = Read(prefs, keys::fbID);
  FRIEND = std::move(friends_ids);
}

// setScore logs its line as always; this constructor then logs L and the text once more.
PlayerData::PlayerData(engine::App& app) : boostersKeyList(keys::boostersKeyList.begin(), keys::boostersKeyList.end()) {
  SCORE_DATA = setScore(app);
  const auto& prefs = app.prefs();
  NAME = Read(prefs, keys::playerName);
  FBID = Read(prefs, keys::fbID);
  FBEMAIL = Read(prefs, keys::playerEmail);
  app.log().Info(engine::Str("LevelsPlayed", kit::LevelController::LevelsPlayed(app)));
  app.log().Info("SCORE_DATA: " + *SCORE_DATA);
}

PlayerData::PlayerData(engine::App& app, bool levelStars, bool boosts)
    : boostersKeyList(keys::boostersKeyList.begin(), keys::boostersKeyList.end()) {
  FBID = Read(app.prefs(), keys::fbID);
  if (levelStars) LEVELSTARS = setStars(app);
  if (boosts) BOOSTS = setBoosters(app);
}

// The number of levels is asked of the level controller at every step, as the loops always did;
// the per-level values come from one pass over the store (StoredLevelValues) and a level beyond that
// pass, were the number to grow meanwhile, is looked up on its own.
//
// The levels are visited in ascending order, so the (level, score) pairs are already in the
// order of their keys; member k is the k-th pair.
std::string PlayerData::setScore(engine::App& app) const {
  const auto& prefs = app.prefs();
  const auto stored = StoredLevelValues(prefs, "Score", kit::LevelController::LevelsPlayed(app));
  std::vector<std::pair<std::int32_t, std::int32_t>> scores;
  scores.reserve(stored.size());
  LevelKey key("Score");
  for (std::int32_t k = 1; k <= kit::LevelController::LevelsPlayed(app); ++k)
    scores.emplace_back(k, static_cast<std::size_t>(k) <= stored.size() ? stored[static_cast<std::size_t>(k - 1)]
                                                                        : prefs.GetInt(key(k)));

  std::string text;
  text.reserve(scores.size() * 16 + 2);
  text += '{';
  MemberWriter member(text);
  std::int32_t position = 0;
  for (const auto& pair : scores) {
    ++position;
    member.Write(position == 1, position, "\":\"", pair.second, "\"");
  }
  text += '}';
  app.log().Info("SCORE_DATA: " + text);
  return text;
}

std::string PlayerData::setStars(engine::App& app) const {
  const auto& prefs = app.prefs();
  const auto stored = StoredLevelValues(prefs, "Level", kit::LevelController::LevelsPlayed(app));
  LevelKey key("Level");
  std::string text;
  text.reserve(stored.size() * 10 + 2);
  text += '{';
  MemberWriter member(text);
  for (std::int32_t k = 1; k <= kit::LevelController::LevelsPlayed(app); ++k) {
    member.Write(
        k == 1, k, "\":",
        static_cast<std::size_t>(k) <= stored.size() ? stored[static_cast<std::size_t>(k - 1)] : prefs.GetInt(key(k)),
        "");
  }
  text += '}';
  app.log().Info("STARS_DATA: " + text);
  return text;
}

std::string PlayerData::setBoosters(engine::App& app) const {
  const auto& prefs = app.prefs();
  std::string text = "{";
  for (const auto& name : boostersKeyList) {
    text += text.size() == 1 ? "\"" : ",\"";
    text += name;
    text += "\":";
    text += std::to_string(prefs.GetInt(name));
  }
  text += '}';
  app.log().Info("BOOSTS_DATA: " + text);
  return text;
}

std::string PlayerData::ToJson() const {
  const std::pair<std::string_view, const std::optional<std::string>*> members[] = {
      {"NAME", &NAME},     {"FBID", &FBID},     {"SCORE_DATA", &SCORE_DATA}, {"LEVELSTARS", &LEVELSTARS},
      {"BOOSTS", &BOOSTS}, {"FRIEND", &FRIEND}, {"FBEMAIL", &FBEMAIL},
  };
  // {"NAME":"...","FBID":"...",...}: the exact size first, then one pass that writes it.
  std::size_t size = 2;
  for (const auto& [name, field] : members) size += 6 + name.size() + (*field ? EscapedSize(**field) : 0);
  size -= 1;  // no comma before the first member
  std::string body(size, '\0');
  char* p = body.data();
  *p++ = '{';
  bool first = true;
  for (const auto& [name, field] : members) {
    if (!first) *p++ = ',';
    first = false;
    *p++ = '"';
    p = std::copy(name.begin(), name.end(), p);
    *p++ = '"';
    *p++ = ':';
    *p++ = '"';
    if (*field) p = WriteEscaped(p, **field);
    *p++ = '"';
  }
  *p++ = '}';
  return body;
}

}  // namespace nectar
