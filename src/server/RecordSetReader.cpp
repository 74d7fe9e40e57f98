#include "server/RecordSetReader.h"

#include "platform/engine/SpareText.h"
#include "server/UsualRecordReading.h"

#include <boost/json/basic_parser_impl.hpp>

#include <functional>
#include <optional>
#include <utility>

namespace nectar {

namespace json = boost::json;

namespace {

RecordSet Failed(RecordSet::Failure failure, std::size_t entry = 0) {
  RecordSet set;
  set.failure = failure;
  set.entry = entry;
  return set;
}

// "score_data" that holds a text: the object that text holds, as Boost.JSON reads it.
std::optional<json::object> ObjectInText(std::string_view text) {
  boost::system::error_code ec;
  json::value parsed = json::parse(text, ec);
  if (ec || !parsed.is_object()) return std::nullopt;
  return std::move(parsed.get_object());
}

// A copy in the default storage, whatever storage `value` lives in.
json::value Copy(const json::value& value) { return json::value(value, json::storage_ptr()); }

void AddScores(ScoreTable& table, const json::object& scores) {
  for (const auto& member : scores) table.Add(member.key(), Copy(member.value()));
}

// ---- the reference: a Boost.JSON tree of the whole reply -----------------------------------------

void AddMember(LeaderboardEntry& entry, std::string_view key, const json::value& value) {
  if (key == "score_data") {
    if (value.is_object()) return AddScores(entry.StartScores(), value.get_object());
    if (value.is_string())
      if (auto inner = ObjectInText(value.get_string())) return AddScores(entry.StartScores(), *inner);
  }
  entry.SetValue(key, Copy(value));
}

RecordSet FromBoost(const json::value& parsed) {
  const json::array* records = parsed.if_array();
  if (!records) return Failed(RecordSet::Failure::NotArray);
  RecordSet set;
  set.cache.entries.reserve(records->size());
  for (std::size_t i = 0; i < records->size(); ++i) {
    const json::object* record = (*records)[i].if_object();
    if (!record) return Failed(RecordSet::Failure::BadScores, i);
    auto& entry = set.cache.entries.emplace_back();
    for (const auto& member : *record) AddMember(entry, member.key(), member.value());
    if (!entry.hasScores()) return Failed(RecordSet::Failure::BadScores, i);
  }
  return set;
}

// ---- Boost.JSON's parser with a handler -----------------------------------------------------------
//
// One pass over the reply with Boost.JSON's own parser: the cache is built from its events, with
// no tree of the whole reply. Members that are kept as JSON, and scores that are no whole number,
// are built as values by a value_stack, as Boost.JSON's own parser builds them.

class RecordSetHandler {
 public:
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  std::string_view current;                // the reply being parsed
  std::shared_ptr<ScoreBlock> scoreBlock;  // where the score tables' cells go, when set
  RecordSet set;
  bool notArray = false;
  std::optional<std::size_t> firstBad;

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_array_begin(boost::system::error_code&) { return BeginContainer(false); }
  bool on_array_end(std::size_t n, boost::system::error_code&) { return EndContainer(n, false); }
  bool on_object_begin(boost::system::error_code&) { return BeginContainer(true); }
  bool on_object_end(std::size_t n, boost::system::error_code&) { return EndContainer(n, true); }
  bool on_string_part(json::string_view part, std::size_t, boost::system::error_code&) {
    if (!inString_) BeginScalar();
    inString_ = true;
    if (Top() == Level::Capture) values_.push_chars(part);
    return true;
  }
  bool on_string(json::string_view last, std::size_t, boost::system::error_code&) {
    if (!inString_) BeginScalar();
    inString_ = false;
    if (Top() == Level::Capture) values_.push_string(last);
    EndScalar();
    return true;
  }
  bool on_key_part(json::string_view part, std::size_t, boost::system::error_code&) {
    if (Top() == Level::Capture)
      values_.push_chars(part);
    else
      key_.append(part.data(), part.size());
    return true;
  }
  bool on_key(json::string_view last, std::size_t, boost::system::error_code&) {
    switch (Top()) {
      case Level::Capture:
        values_.push_key(last);
        break;
      case Level::Scores:
        // A level's name that lies in the reply is used where it lies, not copied.
        if (key_.empty() && InReply(last)) {
          scoreName_ = last;
          break;
        }
        [[fallthrough]];
      case Level::Record: {
        std::string& key = Top() == Level::Record ? memberKey_ : scoreKey_;
        if (key_.empty()) {
          key.assign(last.data(), last.size());
        } else {
          key_.append(last.data(), last.size());
          key.swap(key_);
          key_.clear();
        }
        if (Top() == Level::Scores) scoreName_ = scoreKey_;
        break;
      }
      default:
        key_.clear();
    }
    return true;
  }
  bool on_number_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_int64(std::int64_t v, json::string_view, boost::system::error_code&) {
    if (Top() == Level::Scores && v >= INT32_MIN && v <= INT32_MAX) {
      scores_->Add(scoreName_, static_cast<std::int32_t>(v));
      return true;
    }
    return Scalar([&] { values_.push_int64(v); });
  }
  bool on_uint64(std::uint64_t v, json::string_view, boost::system::error_code&) {
    return Scalar([&] { values_.push_uint64(v); });
  }
  bool on_double(double v, json::string_view, boost::system::error_code&) {
    return Scalar([&] { values_.push_double(v); });
  }
  bool on_bool(bool v, boost::system::error_code&) {
    return Scalar([&] { values_.push_bool(v); });
  }
  bool on_null(boost::system::error_code&) {
    return Scalar([&] { values_.push_null(); });
  }
  bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(json::string_view, boost::system::error_code&) { return true; }

