#pragma once
// Reading a reply that holds an array of player records — the full fetch's and the leaderboard's —
// straight into the leaderboard cache's compact form in one pass, without a tree of the whole
// reply: Boost.JSON's own parser (the one every other read uses) with a handler that builds the
// cache from its events. Failures are Boost.JSON's, worded as its parse would word them. Safe to
// call on any thread.
#include <cstddef>
#include <memory>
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

// The same reading of a reply that arrives in parts: Read each part in order, then Finish once for
// what ReadRecordSet gives of the parts joined. Nothing keeps a part after its Read returns.
class RecordSetStream {
 public:
  RecordSetStream();
  ~RecordSetStream();
  RecordSetStream(const RecordSetStream&) = delete;
  RecordSetStream& operator=(const RecordSetStream&) = delete;

  // The reply's announced length, before its first part: the score tables' memory is prepared
  // from it. Optional.
  void Expect(std::size_t bytes);
  void Read(std::string_view part);
  RecordSet Finish();
  // While reading: the entries so far, of which the first closedEntries() are whole (their record
  // has ended and will not change).
  const LeaderboardCache& cache() const;
  std::size_t closedEntries() const;

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};
// The same through a Boost.JSON tree of the whole reply: the reference the one-pass reading must
// agree with, and the measure of what it saves.
RecordSet ReadRecordSetWithBoost(std::string_view reply);

}  // namespace nectar
