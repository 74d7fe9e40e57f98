/*
 * Holds player records compactly and turns them back into JSON text or Boost.JSON values. A score
 * either is the next level in order, which PushNext appends without a look-up, or goes through
 * Place. Two flags steer the table: ordered_ decides whether a level is found by index or by a
 * scan, tagged_ whether a cell's name is derived from its index or stored. An entry lists its
 * members with a slot that says where each value lives, and writing walks that list. AppendJson
 * and ToObject make the same choices, so a change to one belongs in both.
 */
#include "server/LeaderboardCache.h"

#include <algorithm>
#include <charconv>

#include "server/RecordJson.h"

namespace nectar {

namespace json = boost::json;

namespace {

// `name` as a level number when it is one written in decimal the way std::to_string writes it.
std::optional<std::int32_t> LevelOf(std::string_view name) {
  // The common case first: a few digits, no leading zero.
  if (!name.empty() && name.size() <= 9 && name[0] >= '1' && name[0] <= '9') {
    // Nine digits reach 999999999 at most, below INT32_MAX, so this loop cannot overflow.
    std::int32_t level = 0;
    for (char c : name) {
      if (c < '0' || c > '9') return std::nullopt;
      level = level * 10 + (c - '0');
    }
    return level;
  }
  // What is left is "0", negative levels, ten digits or more, and names that are no number;
  // from_chars reports a value beyond 32 bits as an error.
  std::int32_t level = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), level);
  if (ec != std::errc() || end != name.data() + name.size() || name.empty()) return std::nullopt;
  // "07" and "-05" parse, but would be written back as "7" and "-5", so they count as names, not
  // levels.
  if (name.size() > 1 && (name[0] == '0' || (name[0] == '-' && name[1] == '0'))) return std::nullopt;
  return level;
}

