#pragma once
// A JSON object read in one pass, without building a tree: the bodies whose members are texts
// (the player record) need only each member's name and decoded text. Members of other kinds are
// checked as JSON and skipped. A body of texts with the short escapes only (the form clients send)
// is read by a loop of its own; any other body by Boost.JSON's event parser.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gameserver/rules/Progress.h"

namespace nectar::gameserver {

struct FlatMember {
  std::string name;
  std::optional<std::string> text;  // nullopt: the value is not a text
  // Set when the member's text was read as a level text where the body holds it; `text` is then
  // that text as the body writes it (its quotes escaped), not decoded.
  std::optional<LevelValues> levels;
};

// The members of `json` in order; nullopt when `json` is not exactly one JSON object (blanks
// around it allowed) in valid UTF-8. A member named in `levelMembers` whose text is a level text
// as clients send it (ScanLevelsInString) is read straight into `levels`, its string not decoded.
std::optional<std::vector<FlatMember>> ReadFlatObject(std::string_view json,
                                                      std::span<const std::string_view> levelMembers = {});

// The last member named `name` (JSON leaves repeated names to the reader; the last one wins);
// nullptr when there is none.
const FlatMember* FindMember(const std::vector<FlatMember>& members, std::string_view name);

}  // namespace nectar::gameserver
