#pragma once
// Reading a Graph API path as the simulated Facebook receives it: node and edge segments, the
// decoded query, and the field-expansion syntax of "fields" (first_name,friends{apprequests{id}}).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nectar::fb {

struct GraphPath {
  std::vector<std::string> segments;                       // "me", "picture"; no empty ones
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order

  // The first value of a query parameter; null when it is absent.
  const std::string* Param(std::string_view name) const;
};

// A leading "/" and a version segment ("v2.8") are optional. Nullopt when a percent escape is
// malformed.
std::optional<GraphPath> ParseGraphPath(std::string_view path);

struct FieldSpec {
  std::string name;
  std::vector<FieldSpec> children;  // the expansion in braces; empty when none was given
};

// Nullopt for a syntax error, with the offending character's position in `errorAt`.
std::optional<std::vector<FieldSpec>> ParseFields(std::string_view text, std::size_t& errorAt);

}  // namespace nectar::fb