void AppendInt(std::string& out, std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room.
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace

// ---- ScoreTable ---------------------------------------------------------------------------------

std::optional<std::int32_t> ScoreTable::Score::Decimal() const { return whole ? whole : DecimalOf(*other); }

std::string ScoreTable::Score::Text() const { return whole ? std::to_string(*whole) : TextOf(*other); }

// Exactly one half of the result is set, which Decimal and Text rely on. `other` points into
// odds_, so it holds only until the table is next changed.
ScoreTable::Score ScoreTable::ScoreAt(const Cell& cell) const {
  if (cell.odd == kPlain) return {cell.whole, nullptr};
  const Odd& odd = odds_[cell.odd];
  if (odd.value) return {std::nullopt, &*odd.value};
  return {cell.whole, nullptr};
}

std::optional<std::size_t> ScoreTable::IndexOf(std::string_view name, std::optional<std::int32_t> level) const {
  // In level order, level 3 sits at index 2. Zero, negative levels and levels past the end are
  // absent without a scan.
  if (level && ordered_) {
    if (*level >= 1 && static_cast<std::size_t>(*level) <= size()) return static_cast<std::size_t>(*level - 1);
    return std::nullopt;
  }
  // A plain cell has no stored name and is compared by level; an odd one is compared by name.
  // `level` must therefore be what LevelOf gives for `name`.
  for (std::size_t i = 0; i < size(); ++i) {
    const Cell cell = CellAt(i);
    if (cell.odd == kPlain ? level && cell.level == *level : odds_[cell.odd].name == name) return i;
  }
  return std::nullopt;
}

void ScoreTable::Place(std::string_view name, std::optional<std::int32_t> level, std::int32_t whole,
                       std::optional<json::value> value) {
  // The next level of a table in level order: nothing to look up.
  if (ordered_ && !value && level && static_cast<std::size_t>(*level) == size() + 1) return PushNext(whole);
  Cell cell;
  cell.level = level.value_or(0);
  cell.whole = whole;
  // Either reason makes a cell odd: "bonus":5 has a name that is no level, "3":"x" a value that is
  // no whole number.
  if (!level || value) {
    cell.odd = static_cast<std::uint32_t>(odds_.size());
    odds_.push_back({std::string(name), level, std::move(value)});
  }
  if (auto at = IndexOf(name, level)) {
    SetCell(*at, cell);  // the first place, the last value
    return;
  }
  // Only the position counts here: after levels 1 and 2, "3":"x" keeps the order although its cell
  // is odd, while level 5 ends it for good.
  if (!level || *level != static_cast<std::int32_t>(size()) + 1) ordered_ = false;
  PushCell(cell);
}

void ScoreTable::AddOther(std::string_view name, std::int32_t whole) {
  Place(name, LevelOf(name), whole, std::nullopt);
}

void ScoreTable::TagCells() {
  tagged_ = true;
  tags_.reserve(wholes_.capacity());
  // Until now each cell was simple, so its tag follows from its index.
  for (std::size_t i = tags_.size(); i < wholes_.size(); ++i)
    tags_.push_back({static_cast<std::int32_t>(i + 1), kPlain});
}

void ScoreTable::SetCell(std::size_t i, const Cell& cell) {
  if (!tagged_ && !Simple(i, cell)) TagCells();
  wholes_[i] = cell.whole;
  if (tagged_) tags_[i] = {cell.level, cell.odd};
}

void ScoreTable::PushCell(const Cell& cell) {
  // Tagging comes before the push: TagCells makes one tag for each whole present, and the new cell
  // adds its own.
  if (!tagged_ && !Simple(size(), cell)) TagCells();
  if (tagged_) tags_.push_back({cell.level, cell.odd});
  wholes_.push_back(cell.whole);
}

void ScoreTable::Reserve(std::size_t members) { wholes_.reserve(members); }

void ScoreTable::Add(std::string_view name, json::value value) {
  const auto level = LevelOf(name);
  // A number that fits is stored as a plain cell: it writes back the same.
  if (value.is_int64() && value.get_int64() >= INT32_MIN && value.get_int64() <= INT32_MAX)
    return Place(name, level, static_cast<std::int32_t>(value.get_int64()), std::nullopt);
  if (value.is_uint64() && value.get_uint64() <= INT32_MAX)
    return Place(name, level, static_cast<std::int32_t>(value.get_uint64()), std::nullopt);
  // The 0 is a filler; ScoreAt and the writers look at the odd entry's value first. Doubles, even
  // 5.0, come here too and so keep their kind.
  Place(name, level, 0, std::move(value));
}

void ScoreTable::Set(std::int32_t level, std::int32_t whole) {
  Place(std::to_string(level), level, whole, std::nullopt);
}

std::optional<ScoreTable::Score> ScoreTable::Find(std::int32_t level) const {
  // The text is needed as well as the level: in a table out of order, a cell such as "7":"x" is
  // matched by its name.
  auto at = IndexOf(std::to_string(level), level);
  if (!at) return std::nullopt;
  return ScoreAt(CellAt(*at));
}

std::optional<ScoreTable::Score> ScoreTable::Find(std::string_view name) const {
  auto at = IndexOf(name, LevelOf(name));
  if (!at) return std::nullopt;
  return ScoreAt(CellAt(*at));
}

namespace {

// A plain cell at its longest: ,"-2147483648":-2147483648
constexpr std::size_t kPlainCellBytes = 26;

// Writes a plain cell (after a comma when `comma`) at `at`, which has room for kPlainCellBytes.
char* WritePlainCell(char* at, bool comma, std::int32_t level, std::int32_t whole) {
  // Taken before `at` moves, as it bounds both numbers: comma 1, quote 1, level 11, quote and
  // colon 2, score 11, together 26.
  char* const end = at + kPlainCellBytes;
  if (comma) *at++ = ',';
  *at++ = '"';
  at = std::to_chars(at, end, level).ptr;
  const char separator[] = {'"', ':'};
  at = std::copy(separator, separator + 2, at);
  return std::to_chars(at, end, whole).ptr;
}

}  // namespace

void ScoreTable::AppendJson(std::string& out) const {
  // Plain cells are written into a local buffer and appended a few hundred at a time: appending
  // each piece on its own costs more than writing it.
  char buffer[4096];
  std::size_t used = 0;
  const auto flush = [&] {
    out.append(buffer, used);
    used = 0;
  };
  out += '{';
  for (std::size_t i = 0; i < size(); ++i) {
    const Cell cell = CellAt(i);
    if (cell.odd == kPlain) {
      // The check assumes the longest cell, so WritePlainCell needs none of its own.
      if (sizeof buffer - used < kPlainCellBytes) flush();
      used = static_cast<std::size_t>(WritePlainCell(buffer + used, i > 0, cell.level, cell.whole) - buffer);
      continue;
    }
    // The buffered cells come before this one, so they must reach `out` before it is written to
    // directly.
    flush();
    if (i > 0) out += ',';
    const Odd& odd = odds_[cell.odd];
    // Unlike a level's digits, an odd name may hold characters that need escaping.
    AppendJsonString(out, odd.name);
    out += ':';
    if (odd.value)
      out += json::serialize(*odd.value);
    else
      AppendInt(out, cell.whole);
  }
  flush();
  out += '}';
}

json::object ScoreTable::ToObject() const {
  json::object out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) {
    const Cell cell = CellAt(i);
    if (cell.odd == kPlain) {
      out[std::to_string(cell.level)] = cell.whole;
      continue;
    }
    const Odd& odd = odds_[cell.odd];
    // An odd cell without a value is a whole number under a name that is no level.
    out[odd.name] = odd.value ? *odd.value : json::value(cell.whole);
  }
  return out;
}

