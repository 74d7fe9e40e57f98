#pragma once
// Facebook user and request ids as the server accepts them, and the id lists of the app-request
// reads: '111','222' (quoted) or 111,222 (plain), parsed strictly.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nectar::gameserver {

inline constexpr std::size_t kMaxIdLength = 64;
inline constexpr std::size_t kMaxIdsPerList = 200;

// 1 to kMaxIdLength characters, each an ASCII letter, digit, '_' or '-'.
bool IsValidId(std::string_view id);

enum class IdListForm { QuotedOrPlain, PlainOnly };

// The ids of a list, in order and without repeats. Throws RequestError (400) for an empty list,
// a blank, a bad id, mixed quoting, more than kMaxIdsPerList ids or anything else.
std::vector<std::string> ParseIdList(std::string_view text, std::string_view member,
                                     IdListForm form = IdListForm::QuotedOrPlain);

}  // namespace nectar::gameserver
