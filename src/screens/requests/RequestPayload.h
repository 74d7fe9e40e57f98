#pragma once
// Reading and writing the payload of an app request: a JSON object with one member, "life" or
// "gems", whose value is a whole number ({"life":0}).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

namespace nectar {

// The value of `key` as a whole number: a JSON number without a fraction, or a text of decimal
// digits (an optional '-' first), within the signed 32-bit range. None for anything else.
std::optional<std::int32_t> WholeNumber(const boost::json::object& payload, std::string_view key);

// `count` raised by `by`, held at the ends of the 32-bit range instead of overflowing.
std::int32_t Raised(std::int32_t count, std::int32_t by);

// The payload text for `itemName` ("Life" or "Gems") and a count: {"life":1}.
std::string CountPayload(std::string_view itemName, std::int32_t count);

// `itemName` in lower case: the payload's member name.
std::string MemberName(std::string_view itemName);

}  // namespace nectar
