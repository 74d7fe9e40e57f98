#include "gameserver/endpoints/FlatObject.h"

#include <charconv>
#include <memory>

#include <boost/json/basic_parser_impl.hpp>

#include "gameserver/endpoints/JsonPlainBytes.h"
#include "gameserver/endpoints/LevelScanner.h"
#include "gameserver/endpoints/Utf8.h"

namespace nectar::gameserver {
namespace {

using boost::system::error_code;
using std::string_view;

// Collects the top-level members of one object from Boost.JSON's event parser, which checks the
// grammar and decodes the escapes; nothing is kept of values below the top level.
struct MemberCollector {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  std::vector<FlatMember> members;
  int depth = 0;  // 1 inside the body's object

  // A value begins: at the top level it must be the object; as a member's value it is a text only
  // when it is a string.
  bool Value(error_code& ec) {
    if (depth == 0) {
      ec = boost::json::error::syntax;
      return false;
    }
    return true;
  }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) {
    ++depth;
    return true;
  }
  bool on_object_end(std::size_t, error_code&) {
    --depth;
    return true;
  }
  bool on_array_begin(error_code& ec) {
    if (!Value(ec)) return false;
    ++depth;
    return true;
  }
  bool on_array_end(std::size_t, error_code&) {
    --depth;
    return true;
  }
  bool on_key_part(string_view part, std::size_t, error_code&) {
    if (depth == 1) Name().append(part);
    return true;
  }
  bool on_key(string_view part, std::size_t, error_code&) {
    if (depth == 1) {
      Name().append(part);
      keyOpen_ = false;
    }
    return true;
  }
  bool on_string_part(string_view part, std::size_t, error_code& ec) {
    if (!Value(ec)) return false;
    if (depth == 1) Text().append(part);
    return true;
  }
  bool on_string(string_view part, std::size_t, error_code& ec) {
    if (!Value(ec)) return false;
    if (depth == 1) Text().append(part);
    textOpen_ = false;
    return true;
  }
  bool on_number_part(string_view, error_code& ec) { return Value(ec); }
  bool on_int64(std::int64_t value, string_view, error_code& ec) {
    if (!Value(ec)) return false;
    if (depth == 1) members.back().integer = value;
    return true;
  }
  bool on_uint64(std::uint64_t, string_view, error_code& ec) { return Value(ec); }
  bool on_double(double, string_view, error_code& ec) { return Value(ec); }
  bool on_bool(bool, error_code& ec) { return Value(ec); }
  bool on_null(error_code& ec) { return Value(ec); }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

 private:
  // The name being read: a new member unless its name arrives in parts.
  std::string& Name() {
    if (!keyOpen_) members.emplace_back();
    keyOpen_ = true;
    return members.back().name;
  }
  // The text of the last member, begun at its first part.
  std::string& Text() {
    if (!textOpen_) members.back().text.emplace();
    textOpen_ = true;
    return *members.back().text;
  }

  bool keyOpen_ = false;
  bool textOpen_ = false;
};

// The common form of a body read without Boost.JSON's parser: one object whose values are all
// texts or integers without a sign, in valid UTF-8, escaped with the short escapes only (\" \\ \/
// \b \f \n \r \t), or an array of such texts. It never refuses a body: whatever it does not take
// (another value, a \u escape, anything malformed) it leaves to the full parser, so what it returns
// is what that parser returns for the same body.
class TextObjectReader {
 public:
  TextObjectReader(string_view json, std::span<const string_view> levelMembers = {})
      : at_(json.data()), end_(json.data() + json.size()), levelMembers_(levelMembers) {}

  std::optional<std::vector<std::string>> ReadTextArray() {
    std::vector<std::string> texts;
    SkipBlanks();
    if (!Take('[')) return std::nullopt;
    SkipBlanks();
    if (!Take(']')) {
      while (true) {
        SkipBlanks();
        if (!Take('"') || !String(texts.emplace_back())) return std::nullopt;
        SkipBlanks();
        if (Take(',')) continue;
        if (Take(']')) break;
        return std::nullopt;
      }
    }
    SkipBlanks();
    if (at_ != end_) return std::nullopt;
    return texts;
  }

  std::optional<std::vector<FlatMember>> Read() {
    std::vector<FlatMember> members;
    members.reserve(8);  // the records clients send have five to seven members
    SkipBlanks();
    if (!Take('{')) return std::nullopt;
    SkipBlanks();
    if (!Take('}')) {
      while (true) {
        auto& member = members.emplace_back();
        SkipBlanks();
        if (!Take('"') || !String(member.name)) return std::nullopt;
        SkipBlanks();
        if (!Take(':')) return std::nullopt;
        SkipBlanks();
        if (!Take('"')) {
          if (!Integer(member)) return std::nullopt;
        } else if (!(IsLevelMember(member.name) && Levels(member)) && !String(member.text.emplace())) {
          return std::nullopt;
        }
        SkipBlanks();
        if (Take(',')) continue;
        if (Take('}')) break;
        return std::nullopt;
      }
    }
    SkipBlanks();
    if (at_ != end_) return std::nullopt;
    return members;
  }

