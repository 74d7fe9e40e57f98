/*
 * Wraps uriparser's C calls so that callers get owned strings and optionals instead of pointers
 * into the input and lists to free. ParseWebAddress splits an address and leaves its query
 * encoded; DecodeQuery turns that query into parameters, from which JoinedValues picks one name.
 */
#include "social/WebAddress.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>

namespace nectar {

namespace {

std::string TextOf(const UriTextRangeA& range) {
  if (!range.first || !range.afterLast || range.afterLast < range.first) return {};
  return std::string(range.first, static_cast<std::size_t>(range.afterLast - range.first));
}

// Frees what uriparser allocated for a parsed address, however the reading ends.
struct ParsedUri {
  UriUriA uri{};
  ~ParsedUri() { uriFreeUriMembersA(&uri); }
};

// The head stays null until a query has been dissected, and freeing a null list does nothing.
struct QueryList {
  UriQueryListA* head = nullptr;
  ~QueryList() { uriFreeQueryListA(head); }
};

}  // namespace

std::optional<WebAddress> ParseWebAddress(std::string_view text, std::string* error) {
  auto fail = [&](std::string reason) -> std::optional<WebAddress> {
    if (error) *error = std::move(reason);
    return std::nullopt;
  };
  if (text.empty()) return fail("the address is empty");
  ParsedUri parsed;
  const char* errorPos = nullptr;
  const char* first = text.data();
  const char* afterLast = first + text.size();
  if (uriParseSingleUriExA(&parsed.uri, first, afterLast, &errorPos) != URI_SUCCESS) {
    // Reported positions count from 1: an error pointer two characters into the text reads
    // "character 3". A pointer that is null or outside the text counts as the start.
    const auto at = errorPos && errorPos >= first && errorPos <= afterLast ? errorPos - first : 0;
    return fail("syntax error at character " + std::to_string(at + 1));
  }
  WebAddress address;
  address.scheme = TextOf(parsed.uri.scheme);
  if (address.scheme.empty()) return fail("not an absolute address (no scheme)");
  std::transform(address.scheme.begin(), address.scheme.end(), address.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  address.host = TextOf(parsed.uri.hostText);
  address.query = TextOf(parsed.uri.query);
  return address;
}

std::optional<std::vector<QueryParameter>> DecodeQuery(std::string_view query) {
  std::vector<QueryParameter> parameters;
  if (query.empty()) return parameters;
  QueryList list;
  int count = 0;
  const char* first = query.data();
  // URI_TRUE turns '+' into a blank; URI_BR_DONT_TOUCH leaves decoded line breaks as they are.
  if (uriDissectQueryMallocExA(&list.head, &count, first, first + query.size(), URI_TRUE, URI_BR_DONT_TOUCH) !=
      URI_SUCCESS)
    return std::nullopt;
  parameters.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (const UriQueryListA* item = list.head; item; item = item->next) {
    QueryParameter parameter;
    parameter.name = item->key ? item->key : "";
    if (item->value) parameter.value = item->value;
    parameters.push_back(std::move(parameter));
  }
  return parameters;
}

// For a=1, a=, b=2, a=3 the name "a" gives "1,3". Commas inside a value are not escaped, so the
// result cannot always be split back.
std::string JoinedValues(const std::vector<QueryParameter>& parameters, std::string_view name) {
  std::string joined;
  for (const auto& parameter : parameters) {
    if (parameter.name != name || !parameter.value || parameter.value->empty()) continue;
    if (!joined.empty()) joined += ',';
    joined += *parameter.value;
  }
  return joined;
}

}  // namespace nectar
