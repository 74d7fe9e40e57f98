#pragma once
// Facebook ids as the social layer takes them from outside (dialog results, Graph answers,
// game-server replies): the shape an id must have before it names a preference, and the
// encoding that keeps an id one segment of a Graph path.
#include <string>
#include <string_view>

namespace nectar {

// 1 to 64 characters of A-Z, a-z, 0-9, '_' and '-'.
bool IsIdShaped(std::string_view id);

// Whether `name` is one of the game's own preference keys (the fixed names, and the per-level
// and per-player keys such as "Score3", "Level3", "101_level_count"). An invite mark is named by
// the friend's id alone, so an id that is such a name must never become one.
bool NamesGameSetting(std::string_view name);

// An id that may name an invite mark: id-shaped and not one of the game's settings.
bool IsInviteMarkId(std::string_view id);

// `id` percent-encoded as one path segment: every byte but A-Z a-z 0-9 '-' '_' becomes %XX, so
// an id can neither add a segment ("/"), be a dot segment (".."), nor start a query ("?") or a
// fragment ("#").
std::string PathSegment(std::string_view id);

}  // namespace nectar
