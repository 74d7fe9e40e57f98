#pragma once
// The leaderboard cache in compact form: one entry per player record of the last fetch, with its
// "fb_id" and "name" as text and its "score_data" as a table of (level, score) cells; every other
// member is kept as the JSON it was. An entry writes back as the JSON object it was read from
// (members in their order, "score_data" as an object), so the cache reads as the JSON array of
// records that both fetches store.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "server/ScoreBlock.h"

namespace nectar {

// One player's per-level scores. Nearly every cell is a whole number under a level's name in
// decimal; a cell under another name, or holding another value, keeps both as they were.
class ScoreTable {
 public:
  // A score as the table holds it: a whole number, or the JSON value it was.
  struct Score {
    std::optional<std::int32_t> whole;
    const boost::json::value* other = nullptr;  // set when `whole` is not
    // The value read as a decimal signed 32-bit integer (a number or a text of digits).
    std::optional<std::int32_t> Decimal() const;
    std::string Text() const;
  };

  using Allocator = ScoreAllocator<std::int32_t>;
  ScoreTable() = default;
  explicit ScoreTable(Allocator allocator) : wholes_(std::move(allocator)) {}

  // Adds a member in reply order; a name seen before keeps its place and takes the new value.
  void Add(std::string_view name, std::int32_t whole) {
    if (ordered_ && NamesLevel(name, wholes_.size() + 1)) return PushNext(whole);  // the usual case: the next level
    AddOther(name, whole);
  }
  // The same for a name whose value as a level its reader has already found: `level` when the name
  // is a level written in decimal without sign or leading zero, in nine digits at most; else 0.
  void AddReadName(std::string_view name, std::size_t level, std::int32_t whole) {
    if (ordered_ && level == wholes_.size() + 1) return PushNext(whole);
    AddOther(name, whole);
  }
  void Add(std::string_view name, boost::json::value value);
  void Reserve(std::size_t members);
  // Sets the member named `level` in decimal to `whole`, adding it at the end when missing.
  void Set(std::int32_t level, std::int32_t whole);
  // The member named `level` in decimal.
  std::optional<Score> Find(std::int32_t level) const;
  // The member named `name`.
  std::optional<Score> Find(std::string_view name) const;
  std::size_t size() const { return wholes_.size(); }
  void AppendJson(std::string& out) const;
  boost::json::object ToObject() const;

 private:
  static constexpr std::uint32_t kPlain = UINT32_MAX;
  // A cell as one value. Plain: named by `level` in decimal and holding `whole`. Otherwise
  // odds_[odd] has the rest.
  struct Cell {
    std::int32_t level = 0;
    std::int32_t whole = 0;
    std::uint32_t odd = kPlain;
  };
  struct Odd {
    std::string name;
    std::optional<std::int32_t> level;        // when `name` is a level in decimal
    std::optional<boost::json::value> value;  // when the cell holds no whole number
  };
  std::optional<std::size_t> IndexOf(std::string_view name, std::optional<std::int32_t> level) const;
  void Place(std::string_view name, std::optional<std::int32_t> level, std::int32_t whole,
             std::optional<boost::json::value> value);
  Score ScoreAt(const Cell& cell) const;
  // Cells live in two arrays: the wholes, and each cell's level and odd only once some cell is not
  // simple (plain, and level i + 1 at index i), so a table of levels in order costs 4 bytes a cell.
  struct Tag {
    std::int32_t level = 0;
    std::uint32_t odd = kPlain;
  };
  Cell CellAt(std::size_t i) const {
    if (!tagged_) return {static_cast<std::int32_t>(i + 1), wholes_[i], kPlain};
    return {tags_[i].level, wholes_[i], tags_[i].odd};
  }
  bool Simple(std::size_t i, const Cell& cell) const {
    return cell.odd == kPlain && cell.level == static_cast<std::int32_t>(i + 1);
  }
  void TagCells();  // fills tags_ for the cells so far
  void SetCell(std::size_t i, const Cell& cell);
  void PushCell(const Cell& cell);

  // True when `name` is `level` written in decimal, without sign or leading zero: a few digits
  // compared as they are read, which costs less than any look-up.
  static bool NamesLevel(std::string_view name, std::size_t level) {
    if (name.empty() || name.size() > 9 || name[0] == '0') return false;
    std::size_t value = 0;
    for (char c : name) {
      const auto digit = static_cast<unsigned char>(c - '0');
      if (digit > 9) return false;
      value = value * 10 + digit;
    }
    return value == level;
  }
  void AddOther(std::string_view name, std::int32_t whole);
  // Appends the next level of a table in level order.
  void PushNext(std::int32_t whole) {
    if (tagged_) tags_.push_back({static_cast<std::int32_t>(wholes_.size() + 1), kPlain});
    wholes_.push_back(whole);
  }

  std::vector<std::int32_t, Allocator> wholes_;
  std::vector<Tag> tags_;  // one per cell once tagged_
  bool tagged_ = false;    // some cell is not simple
  std::vector<Odd> odds_;
  bool ordered_ = true;  // cell i is level i + 1 for every i: look-ups by level are direct
};

struct LeaderboardEntry {
  std::optional<std::string> id;    // "fb_id" as text
  std::optional<std::string> name;  // "name" as text
  ScoreTable scores;                // "score_data"

  // A member in reply order. "fb_id" and "name" that hold texts, and "score_data", live in the
  // fields above; every other member (and a non-text id or name) keeps its JSON value here.
  enum class Slot { Id, Name, Scores, Other };
  struct Member {
    std::string key;
    Slot slot = Slot::Other;
    bool inField = false;      // an Id or Name whose text is in its field
    boost::json::value value;  // every other value
  };
  std::vector<Member> members;

  // Records a member in reply order; a key seen before keeps its place and takes the new value.
  void SetText(std::string_view key, std::string_view text);
  void SetValue(std::string_view key, boost::json::value value);
  // Starts the "score_data" member afresh and returns its table, whose cells come from `allocator`.
  ScoreTable& StartScores(ScoreTable::Allocator allocator = {});
  bool hasScores() const;
  // The member `key` when it is kept as JSON (neither a text id or name nor the scores).
  boost::json::value* OtherMember(std::string_view key);
  void AppendJson(std::string& out) const;
  boost::json::object ToObject() const;

 private:
  Member& MemberNamed(std::string_view key);
};

class LeaderboardCache {
 public:
  std::vector<LeaderboardEntry> entries;

  std::size_t size() const { return entries.size(); }
  bool empty() const { return entries.empty(); }
  // The compact JSON text of the array, as boost::json::serialize writes it.
  std::string ToJson() const;
  // The array itself, for callers that want a JSON value.
  boost::json::array ToArray() const;
  operator boost::json::array() const { return ToArray(); }
};

}  // namespace nectar
