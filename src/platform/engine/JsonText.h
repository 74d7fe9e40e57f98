#pragma once
// JSON values as text the way the platform writes them into log lines and stored texts:
// indented with two blanks, "key": value, one member or element per line.
#include <string>

#include <boost/json/value.hpp>

namespace nectar::engine {

std::string IndentedJson(const boost::json::value& value);

}  // namespace nectar::engine
