#include "gameserver/endpoints/LevelScanner.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace nectar::gameserver {
namespace {

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }
  bool Take(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Peek(char c) {
    SkipBlanks();
    return pos_ < text_.size() && text_[pos_] == c;
  }
  // Decimal digits; nullopt when there are none, the value exceeds 2^31-1, or (unless
  // `leadingZeros`) a zero leads further digits.
  std::optional<std::int64_t> Digits(bool leadingZeros) {
    const std::size_t start = pos_;
    std::int64_t value = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      value = value * 10 + (text_[pos_] - '0');
      if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
      ++pos_;
    }
    if (pos_ == start || (!leadingZeros && text_[start] == '0' && pos_ - start > 1)) return std::nullopt;
    return value;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ == text_.size();
  }
  char Next() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

constexpr const char* kNotAnObject = " is not a JSON object";
constexpr const char* kNames = " must name levels 1 to n in order";
constexpr const char* kValues = " holds a value that is not a whole number from 0 to 2147483647";

}  // namespace

std::optional<LevelValues> ScanLevels(std::string_view text, std::string* why) {
  Cursor cursor(text);
  LevelValues values;
  values.reserve(std::min(text.size() / 8, kMaxLevels));  // a level takes 6 characters or more
  auto fail = [&](const char* reason) -> std::optional<LevelValues> {
    *why = reason;
    return std::nullopt;
  };
  if (!cursor.Take('{')) return fail(kNotAnObject);
  if (cursor.Take('}')) return cursor.AtEnd() ? std::optional<LevelValues>(values) : fail(kNotAnObject);
  while (true) {
    if (!cursor.Take('"')) return fail(kNotAnObject);
    const auto level = cursor.Digits(false);
    if (!level || cursor.Next() != '"' || static_cast<std::size_t>(*level) != values.size() + 1) return fail(kNames);
    cursor.Take('"');
    if (values.size() == kMaxLevels) {
      *why = " has too many levels";
      return std::nullopt;
    }
    if (!cursor.Take(':')) return fail(kNotAnObject);
    const bool quoted = cursor.Take('"');
    if (!quoted) cursor.SkipBlanks();
    const auto value = cursor.Digits(quoted);
    if (!value || (quoted && cursor.Next() != '"')) return fail(kValues);
    if (quoted) cursor.Take('"');
    values.push_back(static_cast<std::int32_t>(*value));
    if (cursor.Take(',')) continue;
    if (cursor.Take('}')) break;
    // A fraction, an exponent or anything else after the digits.
    return fail(cursor.Peek('.') || cursor.Peek('e') || cursor.Peek('E') ? kValues : kNotAnObject);
  }
  if (!cursor.AtEnd()) return fail(kNotAnObject);
  return values;
}

}  // namespace nectar::gameserver
