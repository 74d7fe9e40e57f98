#pragma once
// Small JSON reading helpers shared by the body parsers.
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

namespace nectar::gameserver {

// A whole number from 0 to 2^31-1 given as a JSON number or as a text of decimal digits.
std::optional<std::int32_t> WholeNumber(const boost::json::value& value);
// `text` parsed as a JSON object, its memory from `storage`; nullopt when it is not one.
std::optional<boost::json::object> ParseObject(std::string_view text, boost::json::storage_ptr storage = {});

}  // namespace nectar::gameserver
