#pragma once
// The key under which a verifier remembers a token it checked: the token's SHA-256, so the token
// itself is never kept.
#include <string>
#include <string_view>

namespace nectar::gameserver {

std::string TokenDigest(std::string_view token);

}  // namespace nectar::gameserver
