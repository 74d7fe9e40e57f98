#pragma once
// Base64 with the URL-safe alphabet and no padding (RFC 4648, section 5).
#include <optional>
#include <string>
#include <string_view>

namespace nectar::fb {

std::string Base64UrlEncode(std::string_view bytes);
// Strict: only the URL-safe alphabet, no padding, unused trailing bits zero; nullopt otherwise.
std::optional<std::string> Base64UrlDecode(std::string_view text);

}  // namespace nectar::fb
