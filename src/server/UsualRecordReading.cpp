#include "server/UsualRecordReading.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <string_view>

namespace nectar {

namespace json = boost::json;
namespace od = simdjson::ondemand;

static_assert(kOnDemandPadding >= simdjson::SIMDJSON_PADDING);

namespace {

// How deep a member's own value may nest: Boost.JSON's limit for the whole reply, less the array
// of records and the record around it.
constexpr int kMemberDepth = json::parse_options{}.max_depth - 2;

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text of a string whose opening quote is just before `start`, when it holds no escape and no
// control character: then the bytes are what the string reads as (simdjson has checked that the
// whole reply is UTF-8). A scan never passes the buffer's zero padding.
std::optional<std::string_view> PlainText(const char* start) {
  for (const char* at = start;; ++at) {
    const auto c = static_cast<unsigned char>(*at);
    if (c == '"') return std::string_view(start, static_cast<std::size_t>(at - start));
    if (c == '\\' || c < 0x20) return std::nullopt;
  }
}

std::optional<std::string_view> KeyOf(od::field& field) { return PlainText(field.key().raw()); }

// The JSON text of `value`, whatever it holds (a scalar's may end in spaces).
std::optional<std::string_view> RawText(od::value& value) {
  od::json_type type;
  if (value.type().get(type)) return std::nullopt;
  std::string_view text;
  if (type == od::json_type::object) {
    od::object object;
    if (value.get_object().get(object) || object.raw_json().get(text)) return std::nullopt;
  } else if (type == od::json_type::array) {
    od::array array;
    if (value.get_array().get(array) || array.raw_json().get(text)) return std::nullopt;
  } else {
    text = value.raw_json_token();
  }
  return text;
}

// Whether `value` holds a number that is no whole number, at any depth. Boost.JSON reads a long
// fraction's last digit differently near the end of its input than further from it, so its parse of
// a member's own text may differ from its parse of the whole reply there.
bool HoldsFraction(const json::value& value) {
  if (value.is_double()) return true;
  if (const auto* array = value.if_array())
    for (const auto& element : *array)
      if (HoldsFraction(element)) return true;
  if (const auto* object = value.if_object())
    for (const auto& member : *object)
      if (HoldsFraction(member.value())) return true;
  return false;
}

// `value` as Boost.JSON reads it in the whole reply.
std::optional<json::value> BoostValue(od::value& value) {
  const auto text = RawText(value);
  if (!text) return std::nullopt;
  json::parse_options options;
  options.max_depth = kMemberDepth;
  boost::system::error_code ec;
  json::value parsed = json::parse(*text, ec, json::storage_ptr(), options);
  if (ec || HoldsFraction(parsed)) return std::nullopt;
  return parsed;
}

unsigned DigitOf(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; }

// A score's name, whose opening quote is just before `start`, when it holds no escape and no
// control character (as PlainText), with its value as a level read on the way: `level` is the
// name's number when it is a level written in decimal (no sign, no leading zero, nine digits at
// most), else 0. One scan does both, the cost of every cell of a score table.
std::optional<std::string_view> ScoreName(const char* start, std::size_t& level) {
  const char* at = start;
  level = 0;
  for (unsigned digit; (digit = DigitOf(*at)) <= 9; ++at) level = level * 10 + digit;
  if (at == start || at - start > 9 || *start == '0') level = 0;
  for (;; ++at) {
    const auto c = static_cast<unsigned char>(*at);
    if (c == '"') return std::string_view(start, static_cast<std::size_t>(at - start));
    if (c == '\\' || c < 0x20) return std::nullopt;
    level = 0;
  }
}

class UsualReading {
 public:
  explicit UsualReading(std::shared_ptr<ScoreBlock> block) : block_(std::move(block)) {}

  bool Records(od::array records, LeaderboardCache& cache) {
    for (auto element : records) {
      od::object record;
      if (element.get_object().get(record)) return false;
      if (!Record(record, cache.entries.emplace_back())) return false;
    }
    return true;
  }

  bool Record(od::object record, LeaderboardEntry& entry) {
    for (auto member : record) {
      od::field field;
      if (std::move(member).get(field)) return false;
      const auto key = KeyOf(field);
      if (!key || !Member(*key, field.value(), entry)) return false;
    }
    return entry.hasScores();
  }

 private:
  bool Member(std::string_view key, od::value& value, LeaderboardEntry& entry) {
    if (key == "score_data") {
      od::object scores;  // a text that holds the scores is left to the exact reading
      return !value.get_object().get(scores) && Scores(scores, entry);
    }
    od::json_type type;
    if (value.type().get(type)) return false;
    if (type == od::json_type::string) {
      od::raw_json_string raw;
      if (value.get_raw_json_string().get(raw)) return false;
      const auto text = PlainText(raw.raw());
      if (!text) return false;
      entry.SetText(key, *text);
      return true;
    }
    auto parsed = BoostValue(value);
    if (!parsed) return false;
    entry.SetValue(key, std::move(*parsed));
    return true;
  }

