// The game server's input rules on their own: id lists, UTF-8, the one-pass object reader, the
// bulk update's body, per-level texts, payloads, the access log's lines, a reply's head, the /log quota.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include "gameserver/http/AccessLog.h"
#include "gameserver/http/ReplyHead.h"
#include "gameserver/endpoints/Bodies.h"
#include "gameserver/endpoints/FlatObject.h"
#include "gameserver/endpoints/Ids.h"
#include "gameserver/endpoints/LevelScanner.h"
#include "gameserver/rules/DecimalDigits.h"
#include "gameserver/endpoints/LogQuota.h"
#include "gameserver/endpoints/Payload.h"
#include "gameserver/rules/Progress.h"
#include "gameserver/endpoints/RequestError.h"
#include "gameserver/endpoints/Utf8.h"

namespace nectar::gameserver {
namespace {

using Ids = std::vector<std::string>;

TEST(GameServerIdList, AcceptsTheQuotedAndThePlainForm) {
  const struct {
    std::string_view text;
    Ids ids;
  } cases[] = {
      {"'111','222'", {"111", "222"}},
      {"111,222", {"111", "222"}},
      {"'111'", {"111"}},
      {"111", {"111"}},
      {"'111','111','222'", {"111", "222"}},  // repeats once
      {"ab_C-9", {"ab_C-9"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIdList(c.text, "REQID"), c.ids) << c.text;
}

TEST(GameServerIdList, RefusesEverythingElse) {
  const std::string_view cases[] = {
      "",
      "'1') OR ('1'='1",
      "'1' OR '1'='1'",
      "1; DROP TABLE players",
      "'111',222",  // mixed
      "111,'222'",
      "'111' ,'222'",
      "111, 222",
      "'111',",
      "111,",
      ",111",
      "''",
      "'11\"1'",
      "'1/2'",
      "..\\1",
      "'111",
      "111'",
      "1\n2",
  };
  for (auto text : cases) EXPECT_THROW(ParseIdList(text, "REQID"), RequestError) << text;
  EXPECT_THROW(ParseIdList("'111'", "TOID", IdListForm::PlainOnly), RequestError);
  EXPECT_THROW(ParseIdList(std::string(kMaxIdLength + 1, '1'), "REQID"), RequestError);
}

TEST(GameServerIdList, BoundsItsLength) {
  std::string list;
  for (std::size_t i = 0; i <= kMaxIdsPerList; ++i) list += (i ? "," : "") + std::to_string(1000 + i);
  EXPECT_THROW(ParseIdList(list, "REQID"), RequestError);
  list = list.substr(0, list.rfind(','));
  EXPECT_EQ(ParseIdList(list, "REQID").size(), kMaxIdsPerList);
}

TEST(GameServerUtf8, TellsValidFromInvalid) {
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8("J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x8D\xAF"));
  const std::string_view invalid[] = {
      "\xFF",              // never a UTF-8 byte
      "\xC3",              // cut short
      "\xC0\xAF",          // overlong "/"
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "a\x80z",            // stray continuation byte
  };
  for (auto text : invalid) EXPECT_FALSE(IsValidUtf8(text)) << testing::PrintToString(text);
}

// ASCII is skipped 32 and then eight bytes at a time: a sequence is judged the same wherever it
// falls in a block or a word and however long the ASCII around it.
TEST(GameServerUtf8, JudgesASequenceAtAnyOffset) {
  const std::string_view valid[] = {"\xC3\xBC", "\xE2\x82\xAC", "\xF0\x9F\x8D\xAF"};
  const std::string_view invalid[] = {"\xFF", "\xC3", "\xED\xA0\x80", "\x80", "\xF0\x9F\x8D"};
  for (std::size_t before = 0; before <= 72; ++before) {
    for (std::size_t after : {0u, 1u, 8u, 9u, 33u}) {
      const std::string head(before, 'a');
      const std::string tail(after, 'z');
      for (auto sequence : valid)
        EXPECT_TRUE(IsValidUtf8(head + std::string(sequence) + tail)) << before << " " << after;
      for (auto sequence : invalid)
        EXPECT_FALSE(IsValidUtf8(head + std::string(sequence) + tail)) << before << " " << after;
    }
  }
}

// A level member's text in the form clients send is read where the body holds it, with the values
// its decoded text scans to; any other text (another escape, other blanks, a text that is no level
// text) is decoded as without level members, so its refusal keeps its reason. The member after it
// is read from the right place either way.
TEST(GameServerFlatObject, ReadsLevelTextsWhereTheBodyHoldsThem) {
  constexpr std::string_view kLevels[] = {"SCORE_DATA"};
  struct Case {
    std::string text;  // as the body writes it
    bool readInPlace;
  };
  const std::vector<Case> cases = {
      {R"({\"1\":\"120\",\"2\":\"0\"})", true},
      {R"({\"1\":120,\"2\":0})", true},
      {R"( { \"1\" : \"120\" , \"2\" : 7 } )", true},
      {R"({})", true},
      {R"({\"1\":\"007\"})", true},
      {R"({\"1\":\t120})", false},    // a tab, written as its escape
      {R"({\"1\":\u0031})", false},   // a \u escape
      {R"({\"1\":\"1\\\"})", false},  // a backslash in the text
      {R"({\"1\":07})", false},       // no level text: refused for its own reason
      {R"({\"2\":1})", false},
      {R"({\"1\":1}x)", false},
      {R"({\"1\":1,})", false},
      {R"({\"1\":2147483648})", false},
      {R"({\"1\":\"12\")", false},
      {"{\\\"1\\\":\\\"\xC3\xA9\\\"}", false},  // a multi-byte sequence
      {"", false},
  };

  for (const auto& c : cases) {
    const std::string body = R"({"SCORE_DATA":")" + c.text + R"(","NAME":"Ann"})";
    const auto plain = ReadFlatObject(body);
    const auto read = ReadFlatObject(body, kLevels);
    ASSERT_TRUE(plain && read) << c.text;
    ASSERT_EQ(read->size(), 2u) << c.text;
    EXPECT_EQ(*FindMember(*read, "NAME")->text, "Ann") << c.text;
    const auto& scores = *FindMember(*read, "SCORE_DATA");
    EXPECT_EQ(scores.levels.has_value(), c.readInPlace) << c.text;
    std::string why;
    const auto decoded = ScanLevels(*FindMember(*plain, "SCORE_DATA")->text, &why);
    if (scores.levels) {
      ASSERT_TRUE(decoded) << c.text;
      EXPECT_EQ(*scores.levels, *decoded) << c.text;
      EXPECT_EQ(*scores.text, c.text) << c.text;
    } else {
      EXPECT_EQ(scores.text, FindMember(*plain, "SCORE_DATA")->text) << c.text;
    }
  }
  // A member that is no text, and a text that is no valid JSON string (a raw tab or control
  // character), are what they are without level members.
  EXPECT_FALSE(ReadFlatObject("{\"SCORE_DATA\":\"{\t}\"}", kLevels));
  EXPECT_FALSE(FindMember(*ReadFlatObject(R"({"SCORE_DATA":12})", kLevels), "SCORE_DATA")->text);
  EXPECT_FALSE(
      ReadFlatObject("{\"SCORE_DATA\":\"{\\\"1\\\":\x01"
                     "1}\"}",
                     kLevels));
}

// A member read where a JSON string holds it, in the middle of a long level text (where the
// scan takes a member at once) as at its end: what the decoded text scans to, or refused as it
// is, for each form a member's value may take.
TEST(GameServerLevels, MembersInAStringReadAsTheirDecodedText) {
  const std::vector<std::string> values = {R"(\"120\")",
                                           "120",
                                           R"(\"0\")",
                                           "0",
                                           R"(\"007\")",
                                           R"(\"0000000001\")",
                                           R"(\"00000000001\")",
                                           R"(\"2147483647\")",
                                           "2147483647",
                                           R"(\"2147483648\")",
                                           "2147483648",
                                           "9999999999",
                                           "07",
                                           R"(\"\")",
                                           R"(\"12)",
                                           " 12",
                                           R"( \"12\")",
                                           R"(\"12\" )",
                                           "12 ",
                                           "-1",
                                           "1.5",
                                           "1e3",
                                           R"(\"1e3\")",
                                           "true"};
  const auto decode = [](std::string text) {
    for (auto at = text.find("\\\""); at != std::string::npos; at = text.find("\\\"", at + 1)) text.erase(at, 1);
    return text;
  };
  for (const auto& value : values) {
    for (const std::size_t at : {std::size_t{1}, std::size_t{20}, std::size_t{40}}) {
      std::string text = "{";
      for (std::size_t level = 1; level <= 40; ++level) {
        if (level > 1) text += ',';
        text +=
            "\\\"" + std::to_string(level) + "\\\":" + (level == at ? value : "\\\"" + std::to_string(level) + "\\\"");
      }
      text += '}';
      const auto read = ScanLevelsInString(text + R"(","NAME":"Ann"})");
      std::string why;
      const auto decoded = ScanLevels(decode(text), &why);
      ASSERT_EQ(read.has_value(), decoded.has_value()) << text;
      if (!read) continue;
      EXPECT_EQ(read->values, *decoded) << text;
      EXPECT_EQ(read->length, text.size()) << text;
    }
  }
  // Names of every length up to the most levels a text holds, and one past it: each name is
  // compared with the level counted up, also where it gains a digit.
  for (const std::size_t levels : {9u, 10u, 11u, 99u, 100u, 101u, 999u, 1000u, 9999u, 10000u, 10001u}) {
    for (const bool quoted : {true, false}) {
      std::string text = "{";
      for (std::size_t level = 1; level <= levels; ++level) {
        const auto value = std::to_string(level * 7 % 1000003);
        text += (level > 1 ? ",\\\"" : "\\\"") + std::to_string(level) +
                "\\\":" + (quoted ? "\\\"" + value + "\\\"" : value);
      }
      text += '}';
      const auto read = ScanLevelsInString(text + R"("})");
      std::string why;
      const auto decoded = ScanLevels(decode(text), &why);
      ASSERT_EQ(read.has_value(), levels <= kMaxLevels) << levels;
      ASSERT_EQ(decoded.has_value(), levels <= kMaxLevels) << levels;
      if (read) {
        EXPECT_EQ(read->values, *decoded) << levels;
      }
    }
  }
  // A name out of order, and a member that is not a level's, in the middle of a long text.
  for (const std::string wrong : {R"(\"7\":\"1\")", R"(\"21\" :\"1\")", R"(\"21\":\"1\",,)", R"(\"21\":\"1\"})"}) {
    std::string text = "{";
    for (std::size_t level = 1; level <= 40; ++level)
      text += (level > 1 ? "," : "") + (level == 21 ? wrong : "\\\"" + std::to_string(level) + "\\\":1");
    text += '}';
    std::string why;
    const auto read = ScanLevelsInString(text + R"("})");
    const auto decoded = ScanLevels(decode(text), &why);
    ASSERT_EQ(read.has_value(), decoded.has_value()) << text;
    if (read) {
      EXPECT_EQ(read->values, *decoded) << text;
    }
  }
}

