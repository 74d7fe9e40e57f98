#include "gameserver/endpoints/LevelScanner.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "gameserver/rules/DecimalDigits.h"

namespace nectar::gameserver {
namespace {

// The name of the next level as a member of a level text held in a JSON string starts:
// \"name\": with the name counted up from "1" as the walk goes (as LevelName counts it). A
// member's first bytes are compared with it two words at a time.
class MemberHead {
 public:
  MemberHead() {
    std::memcpy(bytes_, "\\\"1\\\":", 6);
    Masks();
  }
  std::string_view name() const { return {bytes_ + 2, digits_}; }
  std::size_t size() const { return digits_ + 5; }
  void Next() {
    std::size_t i = 1 + digits_;  // the last digit
    while (bytes_[i] == '9') {
      bytes_[i] = '0';
      if (--i == 1) return Grow();
    }
    ++bytes_[i];
  }

  // The head as the words compared with a member's first 16 bytes, and the bits that count.
  struct Words {
    std::uint64_t head[2];
    std::uint64_t mask[2];
    std::size_t size;
    unsigned lastDigit;  // the byte of word 0 that holds the name's last digit
  };
  Words words() const {
    Words words;
    std::memcpy(words.head, bytes_, sizeof words.head);
    std::memcpy(words.mask, mask_, sizeof words.mask);
    words.size = size();
    words.lastDigit = static_cast<unsigned>(1 + digits_);
    return words;
  }
  // Takes word 0 of `words` back, where the name was counted up.
  void TakeBack(const Words& words) { std::memcpy(bytes_, words.head, sizeof words.head[0]); }

 private:
  // A name of nines became a one and zeros: one digit longer.
  void Grow() {
    bytes_[2] = '1';
    ++digits_;
    bytes_[1 + digits_] = '0';
    std::memcpy(bytes_ + 2 + digits_, "\\\":", 3);
    Masks();
  }
  void Masks() {
    std::memset(mask_, 0, sizeof mask_);
    std::memset(mask_, 0xFF, size());
  }

  // \"name\": and zeros after it; names stop at five digits (kMaxLevels).
  char bytes_[16] = {};
  std::size_t digits_ = 1;
  unsigned char mask_[16] = {};
};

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

  // In a JSON string: members \"name\":\"digits\", or \"name\":digits, (digits as the
  // general steps take them, at most 10), each followed by its comma, as clients write every
  // member but the last, appended to `values` (up to kMaxLevels) with `head` counted up past each.
  // The hot loop of a push, in locals: one check of the room left a member instead of one a
  // character, the name and its quotes compared at once. It stops, having read nothing of it, at
  // the first member of any other form, which the general steps then read or refuse. Word
  // arithmetic on the name assumes little-endian words; elsewhere the general steps read all.
  template <class Unsigned>
  static Unsigned Word(const char* at) {
    Unsigned word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }
  static constexpr std::uint16_t kQuote = '\\' | '"' << 8;                   // \" as a little-endian word
  static constexpr std::uint32_t kQuoteComma = '\\' | '"' << 8 | ',' << 16;  // \",

  void TakePlainMembers(MemberHead& head, LevelValues& values) requires kInString {
    if constexpr (std::endian::native != std::endian::little) return;
    constexpr std::ptrdiff_t kRoom = 32;  // the longest such member is 25 characters
    const char* p = at_;
    const char* const end = end_;
    if (end - p < kRoom) return;
    const char* const last = end - kRoom;  // the last place a member may start with room enough
    // Values go to a block in locals, appended to `values` a block at a time.
    constexpr std::size_t kBlock = 64;
    std::int32_t block[kBlock];
    std::size_t inBlock = 0;
    std::size_t count = values.size();
    auto words = head.words();
    while (count < kMaxLevels && p <= last) {
      std::uint64_t text[2];
      std::memcpy(text, p, sizeof text);
      if (((text[0] ^ words.head[0]) & words.mask[0]) | ((text[1] ^ words.head[1]) & words.mask[1])) break;
      const char* q = p + words.size;
      const bool quoted = Word<std::uint16_t>(q) == kQuote;
      if (quoted) q += 2;
      const char* const digits = q;
      const auto lead = LeadingDigits(q);
      if (lead.count == 0) break;
      std::uint64_t value = lead.value;
      q += lead.count;
      if (lead.count == 8) {  // a ninth and a tenth digit, one at a time, and none after them
        while (q - digits < 10 && static_cast<unsigned char>(*q - '0') <= 9)
          value = value * 10 + static_cast<unsigned>(*q++ - '0');
        if (static_cast<unsigned char>(*q - '0') <= 9 || value > std::numeric_limits<std::int32_t>::max()) break;
      }
      if (quoted) {
        if ((Word<std::uint32_t>(q) & 0xFFFFFF) != kQuoteComma) break;
        q += 3;
      } else {
        if ((*digits == '0' && q - digits > 1) || *q != ',') break;
        ++q;
      }
      block[inBlock++] = static_cast<std::int32_t>(value);
      ++count;
      if (inBlock == kBlock) {
        values.insert(values.end(), block, block + kBlock);
        inBlock = 0;
      }
      p = q;
      // The next name: its last digit counted up in the word, or, past a nine, by the head.
      const unsigned shift = 8 * words.lastDigit;
      if (((words.head[0] >> shift) & 0xFF) != '9') {
        words.head[0] += std::uint64_t{1} << shift;
      } else {
        head.TakeBack(words);
        head.Next();
        words = head.words();
      }
    }
    head.TakeBack(words);
    values.insert(values.end(), block, block + inBlock);
    at_ = p;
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

std::string_view NameOf(const LevelName& name) { return name.text(); }
std::string_view NameOf(const MemberHead& head) { return head.name(); }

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
  std::conditional_t<kInString, MemberHead, LevelName> name;
  for (;; name.Next()) {
    if constexpr (kInString) cursor.TakePlainMembers(name, values);
    if (!cursor.Take('"')) return fail(kNotAnObject);
    if (!cursor.TakeText(NameOf(name)) || cursor.Next() != '"') return fail(kNames);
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