  bool Scores(od::object scores, LeaderboardEntry& entry) {
    ScoreTable& table = entry.StartScores(ScoreTable::Allocator(block_));
    table.Reserve(lastScores_);  // friends have played alike
    for (auto member : scores) {
      od::field field;
      if (std::move(member).get(field)) return false;
      std::size_t level = 0;
      const auto name = ScoreName(field.key().raw(), level);
      std::int64_t score = 0;
      if (!name || field.value().get_int64().get(score) || score < INT32_MIN || score > INT32_MAX) return false;
      table.AddReadName(*name, level, static_cast<std::int32_t>(score));
    }
    lastScores_ = table.size();
    return true;
  }

  std::shared_ptr<ScoreBlock> block_;
  std::size_t lastScores_ = 0;
};

// Two parsers kept between readings, with their memory: a reading, and the second half of the rest
// of a large one read at once (UsualRecordStream::Finish). A reading that finds none uses a parser
// of its own; of three, the smallest goes.
class KeptParser {
 public:
  std::unique_ptr<od::parser> Take() {
    std::lock_guard lock(mutex_);
    for (auto& parser : parsers_)
      if (parser) return std::move(parser);
    return std::make_unique<od::parser>();
  }
  void Give(std::unique_ptr<od::parser> parser) {
    std::lock_guard lock(mutex_);
    auto& smallest =
        parsers_[0] && (!parsers_[1] || parsers_[1]->capacity() < parsers_[0]->capacity()) ? parsers_[1] : parsers_[0];
    if (!smallest || smallest->capacity() < parser->capacity()) smallest = std::move(parser);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<od::parser> parsers_[2];
};

KeptParser& KeptParsers() {
  static KeptParser kept;
  return kept;
}

// A reply that does not start with its array (after spaces) is left to Boost.JSON: simdjson takes
// a byte-order mark, Boost.JSON does not.
bool StartsWithArray(const char* reply, std::size_t length) {
  std::size_t at = 0;
  while (at < length && IsJsonSpace(reply[at])) ++at;
  return at < length && reply[at] == '[';
}

std::optional<RecordSet> Read(od::parser& parser, const char* reply, std::size_t length, std::size_t capacity,
                              const std::shared_ptr<ScoreBlock>& block) {
  od::document document;
  if (parser.iterate(reply, length, capacity).get(document)) return std::nullopt;
  od::array records;
  if (document.get_array().get(records)) return std::nullopt;
  RecordSet set;
  if (!UsualReading(block).Records(records, set.cache)) return std::nullopt;
  // Nothing may follow the array: past its last token the reading is out of bounds.
  if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
  return set;
}

}  // namespace

std::optional<RecordSet> ReadUsualRecordSet(const char* reply, std::size_t length, std::size_t capacity,
                                            const std::shared_ptr<ScoreBlock>& block) {
  if (length > kLargestUsualReply || !StartsWithArray(reply, length)) return std::nullopt;
  std::unique_ptr<od::parser> parser = KeptParsers().Take();
  auto set = Read(*parser, reply, length, capacity, block);
  KeptParsers().Give(std::move(parser));
  return set;
}

namespace {

// A byte of the reply read as another while it lives, put back however the reading ends.
class StandIn {
 public:
  StandIn(char& byte, char stand) : byte_(byte), was_(std::exchange(byte, stand)) {}
  ~StandIn() { byte_ = was_; }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

 private:
  char& byte_;
  char was_;
};

}  // namespace

namespace {

// The comma of the last "},{" whose brace lies in reply[from, to), the two bytes after `to` readable.
std::optional<std::size_t> LastBoundary(const char* reply, std::size_t from, std::size_t to) {
  for (std::size_t end = to; end > from;) {
    const auto* brace = static_cast<const char*>(memrchr(reply + from, '}', end - from));
    if (!brace) break;
    const auto at = static_cast<std::size_t>(brace - reply);
    if (reply[at + 1] == ',' && reply[at + 2] == '{') return at + 1;
    end = at;
  }
  return std::nullopt;
}

// The same for the first such boundary.
std::optional<std::size_t> FirstBoundary(const char* reply, std::size_t from, std::size_t to) {
  for (std::size_t at = from; at < to;) {
    const auto* brace = static_cast<const char*>(std::memchr(reply + at, '}', to - at));
    if (!brace) break;
    at = static_cast<std::size_t>(brace - reply);
    if (reply[at + 1] == ',' && reply[at + 2] == '{') return at + 1;
    ++at;
  }
  return std::nullopt;
}

}  // namespace

struct UsualRecordStream::Reading {
  Reading(std::shared_ptr<ScoreBlock> block, std::size_t expected) : scoreBlock(block), records(std::move(block)) {
    // Else the index grows with the largest array read so far, into fresh memory each time. Should
    // this fail, the reading sizes the index itself.
    if (expected <= kLargestUsualReply && parser->capacity() < expected) {
      [[maybe_unused]] const auto sized = parser->allocate(expected);
    }
  }
  ~Reading() { KeptParsers().Give(std::move(parser)); }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

