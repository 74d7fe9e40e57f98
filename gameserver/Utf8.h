#pragma once
// UTF-8 validation of request bodies (RFC 3629: no overlong forms, no surrogates, at most U+10FFFF).
#include <string_view>

namespace nectar::server {

bool IsValidUtf8(std::string_view text);

}  // namespace nectar::server