 private:
  // What the innermost open container (or value being captured) is.
  enum class Level { Top, Records, Record, Scores, Capture, Ignore };

  Level Top() const { return levels_.empty() ? Level::Top : levels_.back(); }
  LeaderboardEntry& entry() { return set.cache.entries.back(); }
  void MarkBad(std::size_t index) {
    if (!firstBad) firstBad = index;
  }

  // A value begins where Top() says.
  void BeginValue(bool container, bool object) {
    switch (Top()) {
      case Level::Top:
        if (container && !object) {
          levels_.push_back(Level::Records);
          return;
        }
        notArray = true;
        break;
      case Level::Records: {
        const std::size_t index = elements_++;
        if (object) {
          set.cache.entries.emplace_back();
          levels_.push_back(Level::Record);
          return;
        }
        MarkBad(index);
        break;
      }
      case Level::Record:
        if (object && memberKey_ == "score_data") {
          scores_ = &entry().StartScores(ScoreTable::Allocator(scoreBlock));
          scores_->Reserve(lastScores_);  // friends have played alike
          levels_.push_back(Level::Scores);
          return;
        }
        StartCapture(container);
        return;
      case Level::Scores:
        StartCapture(container);
        return;
      case Level::Capture:
        if (container) levels_.push_back(Level::Capture);
        return;
      case Level::Ignore:
        break;
    }
    if (container) levels_.push_back(Level::Ignore);
  }

  // A captured container ends at its own end; a captured scalar as soon as it is pushed.
  void StartCapture(bool container) {
    values_.reset();
    levels_.push_back(Level::Capture);
    captureRoot_ = levels_.size();
    scalarCapture_ = !container;
  }

  // The captured value is whole: it becomes the member or score it was the value of.
  void FinishCapture() {
    json::value value = values_.release();
    if (Top() == Level::Scores) {
      entry().scores.Add(scoreName_, std::move(value));
      return;
    }
    if (memberKey_ == "score_data" && value.is_string())
      if (auto inner = ObjectInText(value.get_string())) {
        AddScores(entry().StartScores(), *inner);
        return;
      }
    entry().SetValue(memberKey_, std::move(value));
  }

  bool BeginContainer(bool object) {
    BeginValue(true, object);
    return true;
  }

  bool EndContainer(std::size_t n, bool object) {
    const Level level = Top();
    levels_.pop_back();
    if (level == Level::Capture) {
      object ? values_.push_object(n) : values_.push_array(n);
      if (levels_.size() < captureRoot_) FinishCapture();
    } else if (level == Level::Scores) {
      lastScores_ = entry().scores.size();
    } else if (level == Level::Record) {
      if (!entry().hasScores()) MarkBad(elements_ - 1);
    }
    return true;
  }

  void BeginScalar() { BeginValue(false, false); }
  // A scalar that began a capture of its own ends it.
  void EndScalar() {
    if (scalarCapture_ && Top() == Level::Capture && levels_.size() == captureRoot_) {
      scalarCapture_ = false;
      levels_.pop_back();
      FinishCapture();
    }
  }
  template <typename Push>
  bool Scalar(Push push) {
    BeginScalar();
    if (Top() == Level::Capture) push();
    EndScalar();
    return true;
  }

  std::vector<Level> levels_;
  json::value_stack values_;
  std::size_t captureRoot_ = 0;  // levels_.size() just after the capture began
  std::size_t elements_ = 0;     // elements of the array of records so far
  bool scalarCapture_ = false;
  bool inString_ = false;
  bool InReply(std::string_view text) const {
    const std::less_equal<const char*> atOrBefore;
    return atOrBefore(current.data(), text.data()) &&
           atOrBefore(text.data() + text.size(), current.data() + current.size());
  }

