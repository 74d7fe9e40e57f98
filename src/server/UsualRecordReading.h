#pragma once
// The fast reading of a record-set reply with simdjson On-Demand. It reads only the shape the game
// server writes — an array of records whose keys and texts hold no escape, whose "score_data" is an
// object of whole numbers that fit 32 bits — and every other member with Boost.JSON's own parse of
// its text, so what it gives is exactly what the Boost.JSON reading gives. On anything else (a
// fault, an escape, a score of another kind, a number that is no whole number, a text after the
// array, ...) it gives up and the Boost.JSON reading decides, with its own failures and wording.
// Safe to call on any thread.
#include <cstddef>
#include <memory>
#include <optional>

#include "server/RecordSetReader.h"

namespace nectar {

// The bytes a reply's buffer must hold, readable, after the reply's end.
inline constexpr std::size_t kOnDemandPadding = 64;

// The largest reply read this way, with a parser kept between readings. The parser's index of a
// reply takes about 1.5 bytes a byte of reply, and written into fresh memory it costs more in page
// faults than the parse itself: a larger reply is left to the Boost.JSON reading, which needs none.
inline constexpr std::size_t kLargestUsualReply = 16u << 20;

// The records of `reply` (its `length` bytes, in a buffer of `capacity` >= length +
// kOnDemandPadding whose padding is zero), with their score tables' cells from `block` when it is
// set; nullopt when the reply is not plainly of the usual shape, or larger than kLargestUsualReply.
std::optional<RecordSet> ReadUsualRecordSet(const char* reply, std::size_t length, std::size_t capacity,
                                            const std::shared_ptr<ScoreBlock>& block);

// The rest of a reply left when its last part is in that Finish reads in two halves at once.
inline constexpr std::size_t kSplitRest = 1u << 20;

// The same reading of a reply while it arrives, in the time the reading thread would spend idle.
// ReadAhead reads the records received so far up to the last boundary between two records ("},{")
// that has kOnDemandPadding bytes after it in, as one array: the comma there is read as the array's
// end, and the one the next reading starts at as its start (both put back after the reading). A
// boundary that is none (a "},{" in a record) makes that array unreadable, so what is read is exactly
// the whole reply's records. Finish reads the records after the last one read the same way (all of
// them when nothing was read ahead), a rest of kSplitRest bytes or more in two halves on two threads
// at once, so what is left when the last part is in is at most half the reading of the whole. On
// anything unusual the stream stops, and Finish leaves the reply to the reading of the whole.
class UsualRecordStream {
 public:
  // `expected`: the reply's announced length (0: none), which sizes the parser's index once, as the
  // reading of the whole reply would.
  UsualRecordStream(std::shared_ptr<ScoreBlock> block, std::size_t expected);
  ~UsualRecordStream();
  UsualRecordStream(const UsualRecordStream&) = delete;
  UsualRecordStream& operator=(const UsualRecordStream&) = delete;

  // Reads what it can of reply[0, received), the bytes received so far. The reply may lie
  // elsewhere from one call to the next (its buffer grows); nothing points into it. Its bytes are
  // as they were when it returns.
  void ReadAhead(char* reply, std::size_t received);
  // The records of the whole reply, its `length` bytes followed by kOnDemandPadding zero bytes;
  // nullopt when the stream stopped, read nothing ahead, or the rest is not the usual shape, for
  // the reading of the whole to decide. Its bytes are as they were when it returns. Once.
  std::optional<RecordSet> Finish(char* reply, std::size_t length);

 private:
  struct Reading;
  void Stop();

  std::unique_ptr<Reading> reading_;  // none once stopped
  std::size_t next_ = 0;              // the array's '[' or the comma before the records still to read
  std::size_t searched_ = 0;          // the bytes before it were searched for a boundary
  bool started_ = false;              // next_ is set
};

}  // namespace nectar
