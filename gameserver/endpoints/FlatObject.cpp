#include "gameserver/endpoints/FlatObject.h"

#include <boost/json/basic_parser_impl.hpp>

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
  bool on_int64(std::int64_t, string_view, error_code& ec) { return Value(ec); }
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

}  // namespace

std::optional<std::vector<FlatMember>> ReadFlatObject(std::string_view json) {
  boost::json::basic_parser<MemberCollector> parser(boost::json::parse_options{});
  error_code ec;
  const auto used = parser.write_some(false, json.data(), json.size(), ec);
  if (ec || used != json.size() || !parser.done()) return std::nullopt;
  return std::move(parser.handler().members);
}

const FlatMember* FindMember(const std::vector<FlatMember>& members, std::string_view name) {
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

}  // namespace nectar::gameserver
