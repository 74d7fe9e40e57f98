#pragma once
// The payload of an app request: {"life":N} or {"gems":N}, N a whole number.
#include <cstdint>
#include <string>
#include <string_view>

namespace nectar::gameserver {

struct Payload {
  std::string kind;  // "life" or "gems"
  std::int32_t count = 0;
  bool operator==(const Payload&) const = default;
};

// Throws RequestError (400) naming `member` for anything but an object with exactly one member,
// "life" or "gems", holding a whole number from 0 to 2^31-1 (number or text of digits).
Payload ParsePayload(std::string_view text, std::string_view member);
// The canonical text, {"life":1}.
std::string PayloadJson(const Payload& payload);
// Whether `text` is PayloadJson(payload), without building it.
bool IsPayloadJson(std::string_view text, const Payload& payload);

}  // namespace nectar::gameserver