TEST(GameServerFlatObject, DecodesTopLevelTextsAndSkipsTheRest) {
  // The form of a player record: a JSON text inside a JSON text, escapes of every kind.
  const auto members = ReadFlatObject(
      R"( {"SCORE_DATA":"{\"1\":\"5\"}","NAME":"Ren\u00e9e \ud83d\ude00\n","N":12,"O":{"A":"x","B":[1,{"C":null}]},)"
      R"("E":"","NAME":"Last"} )");
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 6u);
  EXPECT_EQ(*FindMember(*members, "SCORE_DATA")->text, R"({"1":"5"})");
  EXPECT_EQ(*(*members)[1].text,
            "Ren\xC3\xA9"
            "e \xF0\x9F\x98\x80\n");
  EXPECT_FALSE(FindMember(*members, "N")->text);
  EXPECT_FALSE(FindMember(*members, "O")->text);
  EXPECT_EQ(FindMember(*members, "A"), nullptr);  // a nested member is not the body's
  EXPECT_EQ(*FindMember(*members, "E")->text, "");
  EXPECT_EQ(*FindMember(*members, "NAME")->text, "Last");

  const std::string_view notObjects[] = {
      "",
      "[]",
      R"("a")",
      "12",
      R"({"a":"b"} x)",
      R"({"a":"b")",
      R"({"a":"b",})",
      R"({"a":"\ud83d"})",
      R"({"a":"\q"})",
      "{\"a\":\"\x01\"}",
      R"({"a":01})",
      R"({a:"b"})",
      "{\"a\":\"\xC3\"}",
  };
  for (auto text : notObjects) EXPECT_FALSE(ReadFlatObject(text)) << text;
}

