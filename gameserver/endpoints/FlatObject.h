#pragma once
// JSON read in one pass, without building a tree. A flat object: the bodies whose members are
// texts (the player record, an app request) need only each member's name, its decoded text or its
// integer. Members of other kinds are checked as JSON and skipped. A body of texts and integers
// with the short escapes only (the form clients send) is read by a loop of its own; any other body
// by Boost.JSON's event parser. An array of texts in that form (the bulk update's) is read by the
// same loop.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gameserver/rules/Progress.h"

namespace nectar::gameserver {

struct FlatMember {
  std::string name;
  std::optional<std::string> text;      // nullopt: the value is not a text
  std::optional<std::int64_t> integer;  // set when the value is a JSON integer within 64 bits
  // Set when the member's text was read as a level text where the body holds it; `text` is then
  // that text as the body writes it (its quotes escaped), not decoded.
  std::optional<LevelValues> levels;
};

// The members of `json` in order; nullopt when `json` is not exactly one JSON object (blanks
// around it allowed) in valid UTF-8. A member named in `levelMembers` whose text is a level text
// as clients send it (ScanLevelsInString) is read straight into `levels`, its string not decoded.
std::optional<std::vector<FlatMember>> ReadFlatObject(std::string_view json,
                                                      std::span<const std::string_view> levelMembers = {});

// The decoded texts of `json` when it is a JSON array of texts only (blanks around it allowed),
// each in valid UTF-8 with the short escapes only; nullopt for any other text, valid JSON or not
// (a caller that takes other forms reads those with a full parser).
std::optional<std::vector<std::string>> ReadCommonTextArray(std::string_view json);

// The last member named `name` (JSON leaves repeated names to the reader; the last one wins);
// nullptr when there is none.
const FlatMember* FindMember(const std::vector<FlatMember>& members, std::string_view name);

}  // namespace nectar::gameserver