  // An array of at least one record, `capacity` bytes readable from its start, read as the
  // reading of the whole reply reads its array; the records are added to the set's.
  bool Records(const char* array, std::size_t length, std::size_t capacity) {
    od::document document;
    od::array elements;
    if (parser->iterate(array, length, capacity).get(document) || document.get_array().get(elements)) return false;
    const std::size_t before = set.cache.size();
    if (!records.Records(elements, set.cache) || set.cache.size() == before) return false;
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
  }

  // The records of reply[begin, end] read as an array: `begin` holds its '[' or a comma, `end` a
  // comma read as ']'; both are put back.
  bool RecordsBetween(char* reply, std::size_t begin, std::size_t end, std::size_t readable) {
    const StandIn first(reply[begin], '[');
    const StandIn last(reply[end], ']');
    return Records(reply + begin, end + 1 - begin, readable - begin);
  }

  // The records of reply[begin, length), to the reply's end: `begin` holds its '[' or a comma read
  // as '['. A rest of kSplitRest bytes or more is read in two at once, so that what is left after
  // the last part costs half its time: the first half here, up to a boundary, while another thread
  // reads from a later boundary on; then here the records between the two boundaries (each comma
  // is read as ']' by one reading and as '[' by the next, so two readings at once need two). The
  // boundaries lie kOnDemandPadding bytes apart at least, so the two readings touch no byte alike.
  bool Rest(char* reply, std::size_t begin, std::size_t length) {
    const std::size_t readable = length + kOnDemandPadding;
    std::optional<std::size_t> end, next;
    if (length - begin >= kSplitRest) {
      end = LastBoundary(reply, begin + 1, begin + (length - begin) / 2);
      if (end) next = FirstBoundary(reply, *end + kOnDemandPadding + 1, length - 2);
    }
    const auto alone = [&] {
      const StandIn start(reply[begin], '[');
      return Records(reply + begin, length - begin, readable - begin);
    };
    if (!next) return alone();
    Reading later(scoreBlock, 0);
    bool laterRead = false;
    std::thread helper;
    try {
      helper = std::thread([&] {
        try {
          const StandIn start(reply[*next], '[');
          laterRead = later.Records(reply + *next, length - *next, readable - *next);
        } catch (...) {
          laterRead = false;  // the reading of the whole reply decides
        }
      });
    } catch (const std::system_error&) {
      return alone();  // no thread to spare
    }
    bool read = false;
    try {
      read = RecordsBetween(reply, begin, *end, readable);
    } catch (...) {
      helper.join();
      throw;
    }
    helper.join();
    if (!read || !laterRead || !RecordsBetween(reply, *end, *next, readable)) return false;
    auto& entries = set.cache.entries;
    entries.insert(entries.end(), std::make_move_iterator(later.set.cache.entries.begin()),
                   std::make_move_iterator(later.set.cache.entries.end()));
    return true;
  }

  std::shared_ptr<ScoreBlock> scoreBlock;  // for a second reading of the rest
  std::unique_ptr<od::parser> parser = KeptParsers().Take();
  UsualReading records;
  RecordSet set;
};

UsualRecordStream::UsualRecordStream(std::shared_ptr<ScoreBlock> block, std::size_t expected)
    : reading_(std::make_unique<Reading>(std::move(block), expected)) {}

UsualRecordStream::~UsualRecordStream() = default;

void UsualRecordStream::Stop() { reading_.reset(); }

void UsualRecordStream::ReadAhead(char* reply, std::size_t received) {
  if (!reading_) return;
  if (received > kLargestUsualReply) return Stop();
  if (!started_) {
    std::size_t at = 0;
    while (at < received && IsJsonSpace(reply[at])) ++at;
    if (at == received) return;
    if (reply[at] != '[') return Stop();
    next_ = at;
    started_ = true;
  }
  // A boundary whose comma, read as ']', has the padding's bytes after it; the bytes searched
  // before are not searched again.
  if (received < kOnDemandPadding + 2) return;
  const std::size_t limit = received - kOnDemandPadding - 2;
  const std::size_t from = std::max(next_ + 1, searched_);
  if (limit <= from) return;
  const auto boundary = LastBoundary(reply, from, limit);
  searched_ = limit;
  if (!boundary) return;
  if (!reading_->RecordsBetween(reply, next_, *boundary, received)) return Stop();
  next_ = *boundary;
}

std::optional<RecordSet> UsualRecordStream::Finish(char* reply, std::size_t length) {
  if (!reading_ || length > kLargestUsualReply) return std::nullopt;
  if (!started_) {
    // Nothing was read ahead: the whole array is the rest.
    std::size_t at = 0;
    while (at < length && IsJsonSpace(reply[at])) ++at;
    if (at == length || reply[at] != '[') return std::nullopt;
    next_ = at;
    started_ = true;
  }
  // The rest, from the array's start or the comma after the last record read to the reply's end.
  if (!reading_->Rest(reply, next_, length)) return std::nullopt;
  RecordSet set = std::move(reading_->set);
  Stop();
  return set;
}

}  // namespace nectar