// Bodies of texts only are read without Boost.JSON's parser unless they hold what only it reads
// (escapes of a code point); either way the members are Boost.JSON's, and what it refuses is refused.
TEST(GameServerFlatObject, ReadsBodiesOfTextsAsBoostJsonDoes) {
  const std::string_view bodies[] = {
      "{}",
      " \t{ \r\n} \n",
      R"({"FBID":"910000","SCORE_DATA":"{\"1\":\"1000\",\"2\":\"1001\"}","LEVELSTARS":""})",
      " {\n \"a\" :\t\"x\" ,\r\"b\":\"\" } ",
      R"({"":"","a":"\"\\\/\b\f\n\r\t"})",
      R"({"a":"one","a":"two","b":"three","a":"four"})",
      "{\"J\xC3\xBCrgen\":\"\xE2\x82\xAC \xF0\x9F\x8D\xAF\"}",
      R"({"a":"\n\u00e9\"x","b":"\ud83d\ude00"})",  // a code point escape among the short ones
      R"({"a":"x","n":12})",
      // integers read where they stand; any other number left to Boost.JSON, and so are integers
      // past 18 digits (int64 up to its bound, uint64 past it) and numbers JSON does not take
      R"({"FLAG":1,"a":"x","z":0,"big":999999999999999999})",
      R"({"n":1.0,"e":1e2,"E":2E0,"m":-3,"z":-0,"i":9223372036854775807,"u":9223372036854775808})",
      R"({"n":01})",
      R"({"n":1.})",
      R"({"n":+1})",
      R"({"n":1x})",
      // refused: cut short, after a backslash, an escape or a byte JSON does not take, blanks
      // JSON does not count as blanks, what follows the object
      R"({"a":"x)",
      R"({"a":"x\)",
      R"({"a":"\x"})",
      "{\"a\":\"\x7F\xC3\"}",
      "{\"a\":\"\t\"}",
      "{\"a\":\"x\"\v}",
      R"({"a":"x"}{})",
      R"({"a":"x",})",
      R"({"a" "x"})",
      R"({"a":"x""b":"y"})",
  };
  for (auto body : bodies) {
    const auto flat = ReadFlatObject(body);
    boost::system::error_code ec;
    const auto tree = boost::json::parse(body, ec);
    ASSERT_EQ(flat.has_value(), !ec && tree.is_object()) << body;
    if (!flat) continue;
    const auto& object = tree.get_object();
    for (const auto& member : object) {
      const auto* found = FindMember(*flat, member.key());
      ASSERT_NE(found, nullptr) << body << " " << member.key();
      ASSERT_EQ(found->text.has_value(), member.value().is_string()) << body << " " << member.key();
      EXPECT_EQ(found->integer, member.value().is_int64() ? std::optional(member.value().get_int64()) : std::nullopt)
          << body << " " << member.key();
      if (found->text) {
        EXPECT_EQ(*found->text, member.value().get_string()) << body << " " << member.key();
      }
    }
    for (const auto& member : *flat) EXPECT_TRUE(object.contains(member.name)) << body << " " << member.name;
  }
}

