/*
 * Checks single ids and splits id lists in one pass, where the list's first character settles
 * whether its items must be quoted and each item must pass the single-id check.
 */
#include "gameserver/endpoints/Ids.h"

#include <algorithm>

#include "gameserver/endpoints/RequestError.h"

namespace nectar::gameserver {
namespace {

bool IsIdChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

}  // namespace

bool IsValidId(std::string_view id) {
  return !id.empty() && id.size() <= kMaxIdLength && std::all_of(id.begin(), id.end(), IsIdChar);
}

std::vector<std::string> ParseIdList(std::string_view text, std::string_view member, IdListForm form) {
  const std::string name(member);
  if (text.empty()) BadRequest(name + " is empty");
  const bool quoted = text.front() == '\'';
  if (quoted && form == IdListForm::PlainOnly) BadRequest(name + " must not be quoted");

  std::vector<std::string> ids;
  std::size_t pos = 0;
  while (true) {
    std::string_view item;
    if (quoted) {
      if (pos >= text.size() || text[pos] != '\'') BadRequest(name + " mixes quoted and plain ids");
      const auto close = text.find('\'', pos + 1);
      if (close == std::string_view::npos) BadRequest(name + " has an unclosed quote");
      // For '111','222' the first quote is at 0 and close is 4, so the item is 111 and pos moves
      // to the comma at 5.
      item = text.substr(pos + 1, close - pos - 1);
      pos = close + 1;
    } else {
      // After the last comma find gives npos, which min turns into the text's end.
      const auto comma = std::min(text.find(',', pos), text.size());
      item = text.substr(pos, comma - pos);
      pos = comma;
    }
    if (!IsValidId(item)) BadRequest(name + " holds an invalid id");
    // Repeats are dropped before the limit is tested, so a repeated id passes even when
    // kMaxIdsPerList ids are held.
    if (std::find(ids.begin(), ids.end(), item) == ids.end()) {
      if (ids.size() == kMaxIdsPerList) BadRequest(name + " holds too many ids");
      ids.emplace_back(item);
    }
    if (pos == text.size()) return ids;
    if (text[pos] != ',') BadRequest(name + " is not a comma-separated id list");
    ++pos;
    if (pos == text.size()) BadRequest(name + " ends with a comma");
  }
}

}  // namespace nectar::gameserver
