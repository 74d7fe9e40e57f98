#pragma once
// A strict single-pass reader of the per-level texts ({"1":"120","2":0}), the hottest input of
// the server: no JSON tree is built. It accepts JSON whitespace but no escapes, so every text it
// accepts is valid JSON of exactly that shape.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "gameserver/rules/Progress.h"

namespace nectar::gameserver {

// The decimal name of the next level ("1", "2", ...), counted up as a walk over a level text
// goes: a name is compared with it instead of being read as a number.
class LevelName {
 public:
  LevelName() {
    std::fill(std::begin(digits_), std::end(digits_), '0');
    digits_[sizeof digits_ - 1] = '1';
  }
  std::string_view text() const { return {digits_ + first_, sizeof digits_ - first_}; }
  void Next() {
    std::size_t i = sizeof digits_ - 1;
    while (digits_[i] == '9') digits_[i--] = '0';
    ++digits_[i];
    first_ = std::min(first_, i);
  }

 private:
  char digits_[12];
  std::size_t first_ = sizeof digits_ - 1;
};

// The values of levels 1 to n; nullopt with `why` set (" is not a JSON object", ...) otherwise.
std::optional<LevelValues> ScanLevels(std::string_view text, std::string* why);

// A level text read where a JSON string holds it, without decoding the string first: `json`
// starts after the string's opening quote, each quote of the text written \" and its blanks
// spaces (the form clients send). The values and the length up to the string's closing quote;
// nullopt for anything else (ScanLevels of the decoded text tells why, or reads it).
struct LevelsInString {
  LevelValues values;
  std::size_t length = 0;
};
std::optional<LevelsInString> ScanLevelsInString(std::string_view json);

}  // namespace nectar::gameserver