// Arrays of texts are read without a tree only in the common form; whatever is taken is
// Boost.JSON's reading, and everything else (valid JSON or not) is left to a full parser.
TEST(GameServerFlatObject, ReadsArraysOfTextsAsBoostJsonDoes) {
  const std::string_view arrays[] = {
      "[]",
      " [ ] ",
      "[\n  \"{\\\"FBID\\\":\\\"\\\"}\",\n  \"\",\r\t\"x\\\\\\/\"\n]",
      "[\"\xE2\x82\xAC\"]",
  };
  for (auto body : arrays) {
    const auto texts = ReadCommonTextArray(body);
    ASSERT_TRUE(texts) << body;
    const auto tree = boost::json::parse(body).as_array();
    ASSERT_EQ(texts->size(), tree.size()) << body;
    for (std::size_t i = 0; i < tree.size(); ++i) EXPECT_EQ((*texts)[i], tree[i].as_string()) << body;
  }
  const std::string_view others[] = {
      R"(["\u0041"])",  // valid, but a full parser's
      R"(["a",{}])",   R"(["a",1])", R"([["a"]])",   R"({"a":"b"})", R"("a")",     R"(["a",])",
      R"(["a")",       R"(["a"]])",  R"(["a" "b"])", "[\"\x01\"]",   "[\"\xC3\"]",
  };
  for (auto body : others) EXPECT_FALSE(ReadCommonTextArray(body)) << body;
}

// An element of a bulk update as a word: its record's fields, or the reason it is none.
std::string Described(const std::variant<AppRequestRecord, std::string>& element) {
  if (const auto* reason = std::get_if<std::string>(&element)) return *reason;
  const auto& r = std::get<AppRequestRecord>(element);
  return r.fbId + "|" + r.reqId + "|" + r.toId + "|" + r.payload.kind + ":" + std::to_string(r.payload.count) + "|" +
         std::to_string(r.flag);
}

// Each element is read on its own, the same whether the body writes it as a JSON text (the
// clients' form, read without a tree) or as an object (read from Boost.JSON's tree).
TEST(GameServerBulkBody, ReadsEachElementAsTextOrObjectAlike) {
  struct Case {
    std::string record;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"({"FBID":"","REQID":"555","TOID":"202","REQDATA":"{\"life\":1}","FLAG":1})", "|555|202|life:1|1"},
      {R"({"FLAG":2,"REQDATA":"{\"gems\": \"10\"}","TOID":"202","REQID":"555","FBID":"101"})", "101|555|202|gems:10|2"},
      {R"({"FBID":"","REQID":"1","REQID":"556","TOID":"2\u00302","REQDATA":"{\"life\":1}","FLAG":0})",
       "|556|202|life:1|0"},
      {R"({"FBID":"","REQID":"555","TOID":"202","REQDATA":"{\"life\":1}","FLAG":1.0})", "FLAG must be 0, 1 or 2"},
      {R"({"FBID":"","REQID":"555","TOID":"202","REQDATA":"{\"life\":1}","FLAG":3})", "FLAG must be 0, 1 or 2"},
      {R"({"FBID":"","REQID":"555","TOID":"202","REQDATA":"{\"life\":1}","FLAG":-1})", "FLAG must be 0, 1 or 2"},
      {R"({"FBID":"","REQID":"555","TOID":"202","REQDATA":"{\"life\":1}","FLAG":"1"})", "FLAG must be 0, 1 or 2"},
      {R"({"FBID":"","REQID":"555","TOID":"202","REQDATA":"{\"life\":1}",)"
       R"("FLAG":99999999999999999999})",
       "FLAG must be 0, 1 or 2"},
      {R"({"FBID":"","REQID":"555","TOID":"202","REQDATA":"{\"life\":1}"})", "FLAG is missing"},
      {R"({"FBID":"","REQID":"555","TOID":"202","REQDATA":{"life":1},"FLAG":1})", "REQDATA must be a text"},
      {R"({"FBID":"","REQID":"555","TOID":"202","FLAG":1})", "REQDATA is missing"},
      {R"({"FBID":"","REQID":"555","TOID":"","REQDATA":"{\"life\":1}","FLAG":1})", "TOID is empty"},
      {R"({"FBID":"1'2","REQID":"555","TOID":"202","REQDATA":"{\"life\":1}","FLAG":1})", "FBID is not a valid id"},
      {R"({"FBID":"","REQID":"555","TOID":"202","REQDATA":"{\"life\":01}","FLAG":1})",
       "REQDATA must be {\"life\":N} or {\"gems\":N}"},
  };
  for (const auto& c : cases) {
    const auto asText = ParseBulkBody("[\n  " + boost::json::serialize(boost::json::value(c.record)) + "\n]");
    const auto asObject = ParseBulkBody("[" + c.record + "]");
    ASSERT_EQ(asText.size(), 1u) << c.record;
    ASSERT_EQ(asObject.size(), 1u) << c.record;
    EXPECT_EQ(Described(asText[0]), c.expected) << c.record;
    EXPECT_EQ(Described(asObject[0]), c.expected) << c.record;
  }
}

