/*
 * Reads request bodies into the typed values the endpoints work on and refuses bad ones with
 * BadRequest. Player records, single app requests and the common bulk form go through the flat
 * reader, which builds no tree; the other bodies, and the FRIEND text inside a player record, are
 * parsed into JSON objects. App-request records from either route end in Record, so the same rules
 * hold for them. In a bulk body a bad element becomes a text with its reason, while a bad array
 * fails the whole call.
 */
#include "gameserver/endpoints/Bodies.h"

#include <algorithm>
#include <charconv>

#include <boost/json.hpp>
#include <boost/json/monotonic_resource.hpp>

#include "gameserver/endpoints/FlatObject.h"
#include "gameserver/endpoints/Ids.h"
#include "gameserver/endpoints/JsonValues.h"
#include "gameserver/endpoints/RequestError.h"

namespace nectar::gameserver {
namespace {

// Bodies are parsed into a per-request arena: one allocation instead of one per member.
struct Arena {
  // Must stay above `resource`, which is built on it. A body that needs more than these 8192 bytes
  // makes the resource take further blocks from the heap.
  unsigned char buffer[8192];
  boost::json::monotonic_resource resource{buffer, sizeof buffer};
};

// The object lives in the arena, so the caller owns the arena and declares it first.
boost::json::object BodyObject(std::string_view body, Arena& arena) {
  auto object = ParseObject(body, &arena.resource);
  if (!object) BadRequest("the body is not a JSON object");
  return std::move(*object);
}

const FlatMember& TextMember(const std::vector<FlatMember>& members, std::string_view member) {
  const auto* found = FindMember(members, member);
  if (!found) BadRequest(std::string(member) + " is missing");
  if (!found->text) BadRequest(std::string(member) + " must be a text");
  return *found;
}

std::string_view Text(const std::vector<FlatMember>& members, std::string_view member) {
  return *TextMember(members, member).text;
}

// The level texts, read where the body holds them when they are in the form clients send.
constexpr std::string_view kLevelMembers[] = {"SCORE_DATA", "LEVELSTARS"};

// The values are moved out of the member: each is read once.
LevelValues Levels(FlatMember& member) {
  // The reader may have turned the text into numbers already; otherwise the text is parsed now.
  // The member must have a text, which LevelMember has made sure of.
  return member.levels ? std::move(*member.levels) : ParseLevelText(*member.text, member.name);
}

FlatMember& LevelMember(std::vector<FlatMember>& members, std::string_view member) {
  const auto& found = TextMember(members, member);
  // TextMember returns a const reference; its distance from the start of the vector gives the same
  // member as a mutable one, without a second search.
  return members[static_cast<std::size_t>(&found - members.data())];
}

std::string_view Text(const boost::json::object& object, std::string_view member) {
  const auto* value = object.if_contains(member);
  if (!value) BadRequest(std::string(member) + " is missing");
  if (!value->is_string()) BadRequest(std::string(member) + " must be a text");
  return value->get_string();
}

// No NUL or other control characters in the texts a player names itself with.
void CheckPlainText(std::string_view text, std::string_view member) {
  // The cast matters where char is signed: byte 0xC3, the start of an "é", would be -61 there and
  // count as a control character.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    BadRequest(std::string(member) + " holds control characters");
  // The limit counts bytes, so 128 two-byte letters already reach it.
  if (text.size() > 256) BadRequest(std::string(member) + " is too long");
}

std::string Id(std::string_view text, std::string_view member) {
  if (!IsValidId(text)) BadRequest(std::string(member) + " is not a valid id");
  return std::string(text);
}

std::vector<std::string> FriendIds(std::string_view text) {
  auto object = ParseObject(text);
  if (!object) BadRequest("FRIEND is not a JSON object");
  if (object->size() > kMaxFriends) BadRequest("FRIEND has too many friends");
  std::vector<std::string> ids;
  std::size_t index = 0;
  char expected[16];
  for (const auto& member : *object) {
    // The third member must be named "2"; "02" or "3" is refused. The number advances for skipped
    // and repeated friends too.
    const auto end = std::to_chars(expected, expected + sizeof expected, index++).ptr;
    if (member.key() != std::string_view(expected, static_cast<std::size_t>(end - expected)))
      BadRequest("FRIEND must number its members 0 to n-1 in order");
    if (!member.value().is_string()) BadRequest("FRIEND values must be texts");
    const std::string_view id = member.value().get_string();
    if (id.empty()) continue;  // a friend the Graph answer gave no id
    if (!IsValidId(id)) BadRequest("FRIEND holds an invalid id");
    // The first mention of an id keeps its place. The search is linear for each friend, which the
    // kMaxFriends check above keeps bounded.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.emplace_back(id);
  }
  return ids;
}

// An empty text counts as not sent and passes whatever `allowed` holds. With just the kScores bit
// set, a filled BOOSTS is refused.
void CheckPart(std::string_view text, unsigned allowed, unsigned part, std::string_view member) {
  if (!text.empty() && !(allowed & part)) BadRequest(std::string(member) + " is not taken by this endpoint");
}

AppRequestRecord Record(const std::vector<FlatMember>& members) {
  AppRequestRecord record;
  const auto fbId = Text(members, "FBID");
  // FBID must be there but may be empty; the record then keeps its default.
  if (!fbId.empty()) record.fbId = Id(fbId, "FBID");
  record.reqId = Id(Text(members, "REQID"), "REQID");
  // Kept as raw text: a create reads it as a list, an update as one id, and each checks it in its
  // own way.
  record.toId = std::string(Text(members, "TOID"));
  if (record.toId.empty()) BadRequest("TOID is empty");
  record.payload = ParsePayload(Text(members, "REQDATA"), "REQDATA");
  const auto* flag = FindMember(members, "FLAG");
  if (!flag) BadRequest("FLAG is missing");
  // Checked as the wide integer, so the cast to int cannot cut it. A text such as "1" has no
  // integer and is refused.
  if (!flag->integer || *flag->integer < 0 || *flag->integer > 2) BadRequest("FLAG must be 0, 1 or 2");
  record.flag = static_cast<int>(*flag->integer);
  return record;
}

// A record given as a JSON text: the single update's body, or an element of the bulk update.
AppRequestRecord RecordOfText(std::string_view text, std::string_view notAnObject) {
  const auto members = ReadFlatObject(text);
  if (!members) BadRequest(std::string(notAnObject));
  return Record(*members);
}

// The members of an element written as an object, as ReadFlatObject would give them.
std::vector<FlatMember> MembersOf(const boost::json::object& object) {
  std::vector<FlatMember> members;
  for (const auto& [key, value] : object) {
    auto& member = members.emplace_back();
    member.name = std::string(key);
    // A value of another kind leaves both fields unset, so Text reports a wrong type instead of a
    // missing member.
    if (value.is_string()) member.text = std::string(value.get_string());
    if (value.is_int64()) member.integer = value.get_int64();
  }
  return members;
}

using BulkElement = std::variant<AppRequestRecord, std::string>;

// One element of a bulk update: its record, or why it is none.
template <typename ReadRecord>
BulkElement Element(ReadRecord read) {
  try {
    return read();
  } catch (const RequestError& error) {
    return std::string(error.what());
  }
}

constexpr std::string_view kNotARecord = "the element is not a record";

// Any form of the bulk body that is not an array of texts in the common form: read as a tree.
std::vector<BulkElement> BulkElementsOfTree(std::string_view body) {
  Arena arena;
  boost::system::error_code ec;
  const auto value = boost::json::parse(body, ec, &arena.resource);
  if (ec || !value.is_array()) BadRequest("the body is not a JSON array");
  const auto& array = value.get_array();
  if (array.size() > kMaxBulkRecords) BadRequest("the bulk update holds too many records");
  std::vector<BulkElement> records;
  records.reserve(array.size());
  for (const auto& element : array) {
    records.push_back(Element([&] {
      // An element may be the record itself or a text holding it, and one array may mix the two.
      if (element.is_object()) return Record(MembersOf(element.get_object()));
      if (element.is_string()) return RecordOfText(element.get_string(), kNotARecord);
      BadRequest(std::string(kNotARecord));
    }));
  }
  return records;
}

}  // namespace

// The record's members are all texts, read in one pass without a tree.
PlayerWrite ParsePlayerRecord(std::string_view body, unsigned allowed) {
  auto object = ReadFlatObject(body, kLevelMembers);
  if (!object) BadRequest("the body is not a JSON object");
  PlayerWrite write;
  write.fbId = std::string(Text(*object, "FBID"));
  write.name = std::string(Text(*object, "NAME"));
  CheckPlainText(write.name, "NAME");
  write.email = std::string(Text(*object, "FBEMAIL"));
  CheckPlainText(write.email, "FBEMAIL");
  // The members are looked up before the part checks, so a body must hold all of them, with empty
  // texts for the parts it does not send.
  auto& scores = LevelMember(*object, "SCORE_DATA");
  auto& stars = LevelMember(*object, "LEVELSTARS");
  const auto boosts = Text(*object, "BOOSTS");
  const auto friends = Text(*object, "FRIEND");
  CheckPart(*scores.text, allowed, kScores, "SCORE_DATA");
  CheckPart(*stars.text, allowed, kStars, "LEVELSTARS");
  CheckPart(boosts, allowed, kBoosts, "BOOSTS");
  CheckPart(friends, allowed, kFriends, "FRIEND");
  // An empty text leaves its part unset in the write, which keeps "not sent" apart from an empty
  // value: FRIEND "" sets no list, "{}" sets an empty one.
  if (!scores.text->empty()) write.scores = Levels(scores);
  if (!stars.text->empty()) {
    write.stars = Levels(stars);
    if (std::any_of(write.stars->begin(), write.stars->end(), [](std::int32_t s) { return s > kMaxStars; }))
      BadRequest("LEVELSTARS holds a value that is not 0 to 3 stars");
  }
  if (!boosts.empty()) write.counters = ParseCountersText(boosts, "BOOSTS");
  if (!friends.empty()) write.friends = FriendIds(friends);
  return write;
}

std::string ParsePlayerIdBody(std::string_view body) {
  Arena arena;
  // The copy is needed: the view points into the object and its arena, both gone on return.
  return std::string(Text(BodyObject(body, arena), "FBID"));
}

RequestIdsBody ParseRequestIdsBody(std::string_view body, bool fbIdRequired) {
  Arena arena;
  const auto object = BodyObject(body, arena);
  RequestIdsBody parsed;
  parsed.reqIds = ParseIdList(Text(object, "REQID"), "REQID");
  // Where FBID is optional it may be absent, but one that is there must be a text.
  if (fbIdRequired || object.contains("FBID")) parsed.fbId = std::string(Text(object, "FBID"));
  return parsed;
}

std::vector<std::string> ParseRequestFriendMap(std::string_view body) {
  Arena arena;
  const auto object = BodyObject(body, arena);
  if (object.empty()) BadRequest("the request map is empty");
  if (object.size() > kMaxIdsPerList) BadRequest("the request map holds too many requests");
  std::vector<std::string> reqIds;
  for (const auto& member : object) {
    if (!IsValidId(member.key())) BadRequest("the request map names an invalid request id");
    // The friend ids are checked and then dropped; the request ids in the keys are the result.
    if (!member.value().is_string() || !IsValidId(member.value().get_string()))
      BadRequest("the request map holds an invalid friend id");
    reqIds.emplace_back(member.key());
  }
  return reqIds;
}

AppRequestRecord ParseAppRequestBody(std::string_view body) {
  return RecordOfText(body, "the body is not a JSON object");
}

// The form clients send, an array of texts, is read without a tree, each element's record too.
std::vector<BulkElement> ParseBulkBody(std::string_view body) {
  auto texts = ReadCommonTextArray(body);
  // Other forms land here, a body that is no JSON at all included; the tree parser then decides
  // between reading and refusing it.
  if (!texts) return BulkElementsOfTree(body);
  if (texts->size() > kMaxBulkRecords) BadRequest("the bulk update holds too many records");
  std::vector<BulkElement> records;
  records.reserve(texts->size());
  // One entry per element in body order, refused ones included: the bulk reply numbers its
  // rejections by this position.
  for (const auto& text : *texts) records.push_back(Element([&] { return RecordOfText(text, kNotARecord); }));
  return records;
}

}  // namespace nectar::gameserver
