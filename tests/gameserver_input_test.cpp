// The game server's input rules on their own: id lists, UTF-8, per-level texts, payloads.
#include <gtest/gtest.h>

#include "gameserver/Ids.h"
#include "gameserver/Payload.h"
#include "gameserver/Progress.h"
#include "gameserver/RequestError.h"
#include "gameserver/Utf8.h"

namespace nectar::server {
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

TEST(GameServerLevels, ReadsTheClientsTexts) {
  EXPECT_EQ(ParseLevelText("{}", "SCORE_DATA"), LevelValues{});
  EXPECT_EQ(ParseLevelText(R"({"1":"120","2":"0","3":"340"})", "SCORE_DATA"), (LevelValues{120, 0, 340}));
  EXPECT_EQ(ParseLevelText(R"({"1":3,"2":1})", "LEVELSTARS"), (LevelValues{3, 1}));
  EXPECT_EQ(ParseLevelText(R"({"1":2147483647})", "SCORE_DATA"), LevelValues{2147483647});
  const std::string_view bad[] = {
      "[]", "{", R"({"2":1})", R"({"1":1,"3":1})", R"({"2":1,"1":1})", R"({"01":1})", R"({"1":-1})",
      R"({"1":"-1"})", R"({"1":1.5})", R"({"1":"1e3"})", R"({"1":true})", R"({"1":2147483648})",
      R"({"1":"99999999999"})", R"({"1":" 1"})",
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
  EXPECT_EQ(PayloadJson(Payload{"life", 1}), R"({"life":1})");
  const std::string_view bad[] = {"", "{}", R"({"coins":1})", R"({"life":1,"gems":1})", R"({"life":-1})",
                                  R"({"life":"x"})", R"(["life",1])"};
  for (auto text : bad) EXPECT_THROW(ParsePayload(text, "REQDATA"), RequestError) << text;
}

}  // namespace
}  // namespace nectar::server
