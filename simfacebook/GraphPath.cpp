/*
 * Takes apart the text of a Graph request: ParseGraphPath turns path and query into decoded
 * segments and key-value pairs, and ParseFields reads a nested field list such as
 * "id,friends{name}" into a tree. Both return nothing on malformed input instead of a partial
 * result. The path is split before it is decoded, so an encoded separator stays part of its
 * segment or value. The field parser expects text that is already decoded.
 */
#include "simfacebook/GraphPath.h"

namespace nectar::fb {
namespace {

// Bounds the recursion of List, and so the stack that input can use. The outer list has depth 0
// and depth 7 is the last allowed, which makes seven braces inside each other.
constexpr int kMaxFieldDepth = 8;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent decoding; in a query "+" is also a blank.
std::optional<std::string> Decode(std::string_view text, bool inQuery) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (inQuery && text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%') {
      // Both digits must be there: "%41" becomes 4 * 16 + 1 = 65, "A", while "%4" at the end is
      // refused.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Accepts "v2.0" and "v19"; a lone "v" or a name like "video" is an ordinary segment.
bool IsVersion(std::string_view segment) {
  if (segment.size() < 2 || segment[0] != 'v') return false;
  for (char c : segment.substr(1))
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  return true;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Recursive descent with one cursor, `pos_`, shared by all levels. List stops at the first
// character it cannot use, and on failure Parse reports that position.
class FieldParser {
 public:
  explicit FieldParser(std::string_view text) : text_(text) {}

  std::optional<std::vector<FieldSpec>> Parse(std::size_t& errorAt) {
    auto fields = List(0);
    // A list may end before the text does, as at the stray brace in "id}"; that is an error at
    // position 2.
    if (fields && pos_ == text_.size()) return fields;
    errorAt = pos_;
    return std::nullopt;
  }

 private:
  std::optional<std::vector<FieldSpec>> List(int depth) {
    std::vector<FieldSpec> fields;
    do {
      if (!fields.empty()) ++pos_;  // the comma
      FieldSpec field;
      while (pos_ < text_.size() && IsNameChar(text_[pos_])) field.name.push_back(text_[pos_++]);
      // Refuses an empty text, a trailing comma and empty braces alike: "id," fails at position 3.
      if (field.name.empty()) return std::nullopt;
      if (pos_ < text_.size() && text_[pos_] == '{') {
        if (depth + 1 >= kMaxFieldDepth) return std::nullopt;
        ++pos_;
        auto children = List(depth + 1);
        // The inner list leaves the cursor on the character after its last field, which has to be
        // the closing brace.
        if (!children || pos_ >= text_.size() || text_[pos_] != '}') return std::nullopt;
        ++pos_;
        field.children = std::move(*children);
      }
      fields.push_back(std::move(field));
    } while (pos_ < text_.size() && text_[pos_] == ',');
    return fields;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// The first of repeated keys wins. The pointer leads into `query` and holds as long as that is not
// changed.
const std::string* GraphPath::Param(std::string_view name) const {
  for (const auto& [key, value] : query)
    if (key == name) return &value;
  return nullptr;
}

std::optional<GraphPath> ParseGraphPath(std::string_view path) {
  GraphPath out;
  std::string_view rest = path;
  std::string_view queryText;
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    queryText = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Skips the blank before a leading slash and between doubled ones, so "//me/" gives just "me".
    if (segment.empty()) continue;
    auto decoded = Decode(segment, false);
    if (!decoded) return std::nullopt;
    // A version is dropped while no segment has been kept: "/v2.0/me" gives "me", but "/me/v2.0"
    // keeps both.
    if (out.segments.empty() && IsVersion(*decoded)) continue;
    out.segments.push_back(std::move(*decoded));
  }
  while (!queryText.empty()) {
    auto amp = queryText.find('&');
    std::string_view pair = queryText.substr(0, amp);
    queryText = amp == std::string_view::npos ? std::string_view() : queryText.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    // Split at the first "=", so "a=b=c" has the value "b=c"; without any "=" the whole pair is
    // the key and the value is empty.
    auto key = Decode(pair.substr(0, eq), true);
    auto value = Decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (!key || !value) return std::nullopt;
    out.query.emplace_back(std::move(*key), std::move(*value));
  }
  return out;
}

std::optional<std::vector<FieldSpec>> ParseFields(std::string_view text, std::size_t& errorAt) {
  return FieldParser(text).Parse(errorAt);
}

}  // namespace nectar::fb