// The body as a whole: what is no array, what is too long, and elements of no record.
TEST(GameServerBulkBody, RefusesTheBodyOrEachElementWithItsReason) {
  const auto reasonOf = [](const std::string& body) -> std::string {
    try {
      ParseBulkBody(body);
      return "";
    } catch (const RequestError& error) {
      return error.what();
    }
  };
  const std::string element = boost::json::serialize(
      boost::json::value(R"({"FBID":"","REQID":"555","TOID":"202","REQDATA":"{\"life\":1}","FLAG":1})"));
  std::string longest = "[" + element, tooLong;
  for (std::size_t i = 1; i < kMaxBulkRecords; ++i) longest += "," + element;
  tooLong = longest + "," + element + "]";
  longest += "]";
  EXPECT_EQ(ParseBulkBody(longest).size(), kMaxBulkRecords);
  EXPECT_EQ(reasonOf(tooLong), "the bulk update holds too many records");
  EXPECT_EQ(reasonOf("[{}," + tooLong.substr(1)), "the bulk update holds too many records");  // through the tree
  for (const std::string body : {"", "{}", "[", R"(["a",])", R"(["a"] x)", R"(["a")", "[\"\xC3\"]"})
    EXPECT_EQ(reasonOf(body), "the body is not a JSON array") << body;
  EXPECT_EQ(reasonOf(tooLong + "x"), "the body is not a JSON array");
  EXPECT_TRUE(ParseBulkBody(" [ ] ").empty());

  // Texts only (read without a tree) and with other values (through the tree).
  for (const std::string others : {R"("not a record", "[]", "{\"FBID\"", )", R"("not a record", 5, null, "[]", )"}) {
    const auto elements = ParseBulkBody("[" + others + element + "]");
    ASSERT_GE(elements.size(), 2u) << others;
    for (std::size_t i = 0; i + 1 < elements.size(); ++i)
      EXPECT_EQ(Described(elements[i]), "the element is not a record") << others << i;
    EXPECT_EQ(Described(elements.back()), "|555|202|life:1|1") << others;
  }
}

TEST(GameServerLevels, ReadsTheClientsTexts) {
  EXPECT_EQ(ParseLevelText("{}", "SCORE_DATA"), LevelValues{});
  EXPECT_EQ(ParseLevelText(R"({"1":"120","2":"0","3":"340"})", "SCORE_DATA"), (LevelValues{120, 0, 340}));
  EXPECT_EQ(ParseLevelText(R"({"1":3,"2":1})", "LEVELSTARS"), (LevelValues{3, 1}));
  EXPECT_EQ(ParseLevelText(R"({"1":2147483647})", "SCORE_DATA"), LevelValues{2147483647});
  EXPECT_EQ(ParseLevelText(" {\n\"1\" :\t\"120\" ,\r\"2\": 0 } ", "SCORE_DATA"), (LevelValues{120, 0}));
  EXPECT_EQ(ParseLevelText(R"({"1":"007"})", "SCORE_DATA"), LevelValues{7});
  const std::string_view bad[] = {
      "[]",
      "{",
      R"({"2":1})",
      R"({"1":1,"3":1})",
      R"({"2":1,"1":1})",
      R"({"01":1})",
      R"({"1":-1})",
      R"({"1":"-1"})",
      R"({"1":1.5})",
      R"({"1":"1e3"})",
      R"({"1":true})",
      R"({"1":2147483648})",
      R"({"1":"99999999999"})",
      R"({"1":" 1"})",
      R"({"1":"1 "})",
      R"({" 1":1})",
      R"({"1":1 2})",
      R"({"1":1} x)",
      R"({"1":1,})",
      R"({"1":07})",
  };
  for (auto text : bad) EXPECT_THROW(ParseLevelText(text, "SCORE_DATA"), RequestError) << text;
}

TEST(GameServerLevels, MergeKeepsTheHigherValueAndAddsLevels) {
  LevelValues stored{100, 50};
  EXPECT_FALSE(MergeMax(stored, LevelValues{90, 50}));
  EXPECT_EQ(stored, (LevelValues{100, 50}));
  EXPECT_TRUE(MergeMax(stored, LevelValues{90, 70, 5}));
  EXPECT_EQ(stored, (LevelValues{100, 70, 5}));
  EXPECT_EQ(LevelsJson(stored), R"({"1":100,"2":70,"3":5})");
  EXPECT_EQ(ParseStoredLevels(LevelsJson(stored)), stored);
}

// Eight digits read at once are what reading them one at a time gives: every count from none to
// eight (and more), before each kind of byte that borders the digits ('/' and ':' beside them in
// the code table, a high byte that carries when added to, a blank).
TEST(GameServerLevels, LeadingDigitsAreReadAsOneAtATime) {
  const std::string digits = "9876543210";
  for (const std::string after : {"/", ":", "\xff", "\xfa", " ", "\"", "}"}) {
    for (std::size_t count = 0; count <= digits.size(); ++count) {
      const auto text = digits.substr(0, count) + after + "12345678";
      std::uint32_t value = 0;
      int expected = 0;
      for (; expected < 8 && expected < static_cast<int>(count); ++expected)
        value = value * 10 + (text[expected] - '0');
      const auto got = LeadingDigits(text.data());
      EXPECT_EQ(got.count, expected) << text;
      EXPECT_EQ(got.value, value) << text;
    }
  }
  EXPECT_EQ(LeadingDigits("00000042,xxx").value, 42u);
}

// A reply's head written as text is, byte for byte, what Beast writes for the same reply built
// as a message of its own: every kind of reply the server sends, on HTTP/1.0 and 1.1, kept open
// or closed.
TEST(GameServerReplyHead, IsTheBytesBeastWritesForTheSameReply) {
  namespace http = boost::beast::http;
  auto reply = [](int status, std::string body, std::string type) {
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(type);
    return r;
  };
  std::vector<HttpReply> replies = {
      reply(200, R"({"result":"unchanged"})", "application/json"),
      reply(200, "", "text/plain"),
      reply(400, "the body is not UTF-8", "text/plain"),
      reply(401, "a bearer token is required", "text/plain"),
      reply(404, "unknown endpoint", "text/plain"),
      reply(405, "only POST is allowed", "text/plain"),
      reply(413, "the body is too large", "text/plain"),
      reply(429, "too many log texts; try again later", "text/plain"),
      reply(503, "the store is unavailable", "text/plain"),
      reply(299, "a status without a reason of its own", "text/plain"),
  };
  replies[5].allow = "POST";
  replies[7].retryAfterSeconds = 17;
  for (auto& r : replies) {
    for (const unsigned version : {10u, 11u}) {
      for (const bool keepAlive : {true, false}) {
        http::response<http::string_body> beast;
        beast.version(version);
        beast.result(static_cast<http::status>(r.status));
        beast.set(http::field::content_type, r.contentType);
        if (r.status == 401) beast.set(http::field::www_authenticate, "Bearer");
        if (r.status == 405) beast.set(http::field::allow, r.allow);
        if (r.retryAfterSeconds > 0) beast.set(http::field::retry_after, std::to_string(r.retryAfterSeconds));
        beast.keep_alive(keepAlive);
        beast.body() = r.body.owned();
        beast.prepare_payload();
        std::ostringstream expected;
        expected << beast;
        EXPECT_EQ(ReplyHead(r, version, keepAlive, r.body.size()) + r.body.owned(), expected.str())
            << r.status << " HTTP/" << version << (keepAlive ? " kept open" : " closed");
      }
    }
  }
}

// An index handed on by a merge is the one a fresh walk of its text gives.
void ExpectIndexOf(const std::shared_ptr<const LevelIndex>& index, const std::string& text) {
  ASSERT_TRUE(index) << text;
  const auto fresh = IndexLevels(text);
  ASSERT_TRUE(fresh) << text;
  EXPECT_EQ(index->values, fresh->values) << text;
  EXPECT_EQ(index->ends, fresh->ends) << text;
}

// The one-walk merge of sent levels into a stored text gives what parsing the text, merging and
// writing it back gives; a text it cannot walk (any other form) is left to that full merge.
TEST(GameServerLevels, MergedIntoAStoredTextInOneWalk) {
  struct Case {
    const char* stored;
    LevelValues sent;
    std::optional<std::string> merged;  // nullopt: the text is of another form; "": unchanged
  };
  const std::vector<Case> cases = {
      {R"({"1":120,"2":300})", {120, 300}, ""},
      {R"({})", {}, ""},
      {R"({"1":0,"2":2147483647})", {0, 2147483647}, ""},
      {R"({"1":120,"2":300})", {121, 300}, R"({"1":121,"2":300})"},
      {R"({"1":120,"2":300})", {120, 300, 0}, R"({"1":120,"2":300,"3":0})"},
      {R"({})", {5, 6}, R"({"1":5,"2":6})"},
      {R"({"1":120,"2":300})", {119, 301}, R"({"1":120,"2":301})"},  // a lower one: the stored one stays
      {R"({"1":120,"2":300})", {119, 299}, ""},
      {R"({"1":120,"2":300})", {120}, ""},  // the stored text holds more
      {R"({"1":120,"2":300})", {}, ""},
      {R"({"1":120,"2":300,"3":7})", {121}, R"({"1":121,"2":300,"3":7})"},
      {R"({"1":9,"2":300})", {1000000, 0, 2147483647}, R"({"1":1000000,"2":300,"3":2147483647})"},
      // Texts of other forms, which the full merge reads.
      {R"({"1":0120,"2":300})", {120, 300}, std::nullopt},
      {R"({"1":"120","2":300})", {120, 300}, std::nullopt},
      {R"({"1": 120,"2":300})", {120, 300}, std::nullopt},
      {R"({"1":120, "2":300})", {120, 300}, std::nullopt},
      {R"({"2":120,"1":300})", {120, 300}, std::nullopt},
      {R"({"01":120})", {120}, std::nullopt},
      {R"({"1":120,"2":300} )", {120, 300}, std::nullopt},
      {R"({"1":120,"2":300)", {120, 300}, std::nullopt},
      {R"({"1":120,"2":)", {120, 300}, std::nullopt},
      {R"({"1":120,"2")", {120, 300}, std::nullopt},
      {R"({"1":120,})", {120}, std::nullopt},
      {R"({,"1":120})", {120}, std::nullopt},
      {R"({"1":120}})", {120}, std::nullopt},
      {R"({"1":120)", {121}, std::nullopt},
      {R"({"1":00000000120})", {120}, std::nullopt},
      {R"({"1":2147483648})", {120}, std::nullopt},  // above what a level holds: damaged
      {R"({"1":4294967416})", {120}, std::nullopt},  // 2^32 + 120
      {R"({)", {}, std::nullopt},
      {R"()", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = MergeLevelsText(c.stored, c.sent);
    ASSERT_EQ(got.has_value(), c.merged.has_value()) << c.stored;
    if (!got) continue;
    EXPECT_EQ(got->text, *c.merged) << c.stored;
    EXPECT_EQ(got->changed, !c.merged->empty()) << c.stored;
    auto full = ParseStoredLevels(c.stored);
    EXPECT_EQ(MergeMax(full, c.sent), got->changed) << c.stored;
    EXPECT_TRUE(IndexLevels(c.stored)) << c.stored;
    if (got->changed) {
      EXPECT_EQ(got->text, LevelsJson(full)) << c.stored;
      ExpectIndexOf(got->index, got->text);
    }
  }
  // A long text: its first and last levels raised, the levels beyond it added, past a name of
  // more digits.
  LevelValues stored(300, 1000);
  for (std::size_t i = 0; i < stored.size(); i += 7) stored[i] = 5000;
  const auto text = LevelsJson(stored);
  LevelValues sent(1200, 1001);
  auto full = stored;
  MergeMax(full, sent);
  const auto got = MergeLevelsText(text, sent);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->changed);
  EXPECT_EQ(got->text, LevelsJson(full));
}

// Merges each made against the text and index the one before handed on, as pushes of one player
// follow each other, give what the full merge gives: values gaining digits move the levels after
// them, new levels go before the brace. An index that does not fit the text is not used.
TEST(GameServerLevels, MergedAgainstTheIndexTheLastMergeHandedOn) {
  const std::vector<LevelValues> pushes = {
      {9, 9, 9},
      {10, 9, 9},                          // the first level gains a digit
      {10, 99999, 100000},                 // the last two, one past the next power of ten
      {10, 99999, 100000, 0, 2147483647},  // new levels
      {11, 5, 5, 1, 0},                    // one raised, the others lower
      {11, 5, 5, 1, 0},                    // nothing changes
      {12, 100000, 100001, 2, 2147483647, 3, 4, 5, 6, 7, 8},
  };
  std::string text = "{}";
  auto index = IndexLevels(text);
  ASSERT_TRUE(index);
  LevelValues full;
  for (const auto& sent : pushes) {
    const bool changed = MergeMax(full, sent);
    const auto got = MergeIndexedLevels(text, *index, sent);
    ASSERT_TRUE(got) << text;
    ASSERT_EQ(got->changed, changed) << text;
    if (!changed) continue;
    EXPECT_EQ(got->text, LevelsJson(full));
    ExpectIndexOf(got->index, got->text);
    text = got->text;
    index = *got->index;
  }
  // Of a text one level shorter, or of another length: the merge leaves the text to the walk.
  const auto shorter = IndexLevels(R"({"1":12})");
  EXPECT_FALSE(MergeIndexedLevels(text, *shorter, {13}));
  EXPECT_FALSE(MergeIndexedLevels(text + " ", *index, {13}));
  EXPECT_FALSE(MergeIndexedLevels("{}", *index, {13}));
  // A value below 0 raises no stored level, as the full merge takes it; a new level of one is the
  // full merge's.
  const auto lower = MergeIndexedLevels(text, *index, {-1});
  ASSERT_TRUE(lower);
  EXPECT_FALSE(lower->changed);
  LevelValues longer(full.size() + 1, 0);
  longer.back() = -1;
  EXPECT_FALSE(MergeIndexedLevels(text, *index, longer)) << "a new level below 0 is for the full merge";
}

TEST(GameServerCounters, ReplacesOnlyTheSentCounters) {
  auto stored = ParseCountersText(R"({"Lifes":5,"Gems":"10","Bomb":1})", "BOOSTS");
  EXPECT_FALSE(ReplaceCounters(stored, ParseCountersText(R"({"Gems":10})", "BOOSTS")));
  EXPECT_TRUE(ReplaceCounters(stored, ParseCountersText(R"({"Gems":3,"Hand":2})", "BOOSTS")));
  EXPECT_EQ(CountersJson(stored), R"({"Lifes":5,"Gems":3,"Bomb":1,"Hand":2})");
  EXPECT_THROW(ParseCountersText(R"({"Coins":1})", "BOOSTS"), RequestError);
  EXPECT_THROW(ParseCountersText(R"({"Lifes":-1})", "BOOSTS"), RequestError);
}

TEST(GameServerPayload, IsOneLifeOrGemsCount) {
  EXPECT_EQ(ParsePayload(R"({"life":0})", "REQDATA"), (Payload{"life", 0}));
  EXPECT_EQ(ParsePayload(R"({"gems":"10"})", "REQDATA"), (Payload{"gems", 10}));
  // A text of digits is judged by its value, as in the per-level texts, whatever its leading zeros.
  EXPECT_EQ(ParsePayload(R"({"gems":"000000000010"})", "REQDATA"), (Payload{"gems", 10}));
  EXPECT_EQ(PayloadJson(Payload{"life", 1}), R"({"life":1})");
  const std::string_view bad[] = {"",
                                  "{}",
                                  R"({"coins":1})",
                                  R"({"life":1,"gems":1})",
                                  R"({"life":-1})",
                                  R"({"life":"x"})",
                                  R"(["life",1])",
                                  R"({"life":"0002147483648"})"};
  for (auto text : bad) EXPECT_THROW(ParsePayload(text, "REQDATA"), RequestError) << text;
  // The canonical text is read without a parse; a leading blank sends the same payload through
  // the parse, which must agree on every text, taken or refused.
  const std::string_view forms[] = {R"({"life":1})",           R"({"gems":2147483647})", R"({"gems":2147483648})",
                                    R"({"life":0})",           R"({"life":01})",         R"({"life":-0})",
                                    R"({"life":-1})",          R"({"life":+1})",         R"({"life":1.0})",
                                    R"({"life":99999999999})", R"({"lifx":1})",          R"({"life":})",
                                    R"({"life":1}})",          R"({"life":1})"};
  for (auto text : forms) {
    const auto read = [](std::string_view t) -> std::optional<Payload> {
      try {
        return ParsePayload(t, "REQDATA");
      } catch (const RequestError&) {
        return std::nullopt;
      }
    };
    EXPECT_EQ(read(text), read(" " + std::string(text))) << text;
  }
  EXPECT_EQ(ParsePayload(R"({"gems":2147483647})", "REQDATA"), (Payload{"gems", 2147483647}));
}

// The writer compares a stored payload with the text it would write instead of building that text:
// only the exact canonical text matches, not one that differs by a byte, a digit or a blank.
TEST(GameServerPayload, MatchesOnlyItsCanonicalText) {
  const Payload life{"life", 1}, gems{"gems", 10};
  EXPECT_TRUE(IsPayloadJson(PayloadJson(life), life));
  EXPECT_TRUE(IsPayloadJson(PayloadJson(gems), gems));
  EXPECT_TRUE(IsPayloadJson(R"({"life":2147483647})", Payload{"life", 2147483647}));
  const std::string_view others[] = {"",
                                     R"({"life":1)",
                                     R"({"life":1}})",
                                     R"({"life":10})",
                                     R"({"life":0})",
                                     R"({"gems":1})",
                                     R"({"lifx":1})",
                                     R"({"life": 1})",
                                     R"({"life":"1"})",
                                     R"({'life':1})",
                                     R"(["life":1])"};
  for (auto text : others) EXPECT_FALSE(IsPayloadJson(text, life)) << text;
}

// Whatever bytes a request path holds, its access-log line is valid JSON (Boost.JSON refuses
// invalid UTF-8) and keeps the valid characters.
TEST(GameServerAccessLog, EveryLineIsValidJson) {
  const struct {
    std::string_view path;
    std::string_view logged;
  } cases[] = {
      {"/plumswirlv1/getplayerdata", "/plumswirlv1/getplayerdata"},
      {"/a\xff\xfe", "/a\xef\xbf\xbd\xef\xbf\xbd"},                            // never UTF-8 bytes
      {"/a\xc3", "/a\xef\xbf\xbd"},                                            // a sequence cut short at the end
      {"/\xc3(x", "/\xef\xbf\xbd(x"},                                          // cut short inside
      {"/\xc0\xaf", "/\xef\xbf\xbd\xef\xbf\xbd"},                              // an overlong "/"
      {"/\xed\xa0\x80", "/\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},              // a surrogate
      {"/J\xc3\xbcrgen/\xf0\x9f\x8d\xaf", "/J\xc3\xbcrgen/\xf0\x9f\x8d\xaf"},  // valid UTF-8 stays
      {"/\"quoted\\\x01", "/\"quoted\\\x01"},
  };
  for (const auto& c : cases) {
    AccessRecord record;
    record.remote = "127.0.0.1";
    record.method = "POST";
    record.path = c.path;
    record.status = 404;
    const auto line = AccessLine(record, std::chrono::system_clock::time_point{});
    boost::system::error_code ec;
    const auto parsed = boost::json::parse(line, ec);
    ASSERT_FALSE(ec) << testing::PrintToString(std::string(c.path)) << ": " << line;
    EXPECT_EQ(parsed.at("path").as_string(), c.logged) << testing::PrintToString(std::string(c.path));
  }
}

// A caller's /log quota: a minute's worth at once, then refilled at the quota's pace; each caller
// on its own.
TEST(GameServerLogQuota, RefillsAtTheQuotasPace) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  LogQuota quota({.textsPerMinute = 3, .bytesPerMinute = 1000}, [&] { return now; });
  EXPECT_TRUE(quota.Fits(1000));
  EXPECT_FALSE(quota.Fits(1001));
  EXPECT_EQ(quota.Take("ann", 10), 0);
  EXPECT_EQ(quota.Take("ann", 10), 0);
  EXPECT_EQ(quota.Take("ann", 10), 0);
  EXPECT_EQ(quota.Take("ann", 10), 20) << "one text comes back every 20 seconds";
  EXPECT_EQ(quota.Take("bob", 900), 0) << "a quota of his own";
  EXPECT_EQ(quota.Take("bob", 200), 6) << "100 bytes missing, 1000 come in a minute";
  now += std::chrono::seconds(20);
  EXPECT_EQ(quota.Take("ann", 10), 0);
  EXPECT_GE(quota.Take("ann", 10), 1) << "a refused attempt takes nothing, but there is no more yet";
  now += std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(quota.Take("ann", 10), 0) << "never more than a minute's worth";
  EXPECT_GT(quota.Take("ann", 10), 0);

  LogQuota unlimited({.textsPerMinute = 0, .bytesPerMinute = 0});
  for (int i = 0; i < 100; ++i) EXPECT_EQ(unlimited.Take("ann", 1 << 20), 0);
  EXPECT_TRUE(unlimited.Fits(1 << 30));
}

}  // namespace
}  // namespace nectar::gameserver
