#pragma once
// Keeps access tokens out of logs and shown texts.
#include <string>
#include <string_view>

namespace nectar {

// `text` with every occurrence of `token` and every "access_token" JSON member's value replaced
// by "[redacted]".
std::string RedactToken(std::string_view text, std::string_view token);

}  // namespace nectar