// ---- LeaderboardEntry ---------------------------------------------------------------------------

LeaderboardEntry::Member& LeaderboardEntry::MemberNamed(std::string_view key) {
  for (auto& member : members)
    if (member.key == key) return member;
  // The reference holds only until `members` grows again, so callers finish with it before adding
  // another member.
  auto& member = members.emplace_back();
  member.key = std::string(key);
  return member;
}

void LeaderboardEntry::SetText(std::string_view key, std::string_view text) {
  // SetValue hands texts of these two keys back here and this line hands it all other keys, so the
  // two never call each other in a circle.
  if (key != "fb_id" && key != "name") return SetValue(key, json::string(text));
  Member& member = MemberNamed(key);
  member.slot = key == "fb_id" ? Slot::Id : Slot::Name;
  member.inField = true;
  // Drops the JSON value that an earlier member of the same key may have left.
  member.value = nullptr;
  (member.slot == Slot::Id ? id : name) = std::string(text);
}

void LeaderboardEntry::SetValue(std::string_view key, json::value value) {
  if (value.is_string() && (key == "fb_id" || key == "name")) return SetText(key, value.get_string());
  Member& member = MemberNamed(key);
  member.slot = key == "fb_id" ? Slot::Id : key == "name" ? Slot::Name : Slot::Other;
  // A numeric "fb_id" of 42 gives the id "42", yet is written back from `value` as the number 42.
  member.inField = false;
  // The text is taken before the move below empties `value`.
  if (member.slot == Slot::Id) id = TextOf(value);
  if (member.slot == Slot::Name) name = TextOf(value);
  member.value = std::move(value);
}

ScoreTable& LeaderboardEntry::StartScores(ScoreTable::Allocator allocator) {
  // A repeated "score_data" keeps its first place but loses its earlier cells.
  Member& member = MemberNamed("score_data");
  member.slot = Slot::Scores;
  member.value = nullptr;
  scores = ScoreTable(std::move(allocator));
  return scores;
}

bool LeaderboardEntry::hasScores() const {
  // The slot is asked, not the table's size: an empty "score_data" object still counts as scores.
  return std::any_of(members.begin(), members.end(), [](const Member& m) { return m.slot == Slot::Scores; });
}

json::value* LeaderboardEntry::OtherMember(std::string_view key) {
  // Keys are unique in `members`, so the first match decides. An id or name gives null even when
  // it holds a number, as its slot is not Other.
  for (auto& member : members)
    if (member.key == key) return member.slot == Slot::Other ? &member.value : nullptr;
  return nullptr;
}

void LeaderboardEntry::AppendJson(std::string& out) const {
  out += '{';
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ',';
    const Member& member = members[i];
    AppendJsonString(out, member.key);
    out += ':';
    // `inField` is set only where SetText fills the field, which is why the optionals are read
    // unchecked; code that clears `id` or `name` directly would break this.
    if (member.slot == Slot::Scores)
      scores.AppendJson(out);
    else if (member.inField)
      AppendJsonString(out, member.slot == Slot::Id ? *id : *name);
    else
      out += json::serialize(member.value);
  }
  out += '}';
}

// ---- LeaderboardCache ---------------------------------------------------------------------------

std::string LeaderboardCache::ToJson() const {
  std::string out;
  // An estimate that takes the first entry's table as typical: 10 entries of 50 levels reserve 16
  // + 10 * (32 + 600) = 6336 bytes. A longer text just grows the string.
  out.reserve(16 + entries.size() * (32 + 12 * (entries.empty() ? 0 : entries.front().scores.size())));
  out += '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ',';
    entries[i].AppendJson(out);
  }
  out += ']';
  return out;
}

json::object LeaderboardEntry::ToObject() const {
  json::object out;
  out.reserve(members.size());
  for (const Member& member : members) {
    if (member.slot == Slot::Scores)
      out[member.key] = scores.ToObject();
    else if (member.inField)
      out[member.key] = member.slot == Slot::Id ? *id : *name;
    else
      out[member.key] = member.value;
  }
  return out;
}

json::array LeaderboardCache::ToArray() const {
  json::array out;
  out.reserve(entries.size());
  // The objects are copies, so changing the array leaves the cache as it was.
  for (const auto& entry : entries) out.push_back(entry.ToObject());
  return out;
}

}  // namespace nectar