  std::string key_;  // a key Boost.JSON hands over in parts (one with escapes)
  std::string memberKey_, scoreKey_;
  std::string_view scoreName_;    // the current score's name: in the reply, or scoreKey_
  std::size_t lastScores_ = 0;    // the size of the last score table read
  ScoreTable* scores_ = nullptr;  // the table being read, while Top() is Scores
};

// Why a reply is not JSON, in Boost.JSON's words, the same however the reply arrived. Its parser
// words a bad \u escape differently when it has the whole text and when the text comes in parts
// (a lone trailing surrogate is an "illegal leading surrogate" or an "illegal trailing surrogate",
// a leading one followed by another an "illegal trailing surrogate" or "expected hex digit"), so
// every fault of a \u escape reads as one.
std::string NotJsonReason(const boost::system::error_code& ec) {
  if (ec == json::error::illegal_leading_surrogate || ec == json::error::illegal_trailing_surrogate ||
      ec == json::error::expected_hex_digit)
    return "illegal \\u escape";
  return ec.message();
}

}  // namespace

RecordSet ReadRecordSetWithBoost(std::string_view reply) {
  boost::system::error_code ec;
  json::monotonic_resource arena;
  json::value parsed = json::parse(reply, ec, &arena);
  if (ec) {
    RecordSet set = Failed(RecordSet::Failure::NotJson);
    set.reason = NotJsonReason(ec);
    return set;
  }
  return FromBoost(parsed);
}

RecordSet ReadRecordSetExactly(std::string_view reply, const std::shared_ptr<ScoreBlock>& block) {
  json::basic_parser<RecordSetHandler> parser{json::parse_options{}};
  auto& handler = parser.handler();
  handler.current = reply;
  handler.scoreBlock = block;
  boost::system::error_code ec;
  // Written as a part and then ended, so a text after the document is the same fault as when the
  // reply comes in parts.
  const std::size_t used = parser.write_some(true, reply.data(), reply.size(), ec);
  if (!ec && used < reply.size()) ec = json::error::extra_data;
  if (!ec) parser.write_some(false, "", 0, ec);
  if (ec) {
    RecordSet failed = Failed(RecordSet::Failure::NotJson);
    failed.reason = NotJsonReason(ec);
    return failed;
  }
  if (handler.notArray) return Failed(RecordSet::Failure::NotArray);
  if (handler.firstBad) return Failed(RecordSet::Failure::BadScores, *handler.firstBad);
  return std::move(handler.set);
}

namespace {

// The whole reply, `length` bytes followed by kOnDemandPadding zero bytes.
RecordSet ReadWhole(const char* reply, std::size_t length, const std::shared_ptr<ScoreBlock>& block) {
  if (auto usual = ReadUsualRecordSet(reply, length, length + kOnDemandPadding, block)) return std::move(*usual);
  return ReadRecordSetExactly(std::string_view(reply, length), block);
}

// The block for the score tables of a reply of `bytes`, made resident.
std::shared_ptr<ScoreBlock> ResidentBlock(std::size_t bytes) {
  auto block = ScoreBlock::ForReply(bytes);
  if (block) block->MakeResident();
  return block;
}

}  // namespace

RecordSetStream::RecordSetStream(std::string_view prefix) : buffer_(prefix), prefix_(prefix.size()) {}
RecordSetStream::~RecordSetStream() { engine::GiveSpareText(buffer_); }
RecordSetStream::RecordSetStream(RecordSetStream&&) noexcept = default;
RecordSetStream& RecordSetStream::operator=(RecordSetStream&&) noexcept = default;

void RecordSetStream::Expect(std::size_t bytes) {
  expected_ = bytes;
  if (buffer_.size() == prefix_) {
    // Resident memory when a spare buffer is large enough: the parts are written into it.
    std::string buffer = engine::TakeSpareText(prefix_ + bytes + kOnDemandPadding);
    buffer_ = std::move(buffer.append(buffer_));
  }
  // While the parts arrive, so that the reading writes its tables into resident memory.
  if (!scoreBlock_) scoreBlock_ = ResidentBlock(bytes);
}

void RecordSetStream::Read(std::string_view part) { buffer_.append(part); }

void RecordSetStream::ReadAhead() {
  if (!usual_) usual_ = std::make_unique<UsualRecordStream>(scoreBlock_, expected_);
  usual_->ReadAhead(buffer_.data() + prefix_, buffer_.size() - prefix_);
}

RecordSet RecordSetStream::Finish() {
  const std::size_t length = buffer_.size() - prefix_;
  // The padding goes again however the reading ends; within the capacity, nothing moves.
  struct CutPadding {
    std::string& buffer;
    std::size_t size;
    ~CutPadding() { buffer.resize(size); }
  } cut{buffer_, buffer_.size()};
  buffer_.append(kOnDemandPadding, '\0');
  char* reply = buffer_.data() + prefix_;
  // A large reply that was not read ahead is read as the rest of one that was: in two halves at once.
  if (!usual_ && length >= kSplitRest && length <= kLargestUsualReply)
    usual_ = std::make_unique<UsualRecordStream>(scoreBlock_, expected_);
  if (usual_)
    if (auto set = std::exchange(usual_, nullptr)->Finish(reply, length)) return std::move(*set);
  return ReadWhole(reply, length, scoreBlock_);
}

std::string RecordSetStream::Take() && { return std::move(buffer_); }

RecordSet ReadRecordSet(std::string_view reply) {
  if (reply.size() > kLargestUsualReply) return ReadRecordSetExactly(reply);  // no copy to pad
  std::string padded;
  padded.reserve(reply.size() + kOnDemandPadding);
  padded.append(reply).append(kOnDemandPadding, '\0');
  return ReadWhole(padded.data(), reply.size(), ResidentBlock(reply.size()));
}

}  // namespace nectar