 private:
  void SkipBlanks() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }
  bool Take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  bool IsLevelMember(string_view name) const {
    for (const auto level : levelMembers_)
      if (level == name) return true;
    return false;
  }
  // An integer of at most 18 digits without a sign, exponent or fraction (any other number is the
  // full parser's): it fits 64 bits, as Boost.JSON reads it.
  bool Integer(FlatMember& member) {
    const char* digits = at_;
    while (at_ != end_ && *at_ >= '0' && *at_ <= '9' && at_ - digits < 19) ++at_;
    const auto length = at_ - digits;
    if (length == 0 || length > 18 || (digits[0] == '0' && length > 1)) return false;
    if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return false;
    std::int64_t value = 0;
    std::from_chars(digits, at_, value);
    member.integer = value;
    return true;
  }
  // The rest of a string after its opening quote read as a level text where it stands; false
  // with nothing taken when it is not one as clients send it.
  bool Levels(FlatMember& member) {
    auto read = ScanLevelsInString(string_view(at_, static_cast<std::size_t>(end_ - at_)));
    if (!read) return false;
    member.text.emplace(at_, read->length);
    member.levels = std::move(read->values);
    at_ += read->length + 1;
    return true;
  }
  // The rest of a string after its opening quote, decoded into `out`; false when it is not of
  // the common form. Decoded bytes of a text with escapes or multi-byte sequences go to a scratch
  // buffer as long as the body (a text decodes to no more bytes than it takes), then into `out`
  // at once.
  bool String(std::string& out) {
    // A text of plain bytes only (most are) is taken from the body as it stands.
    const char* plain = at_;
    while (plain != end_ && kPlainJsonBytes[static_cast<unsigned char>(*plain)]) ++plain;
    if (plain != end_ && *plain == '"') {
      out.assign(at_, static_cast<std::size_t>(plain - at_));
      at_ = plain + 1;
      return true;
    }
    // Left uninitialised: every byte read back was written first.
    if (!scratch_) scratch_ = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(end_ - at_));
    char* const begin = scratch_.get();
    char* to = begin;
    const char* from = at_;
    const char* const end = end_;
    while (from != end) {
      const auto c = static_cast<unsigned char>(*from);
      if (kPlainJsonBytes[c]) {
        *to++ = static_cast<char>(c);
        ++from;
      } else if (c == '\\' && end - from >= 2 && from[1] == '"') {  // the common escape, first
        *to++ = '"';
        from += 2;
      } else if (c == '"') {
        at_ = from + 1;
        out.assign(begin, static_cast<std::size_t>(to - begin));
        return true;
      } else if (c == '\\') {
        if (end - from < 2) return false;
        const char decoded = Unescaped(from[1]);
        if (decoded == '\0') return false;
        *to++ = decoded;
        from += 2;
      } else {
        // A control character, or a multi-byte sequence that must be valid UTF-8.
        const auto length = c < 0x80 ? 0 : Utf8SequenceLength(string_view(from, static_cast<std::size_t>(end - from)));
        if (length == 0) return false;
        for (std::size_t i = 0; i < length; ++i) *to++ = *from++;
      }
    }
    return false;
  }
  static char Unescaped(char c) {
    switch (c) {
      case '"':
        return '"';
      case '\\':
        return '\\';
      case '/':
        return '/';
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      default:
        return '\0';  // \u escapes and anything else: the full parser's
    }
  }

  const char* at_;
  const char* end_;
  std::span<const string_view> levelMembers_;
  std::unique_ptr<char[]> scratch_;
};

}  // namespace

std::optional<std::vector<FlatMember>> ReadFlatObject(std::string_view json,
                                                      std::span<const std::string_view> levelMembers) {
  if (auto members = TextObjectReader(json, levelMembers).Read()) return members;
  boost::json::basic_parser<MemberCollector> parser(boost::json::parse_options{});
  error_code ec;
  const auto used = parser.write_some(false, json.data(), json.size(), ec);
  if (ec || used != json.size() || !parser.done()) return std::nullopt;
  return std::move(parser.handler().members);
}

std::optional<std::vector<std::string>> ReadCommonTextArray(std::string_view json) {
  return TextObjectReader(json).ReadTextArray();
}

const FlatMember* FindMember(const std::vector<FlatMember>& members, std::string_view name) {
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

}  // namespace nectar::gameserver
