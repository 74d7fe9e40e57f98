#pragma once
// How the Facebook layer reads a Graph answer's error.
#include <memory>
#include <optional>
#include <string>

#include "platform/facebook/FacebookSdk.h"

namespace nectar {

// A Graph answer's error, treating a missing result as one.
inline std::optional<std::string> GraphError(const std::shared_ptr<const fb::GraphResult>& result) {
  if (!result) return std::string("no result");
  return result->error;
}

// An error text that says something went wrong (a present but empty one does not).
inline bool Failed(const std::optional<std::string>& error) { return error && !error->empty(); }

}  // namespace nectar
