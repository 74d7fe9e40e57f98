#pragma once
// Reading the members of the game server's records, which may hold an object or a text that
// holds one, and numbers or texts of decimal digits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

namespace nectar {

// A member value as text: a string as it is, anything else as its compact JSON.
std::string TextOf(const boost::json::value& value);

// Turns a member that holds a text of a JSON object into that object, in place; an object stays
// as it is. False (and the value unchanged) for anything else.
bool MakeObject(boost::json::value& value);

// A value's text as a decimal signed 32-bit integer ("120", 120, "-3"); nullopt otherwise.
std::optional<std::int32_t> DecimalOf(const boost::json::value& value);

// Appends `text` as a JSON string, escaped as boost::json::serialize escapes it.
void AppendJsonString(std::string& out, std::string_view text);

// The member `name` of `object`; null when absent.
const boost::json::value* Member(const boost::json::object& object, std::string_view name);

}  // namespace nectar
