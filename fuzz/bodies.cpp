// The game server's request bodies: every body parser on the same bytes, as any endpoint could be
// sent them. Each either returns or throws RequestError (400); what it returns holds only what its
// endpoint may take (valid, distinct ids within the bounds, 0 to 3 stars, plain names, a payload
// that writes back to itself). The body's UTF-8 check, which comes first, the one-pass readers of
// objects and arrays of texts, and the payload read without a parse agree with Boost.JSON.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "FuzzCheck.h"
#include "gameserver/endpoints/Bodies.h"
#include "gameserver/endpoints/FlatObject.h"
#include "gameserver/endpoints/LevelScanner.h"
#include "gameserver/endpoints/Ids.h"
#include "gameserver/endpoints/Payload.h"
#include "gameserver/endpoints/RequestError.h"
#include "gameserver/endpoints/Utf8.h"

namespace gs = nectar::gameserver;

namespace {

bool ValidDistinctIds(const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!gs::IsValidId(ids[i])) return false;
    if (std::find(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(i), ids[i]) != ids.begin() + i) return false;
  }
  return true;
}

bool PlainText(const std::string& text) {
  return text.size() <= 256 &&
         std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

void CheckPayload(const gs::Payload& payload) {
  NECTAR_FUZZ_CHECK(payload.kind == "life" || payload.kind == "gems", "a payload of another kind");
  NECTAR_FUZZ_CHECK(payload.count >= 0, "a negative payload count");
  NECTAR_FUZZ_CHECK(gs::ParsePayload(gs::PayloadJson(payload), "REQDATA") == payload,
                    "a payload written back reads as another");
}

void CheckAppRequest(const gs::AppRequestRecord& record) {
  NECTAR_FUZZ_CHECK(record.fbId.empty() || gs::IsValidId(record.fbId), "an app request from an invalid id");
  NECTAR_FUZZ_CHECK(gs::IsValidId(record.reqId), "an app request with an invalid request id");
  NECTAR_FUZZ_CHECK(!record.toId.empty(), "an app request to nobody");
  NECTAR_FUZZ_CHECK(record.flag >= 0 && record.flag <= 2, "an app request flag out of range");
  CheckPayload(record.payload);
}

void PlayerRecord(std::string_view body, unsigned allowed) {
  const auto write = gs::ParsePlayerRecord(body, allowed);
  NECTAR_FUZZ_CHECK(PlainText(write.name) && PlainText(write.email), "a name or an e-mail that is not plain text");
  NECTAR_FUZZ_CHECK(!write.scores || (allowed & gs::kScores), "scores taken by an endpoint that takes none");
  NECTAR_FUZZ_CHECK(!write.stars || (allowed & gs::kStars), "stars taken by an endpoint that takes none");
  NECTAR_FUZZ_CHECK(!write.counters || (allowed & gs::kBoosts), "boosts taken by an endpoint that takes none");
  NECTAR_FUZZ_CHECK(!write.friends || (allowed & gs::kFriends), "friends taken by an endpoint that takes none");
  if (write.stars)
    NECTAR_FUZZ_CHECK(std::all_of(write.stars->begin(), write.stars->end(),
                                  [](std::int32_t s) { return s >= 0 && s <= gs::kMaxStars; }),
                      "stars out of 0 to 3");
  if (write.friends)
    NECTAR_FUZZ_CHECK(write.friends->size() <= gs::kMaxFriends && ValidDistinctIds(*write.friends),
                      "a friends list with invalid or repeated ids");
}

void RequestIds(std::string_view body, bool fbIdRequired) {
  const auto parsed = gs::ParseRequestIdsBody(body, fbIdRequired);
  NECTAR_FUZZ_CHECK(!parsed.reqIds.empty() && parsed.reqIds.size() <= gs::kMaxIdsPerList,
                    "a request id list out of bounds");
  NECTAR_FUZZ_CHECK(ValidDistinctIds(parsed.reqIds), "a request id list with invalid or repeated ids");
  NECTAR_FUZZ_CHECK(!fbIdRequired || parsed.fbId, "no FBID where one is required");
}

void RequestFriendMap(std::string_view body) {
  const auto ids = gs::ParseRequestFriendMap(body);
  NECTAR_FUZZ_CHECK(!ids.empty() && ids.size() <= gs::kMaxIdsPerList, "a request map out of bounds");
  NECTAR_FUZZ_CHECK(std::all_of(ids.begin(), ids.end(), [](const std::string& id) { return gs::IsValidId(id); }),
                    "a request map with an invalid id");
}

void Bulk(std::string_view body) {
  const auto records = gs::ParseBulkBody(body);
  NECTAR_FUZZ_CHECK(records.size() <= gs::kMaxBulkRecords, "a bulk update beyond its bound");
  for (const auto& record : records)
    if (const auto* parsed = std::get_if<gs::AppRequestRecord>(&record)) CheckAppRequest(*parsed);
}

// Boost.JSON validates the UTF-8 of a JSON text; `bytes` without the characters a JSON text must
// escape, quoted, is a valid JSON text exactly when it is valid UTF-8.
void CheckUtf8(std::string_view bytes) {
  std::string plain;
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\') plain += c;
  boost::system::error_code ec;
  boost::json::parse("\"" + plain + "\"", ec);
  NECTAR_FUZZ_CHECK(gs::IsValidUtf8(plain) == !ec, "the UTF-8 check disagrees with Boost.JSON's");
}

// The one-pass reader of the player record against Boost.JSON's tree: the same bodies are objects,
// with the same members (the last of a repeated name) and the same texts.
void CheckFlatObject(std::string_view body) {
  const auto flat = gs::ReadFlatObject(body);
  boost::system::error_code ec;
  const auto tree = boost::json::parse(body, ec);
  NECTAR_FUZZ_CHECK(flat.has_value() == (!ec && tree.is_object()),
                    "the one-pass reader disagrees on what is an object");
  if (!flat) return;
  const auto& object = tree.get_object();
  std::size_t names = 0;
  for (std::size_t i = 0; i < flat->size(); ++i) {
    const auto& name = (*flat)[i].name;
    if (gs::FindMember(*flat, name) == &(*flat)[i]) ++names;
  }
  NECTAR_FUZZ_CHECK(names == object.size(), "the one-pass reader finds another number of members");
  for (const auto& member : object) {
    const auto* found = gs::FindMember(*flat, member.key());
    NECTAR_FUZZ_CHECK(found != nullptr, "the one-pass reader misses a member");
    const auto* text = member.value().if_string();
    NECTAR_FUZZ_CHECK(found->text.has_value() == (text != nullptr), "the one-pass reader takes another kind of value");
    const auto* integer = member.value().if_int64();
    NECTAR_FUZZ_CHECK(found->integer == (integer ? std::optional(*integer) : std::nullopt),
                      "the one-pass reader reads another integer");
    if (text) NECTAR_FUZZ_CHECK(*found->text == std::string_view(*text), "the one-pass reader decodes another text");
  }
  // Read with level members, the same members, each level text read where it stands holding the
  // levels its decoded text scans to, and only such texts.
  constexpr std::string_view kLevelMembers[] = {"SCORE_DATA", "LEVELSTARS"};
  const auto levels = gs::ReadFlatObject(body, kLevelMembers);
  NECTAR_FUZZ_CHECK(levels.has_value(), "the one-pass reader with level members refuses an object");
  NECTAR_FUZZ_CHECK(levels->size() == flat->size(), "the one-pass reader with level members finds other members");
  for (std::size_t i = 0; i < flat->size(); ++i) {
    const auto& plain = (*flat)[i];
    const auto& read = (*levels)[i];
    NECTAR_FUZZ_CHECK(read.name == plain.name, "the one-pass reader with level members names another member");
    if (!read.levels) {
      NECTAR_FUZZ_CHECK(read.text == plain.text, "the one-pass reader with level members decodes another text");
      continue;
    }
    std::string why;
    const auto scanned = gs::ScanLevels(*plain.text, &why);
    NECTAR_FUZZ_CHECK(scanned && *scanned == *read.levels,
                      "levels read in their string differ from the decoded text's");
  }
}

// The array reader takes only arrays of texts, and decodes them as Boost.JSON's tree does.
void CheckTextArray(std::string_view body) {
  const auto texts = gs::ReadCommonTextArray(body);
  if (!texts) return;
  boost::system::error_code ec;
  const auto tree = boost::json::parse(body, ec);
  NECTAR_FUZZ_CHECK(!ec && tree.is_array(), "the array reader takes what is no JSON array");
  const auto& array = tree.get_array();
  NECTAR_FUZZ_CHECK(array.size() == texts->size(), "the array reader finds another number of texts");
  for (std::size_t i = 0; i < array.size(); ++i)
    NECTAR_FUZZ_CHECK(array[i].is_string() && array[i].get_string() == (*texts)[i],
                      "the array reader decodes another text");
}

// A payload read without a parse (the canonical text) is the parse's payload: a leading blank
// sends the same text through the parse.
void CheckPayloadForms(std::string_view body) {
  const auto read = [](std::string_view text) -> std::optional<gs::Payload> {
    try {
      return gs::ParsePayload(text, "REQDATA");
    } catch (const gs::RequestError&) {
      return std::nullopt;
    }
  };
  NECTAR_FUZZ_CHECK(read(body) == read(" " + std::string(body)), "the canonical payload reads as another");
}

template <typename F>
void Refusable(F parse) {
  try {
    parse();
  } catch (const gs::RequestError& error) {
    NECTAR_FUZZ_CHECK(error.status() == 400, "a body refused with another status than 400");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  CheckUtf8(body);
  CheckFlatObject(body);
  CheckTextArray(body);
  CheckPayloadForms(body);
  constexpr unsigned kAll = gs::kScores | gs::kStars | gs::kBoosts | gs::kFriends;
  for (unsigned allowed : {kAll, unsigned{gs::kScores}, unsigned{gs::kFriends}})
    Refusable([&] { PlayerRecord(body, allowed); });
  Refusable([&] { gs::ParsePlayerIdBody(body); });
  Refusable([&] { RequestIds(body, true); });
  Refusable([&] { RequestIds(body, false); });
  Refusable([&] { RequestFriendMap(body); });
  Refusable([&] { CheckAppRequest(gs::ParseAppRequestBody(body)); });
  Refusable([&] { Bulk(body); });
  Refusable([&] { CheckPayload(gs::ParsePayload(body, "REQDATA")); });
  return 0;
}
