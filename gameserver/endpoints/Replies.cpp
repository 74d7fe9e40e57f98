/*
 * Builds JSON reply text by appending straight to a string, with no JSON tree in between. An
 * object is put together from two kinds of member: text that goes through AppendJsonString, and
 * finished JSON that is spliced in as it stands. Member order and commas are written by hand, so a
 * new member needs its own comma. The list replies put a comma before each element but the first,
 * and an empty list gives [].
 */
#include "gameserver/endpoints/Replies.h"

#include <charconv>

#include "gameserver/endpoints/JsonPlainBytes.h"
#include "gameserver/endpoints/Utf8.h"

namespace nectar::gameserver {
namespace {

// `name` goes out unescaped, so it must hold nothing JSON would escape; the callers here pass
// literals.
void Member(std::string& out, std::string_view name, std::string_view text) {
  out += '"';
  out += name;
  out += "\":";
  AppendJsonString(out, text);
}

// `json` must already be one complete JSON value: it is neither checked nor escaped, and an empty
// one would leave the member without a value.
void RawMember(std::string& out, std::string_view name, std::string_view json) {
  out += '"';
  out += name;
  out += "\":";
  out += json;
}

// The list becomes an object keyed by position: 101 and 102 give {"0":"101","1":"102"}, and an
// empty list gives {}.
std::string FriendsIdJson(const std::vector<std::string>& friendIds) {
  std::string out = "{";
  char index[16];
  for (std::size_t i = 0; i < friendIds.size(); ++i) {
    if (i) out += ',';
    out += '"';
    // to_chars writes no terminator, so the returned end pointer decides how much of `index` is
    // appended.
    out.append(index, std::to_chars(index, index + sizeof index, i).ptr);
    out += "\":";
    AppendJsonString(out, friendIds[i]);
  }
  out += '}';
  return out;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    // A run of bytes written as they are is appended at once.
    std::size_t plain = i;
    while (plain < text.size() && kPlainJsonBytes[static_cast<unsigned char>(text[plain])]) ++plain;
    out.append(text.data() + i, plain - i);
    // Past this line text[i] exists and is a byte the table does not mark as plain.
    if ((i = plain) == text.size()) break;
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      const auto length = Utf8SequenceLength(text.substr(i));
      if (length == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
    ++i;
  }
  out += '"';
}

std::string FullRecordElement(const PlayerRow& own, const std::vector<std::string>& friendIds) {
  std::string element = "{";
  Member(element, "fb_id", own.fbId);
  element += ',';
  Member(element, "name", own.name);
  element += ',';
  RawMember(element, "score_data", own.scores);
  element += ',';
  RawMember(element, "level_stars", own.stars);
  element += ',';
  RawMember(element, "boosts", own.counters);
  element += ',';
  RawMember(element, "friends_id", FriendsIdJson(friendIds));
  element += '}';
  return element;
}

void AppendScoreElement(std::string& out, std::string_view fbId, std::string_view name, std::string_view scores) {
  out += '{';
  Member(out, "fb_id", fbId);
  out += ',';
  Member(out, "name", name);
  out += ',';
  RawMember(out, "score_data", scores);
  out += '}';
}

std::string PlayerDataJson(const PlayerRow& row) {
  std::string out;
  AppendScoreElement(out, row.fbId, row.name, row.scores);
  return out;
}

std::string PlayerScoreJson(const PlayerRow& row) {
  std::string out = "{";
  Member(out, "fb_id", row.fbId);
  out += ',';
  RawMember(out, "score_data", row.scores);
  out += '}';
  return out;
}

std::string PlayerGameDataJson(const PlayerRow& row) {
  std::string out = "{";
  Member(out, "fb_id", row.fbId);
  out += ',';
  RawMember(out, "level_stars", row.stars);
  out += ',';
  RawMember(out, "boosts", row.counters);
  out += '}';
  return out;
}

std::string PlayerFriendsJson(const PlayerRow& row, const std::vector<std::string>& friendIds) {
  std::string out = "{";
  Member(out, "fb_id", row.fbId);
  out += ',';
  RawMember(out, "friends_id", FriendsIdJson(friendIds));
  out += '}';
  return out;
}

std::string AppRequestsJson(const std::vector<const AppRequestRow*>& rows, const std::vector<std::string>& toIds) {
  std::string out = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += ',';
    out += '{';
    Member(out, "req_id", rows[i]->reqId);
    out += ',';
    Member(out, "fb_id", rows[i]->asker);
    out += ',';
    // `toIds` runs parallel to `rows` and must be at least as long, since the index is not
    // checked.
    Member(out, "to_id", toIds[i]);
    out += ',';
    RawMember(out, "req_data", rows[i]->payload);
    out += ",\"flag\":";
    // A single character is written, so the flag must lie in 0 to 9.
    out += static_cast<char>('0' + rows[i]->flag);
    out += '}';
  }
  out += ']';
  return out;
}

std::string RequestIdsJson(const std::vector<const AppRequestRow*>& rows) {
  std::string out = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += ',';
    out += '{';
    Member(out, "req_id", rows[i]->reqId);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace nectar::gameserver
