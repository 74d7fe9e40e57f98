#pragma once
// Reading a reply that holds an array of player records — the full fetch's and the leaderboard's —
// straight into the leaderboard cache's compact form, without a tree of the whole reply. The usual
// reply is read with simdjson On-Demand; any other with Boost.JSON's own parser (the one every other
// read uses) and a handler that builds the cache from its events. Both give the same records, and
// failures are Boost.JSON's, worded as its parse would word them. Safe to call on any thread.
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
// what ReadRecordSet gives of the parts joined. The parts are gathered into one buffer. ReadAhead,
// between parts, reads the usual reply's records that are whole so far with simdjson On-Demand
// (UsualRecordReading.h); Finish reads the rest, or the whole reply when it is not plainly of the
// usual shape: by On-Demand or, when that gives up, Boost.JSON's parser, which decides every
// failure. Nothing keeps a part after its Read returns.
//
// The buffer may start with a `prefix` that is not read (a log line's label): then Take hands on
// the prefix and the reply as one text, without a copy, the reading's padding cut off.
class RecordSetStream {
 public:
  explicit RecordSetStream(std::string_view prefix = {});
  ~RecordSetStream();
  RecordSetStream(RecordSetStream&&) noexcept;
  RecordSetStream& operator=(RecordSetStream&&) noexcept;
  // The reply's announced length, before its first part: the buffer and the score tables' memory
  // are prepared from it. Optional.
  void Expect(std::size_t bytes);
  void Read(std::string_view part);
  // Optional, between parts: reads what it can of the parts so far.
  void ReadAhead();
  RecordSet Finish();
  // The prefix and every part read, whether or not Finish ran; the stream is spent.
  std::string Take() &&;

 private:
  std::string buffer_;  // the prefix, then the reply
  std::size_t prefix_;
  std::size_t expected_ = 0;  // the announced length
  std::shared_ptr<ScoreBlock> scoreBlock_;
  std::unique_ptr<class UsualRecordStream> usual_;  // from the first reading ahead on
};

// The reading with Boost.JSON's parser alone, in one pass with a handler (the score tables' cells
// from `block` when it is set): the reading that decides every reply the fast one gives up on.
RecordSet ReadRecordSetExactly(std::string_view reply, const std::shared_ptr<ScoreBlock>& block = nullptr);
// The same through a Boost.JSON tree of the whole reply: the reference the one-pass reading must
// agree with, and the measure of what it saves.
RecordSet ReadRecordSetWithBoost(std::string_view reply);

}  // namespace nectar
