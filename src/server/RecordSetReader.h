#pragma once
// Reading a reply that holds an array of player records — the full fetch's and the leaderboard's —
// straight into the leaderboard cache's compact form, without a general JSON tree. simdjson reads
// the reply; Boost.JSON, the parser every other read uses, decides whatever simdjson leaves open
// (a reply it refuses, fractions, deep nesting), so a reply reads exactly as Boost.JSON reads it.
// Safe to call on any thread.
#include <cstddef>
#include <string>
#include <string_view>

#include "server/LeaderboardCache.h"

namespace nectar {

struct RecordSet {
  enum class Failure {
    None,
    NotJson,    // `reason` says why
    NotArray,   // the reply is JSON, but no array
    BadScores,  // the element `entry` is no object, or its "score_data" holds no object
  };
  Failure failure = Failure::None;
  std::string reason;
  std::size_t entry = 0;
  LeaderboardCache cache;  // every element, when there is no failure
};

RecordSet ReadRecordSet(std::string_view reply);
// The same with Boost.JSON alone: the reference the fast reading must agree with.
RecordSet ReadRecordSetWithBoost(std::string_view reply);

}  // namespace nectar
