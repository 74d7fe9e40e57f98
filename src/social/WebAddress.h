#pragma once
// Web addresses from outside (app links, Graph answers) read with liburiparser: the parts the
// social layer looks at, and the decoding of URL-encoded query strings.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nectar {

struct WebAddress {
  std::string scheme;  // lower-case, e.g. "https"
  std::string host;    // as written, without the brackets of an IPv6 address
  std::string query;   // without the leading "?"; empty when there is none
};

// An absolute address (RFC 3986, with a scheme). None, with the reason in `error`, for anything
// else: a relative reference, a syntax error, an empty text.
std::optional<WebAddress> ParseWebAddress(std::string_view text, std::string* error = nullptr);

struct QueryParameter {
  std::string name;
  std::optional<std::string> value;  // none for a name without "=" ("?flag")
};

// The name=value pairs of a URL-encoded query, in order, percent escapes decoded and '+' read as
// a blank. None when the query cannot be decoded.
std::optional<std::vector<QueryParameter>> DecodeQuery(std::string_view query);

// Every value of the parameter `name` (exact comparison), in order, joined by commas; values that
// are absent or empty are left out. Empty when the parameter has no value.
std::string JoinedValues(const std::vector<QueryParameter>& parameters, std::string_view name);

}  // namespace nectar
