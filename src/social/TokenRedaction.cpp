/*
 * Masks the given token literally, then access_token values by pattern.
 */
#include "social/TokenRedaction.h"

#include <regex>

namespace nectar {

std::string RedactToken(std::string_view text, std::string_view token) {
  std::string out(text);
  // An empty token would match everywhere; resuming 10 characters on skips the inserted
  // "[redacted]".
  if (!token.empty())
    for (auto at = out.find(token); at != std::string::npos; at = out.find(token, at + 10))
      out.replace(at, token.size(), "[redacted]");
  static const std::regex member(R"re(("access_token"\s*:\s*")(?:[^"\\]|\\.)*")re");
  return std::regex_replace(out, member, "$1[redacted]\"");
}

}  // namespace nectar
