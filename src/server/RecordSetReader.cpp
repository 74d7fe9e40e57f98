#include "server/RecordSetReader.h"

#include <simdjson.h>

#include <optional>

namespace nectar {

namespace json = boost::json;
namespace dom = simdjson::dom;

namespace {

// Boost.JSON refuses nesting deeper than 32 by default; simdjson allows more. Deep values are
// left to Boost.JSON a little before that.
constexpr std::size_t kBoostDepth = 30;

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

// ---- Boost.JSON ---------------------------------------------------------------------------------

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

// ---- simdjson -----------------------------------------------------------------------------------

// simdjson's value as Boost.JSON would hold it; nothing when Boost.JSON might read it otherwise.
std::optional<json::value> ToBoost(dom::element element, std::size_t depth) {
  switch (element.type()) {
    case dom::element_type::INT64:
      return json::value(std::int64_t(element.get_int64()));
    case dom::element_type::UINT64:
      return json::value(std::uint64_t(element.get_uint64()));
    case dom::element_type::DOUBLE:
      return std::nullopt;  // the two parsers may round a fraction differently
    case dom::element_type::STRING:
      return json::value(json::string_view(std::string_view(element.get_string())));
    case dom::element_type::BOOL:
      return json::value(bool(element.get_bool()));
    case dom::element_type::NULL_VALUE:
      return json::value(nullptr);
    case dom::element_type::ARRAY: {
      if (depth >= kBoostDepth) return std::nullopt;
      json::array out;
      for (dom::element item : dom::array(element)) {
        auto value = ToBoost(item, depth + 1);
        if (!value) return std::nullopt;
        out.push_back(std::move(*value));
      }
      return json::value(std::move(out));
    }
    case dom::element_type::OBJECT: {
      if (depth >= kBoostDepth) return std::nullopt;
      json::object out;
      for (dom::key_value_pair field : dom::object(element)) {
        auto value = ToBoost(field.value, depth + 1);
        if (!value) return std::nullopt;
        out[field.key] = std::move(*value);  // a repeated key keeps its first place, the last value
      }
      return json::value(std::move(out));
    }
  }
  return std::nullopt;
}

bool AddScores(ScoreTable& table, dom::object scores) {
  for (dom::key_value_pair field : scores) {
    std::int64_t number = 0;
    if (field.value.is_int64() && (number = field.value.get_int64()) >= INT32_MIN && number <= INT32_MAX) {
      table.Add(field.key, static_cast<std::int32_t>(number));
      continue;
    }
    auto value = ToBoost(field.value, 4);
    if (!value) return false;
    table.Add(field.key, std::move(*value));
  }
  return true;
}

bool AddMember(LeaderboardEntry& entry, std::string_view key, dom::element value) {
  if (key == "score_data") {
    if (value.is_object()) return AddScores(entry.StartScores(), dom::object(value));
    if (value.is_string())
      if (auto inner = ObjectInText(std::string_view(value.get_string()))) {
        AddScores(entry.StartScores(), *inner);
        return true;
      }
  }
  if (value.is_string()) {
    entry.SetText(key, std::string_view(value.get_string()));
    return true;
  }
  auto converted = ToBoost(value, 3);
  if (!converted) return false;
  entry.SetValue(key, std::move(*converted));
  return true;
}

// Nothing when Boost.JSON must decide.
std::optional<RecordSet> FromSimdjson(std::string_view reply) {
  if (reply.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // a byte-order mark: the parsers differ
  thread_local dom::parser parser;                             // keeps its buffers between replies
  simdjson::padded_string padded(reply);
  dom::element root;
  if (parser.parse(padded).get(root) != simdjson::SUCCESS) return std::nullopt;
  if (!root.is_array()) return Failed(RecordSet::Failure::NotArray);
  dom::array records(root);
  RecordSet set;
  set.cache.entries.reserve(records.size());
  std::size_t i = 0;
  for (dom::element record : records) {
    if (!record.is_object()) return Failed(RecordSet::Failure::BadScores, i);
    auto& entry = set.cache.entries.emplace_back();
    for (dom::key_value_pair field : dom::object(record))
      if (!AddMember(entry, field.key, field.value)) return std::nullopt;
    if (!entry.hasScores()) return Failed(RecordSet::Failure::BadScores, i);
    ++i;
  }
  return set;
}

}  // namespace

RecordSet ReadRecordSetWithBoost(std::string_view reply) {
  boost::system::error_code ec;
  json::monotonic_resource arena;
  json::value parsed = json::parse(reply, ec, &arena);
  if (ec) {
    RecordSet set = Failed(RecordSet::Failure::NotJson);
    set.reason = ec.message();
    return set;
  }
  return FromBoost(parsed);
}

RecordSet ReadRecordSet(std::string_view reply) {
  if (auto set = FromSimdjson(reply)) return std::move(*set);
  return ReadRecordSetWithBoost(reply);
}

}  // namespace nectar
