#include "gameserver/endpoints/LevelScanner.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "gameserver/rules/DecimalDigits.h"

namespace nectar::gameserver {
namespace {

// Reads through pointers held in locals of the scan (the hot loop of a push): a blank is looked
// for only where the expected character is not next. With `kInString` the text is read where a
// JSON string holds it: each quote written \" (a backslash is taken only so), the only blank a
// space (the others would be escapes), and the text ends at the string's closing quote.
template <bool kInString>
class Cursor {
 public:
  explicit Cursor(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  void SkipBlanks() {
    if constexpr (kInString) {
      while (at_ != end_ && *at_ == ' ') ++at_;
    } else {
      while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    }
  }
  bool Take(char c) {
    if (!At(c)) {
      SkipBlanks();
      if (!At(c)) return false;
    }
    at_ += kInString && c == '"' ? 2 : 1;
    return true;
  }
  bool Peek(char c) {
    SkipBlanks();
    return At(c);
  }
  // Decimal digits; nullopt when there are none, the value exceeds 2^31-1, or (unless
  // `leadingZeros`) a zero leads further digits.
  std::optional<std::int64_t> Digits(bool leadingZeros) {
    const char* const start = at_;
    std::int64_t value = 0;
    while (at_ != end_ && static_cast<unsigned char>(*at_ - '0') <= 9) {
      value = value * 10 + (*at_ - '0');
      if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
      ++at_;
    }
    if (at_ == start || (!leadingZeros && *start == '0' && at_ - start > 1)) return std::nullopt;
    return value;
  }
  // `expected` when the text goes on with it. Compared byte by byte: a name is a few bytes,
  // shorter than the call of memcmp.
  bool TakeText(std::string_view expected) {
    if (static_cast<std::size_t>(end_ - at_) < expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (at_[i] != expected[i]) return false;
    at_ += expected.size();
    return true;
  }
  // At the end of the text: of the whole text, or at the closing quote of the string holding it.
  bool AtEnd() {
    SkipBlanks();
    if constexpr (kInString) return at_ != end_ && *at_ == '"';
    return at_ == end_;
  }
  char Next() const {
    if (at_ == end_) return '\0';
    if constexpr (kInString) {
      if (*at_ == '"') return '\0';  // the string's end
      if (*at_ == '\\') return end_ - at_ >= 2 && at_[1] == '"' ? '"' : '\0';
    }
    return *at_;
  }
  std::size_t Read(const char* begin) const { return static_cast<std::size_t>(at_ - begin); }

  // In a JSON string: the member \"name\":\"digits\", or \"name\":digits, (digits as the
  // general steps take them, at most 10), then its comma, as clients write every member but the
  // last. Read with one check of the room left instead of one a character (the hot loop of a
  // push); nullopt, having read nothing, for anything else, which the general steps then read or
  // refuse. `name` is at most 5 characters (kMaxLevels).
  std::optional<std::int32_t> TakePlainMember(std::string_view name) requires kInString {
    constexpr std::ptrdiff_t kRoom = 32;  // the longest such member is 25 characters
    if (end_ - at_ < kRoom) return std::nullopt;
    const char* p = at_;
    if (p[0] != '\\' || p[1] != '"') return std::nullopt;
    p += 2;
    for (const char c : name)
      if (*p++ != c) return std::nullopt;
    if (p[0] != '\\' || p[1] != '"' || p[2] != ':') return std::nullopt;
    p += 3;
    const bool quoted = p[0] == '\\' && p[1] == '"';
    if (quoted) p += 2;
    const char* const first = p;
    const auto head = LeadingDigits(p);  // then a ninth and a tenth digit one at a time
    std::uint64_t value = head.value;
    p += head.count;
    while (p - first < 10 && static_cast<unsigned char>(*p - '0') <= 9)
      value = value * 10 + static_cast<unsigned>(*p++ - '0');
    const auto digits = p - first;
    if (digits == 0 || static_cast<unsigned char>(*p - '0') <= 9 || value > std::numeric_limits<std::int32_t>::max() ||
        (!quoted && *first == '0' && digits > 1))
      return std::nullopt;
    if (quoted) {
      if (p[0] != '\\' || p[1] != '"') return std::nullopt;
      p += 2;
    }
    if (*p != ',') return std::nullopt;
    at_ = p + 1;
    return static_cast<std::int32_t>(value);
  }

 private:
  bool At(char c) const {
    if constexpr (kInString) {
      if (c == '"') return end_ - at_ >= 2 && at_[0] == '\\' && at_[1] == '"';
    }
    return at_ != end_ && *at_ == c;
  }

  const char* at_;
  const char* end_;
};

constexpr const char* kNotAnObject = " is not a JSON object";
constexpr const char* kNames = " must name levels 1 to n in order";
constexpr const char* kValues = " holds a value that is not a whole number from 0 to 2147483647";

template <bool kInString>
std::optional<LevelValues> Scan(std::string_view text, std::string* why, std::size_t* length = nullptr) {
  Cursor<kInString> cursor(text);
  LevelValues values;
  values.reserve(std::min(text.size() / 8, kMaxLevels));  // a level takes 6 characters or more
  auto fail = [&](const char* reason) -> std::optional<LevelValues> {
    *why = reason;
    return std::nullopt;
  };
  if (!cursor.Take('{')) return fail(kNotAnObject);
  if (cursor.Take('}')) {
    if (!cursor.AtEnd()) return fail(kNotAnObject);
    if (length) *length = cursor.Read(text.data());
    return values;
  }
  LevelName name;
  for (;; name.Next()) {
    if constexpr (kInString) {
      if (values.size() < kMaxLevels) {
        if (const auto value = cursor.TakePlainMember(name.text())) {
          values.push_back(*value);
          continue;
        }
      }
    }
    if (!cursor.Take('"')) return fail(kNotAnObject);
    if (!cursor.TakeText(name.text()) || cursor.Next() != '"') return fail(kNames);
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
  if (length) *length = cursor.Read(text.data());
  return values;
}

}  // namespace

std::optional<LevelValues> ScanLevels(std::string_view text, std::string* why) { return Scan<false>(text, why); }

std::optional<LevelsInString> ScanLevelsInString(std::string_view json) {
  std::string why;
  LevelsInString read;
  auto values = Scan<true>(json, &why, &read.length);
  if (!values) return std::nullopt;
  read.values = std::move(*values);
  return read;
}

}  // namespace nectar::gameserver
