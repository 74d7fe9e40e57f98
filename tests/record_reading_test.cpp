// Reading player-record arrays into the leaderboard cache: the one-pass reading agrees with a
// Boost.JSON tree of the whole reply on every reply (what fails, and the JSON the cache writes
// back), and the cache's score tables find, patch and write back members whatever their names and
// values.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/RecordJson.h"
#include "server/RecordSetReader.h"
#include "server/UsualRecordReading.h"

namespace nectar {
namespace {

namespace json = boost::json;

// What both fetches stored before the compact cache: the array parsed by Boost.JSON, each
// "score_data" text replaced by its object. Empty when the reply is refused.
std::string ReferenceCache(const std::string& reply) {
  boost::system::error_code ec;
  json::value parsed = json::parse(reply, ec);
  if (ec || !parsed.is_array()) return "";
  for (auto& element : parsed.get_array()) {
    json::object* record = element.if_object();
    json::value* scores = record ? record->if_contains("score_data") : nullptr;
    if (!scores || !MakeObject(*scores)) return "";
  }
  return json::serialize(parsed);
}

// Replies of every kind: kept, with odd names and values, repeated keys, escapes, deep nesting, and
// refused.
const std::vector<std::string>& Replies() {
  static const std::vector<std::string> replies = {
      R"([])", R"([{"fb_id":"1","name":"A","score_data":{"1":5,"2":"7","3":-2147483648}}])",
      R"([{"score_data":"{\"1\":50,\"4\":\"120\"}","fb_id":101,"extra":[1,{"a":null}],"name":true}])",
      // names that are no level in decimal, and values that are no whole number
      R"([{"fb_id":"1","score_data":{"01":1,"-0":2,"":3," 1":4,"2147483648":5,"-7":6}}])",
      R"([{"fb_id":"1","score_data":{"1":12.5,"2":1e400,"3":3000000000,"4":18446744073709551615,"5":-9223372036854775809}}])",
      // repeated keys keep their first place and take the last value
      R"([{"fb_id":"1","fb_id":"2","score_data":{"1":1,"2":2,"1":9},"name":"x","name":7}])",
      R"([{"fb_id":"1","score_data":7,"score_data":{"1":1}}])",
      R"([{"fb_id":"1","score_data":{"1":1},"score_data":"none"}])",
      // escapes and UTF-8
      R"([{"fb_id":"\u0041\n","name":"Zo\u00eb \"Z\" \\ \ud83d\udc1d","score_data":{"\u0031":1}}])",
      // keys and texts that arrive in parts (escapes)
      R"([{"fb\u005fid":"1\n2","score\u005fdata":{"\u0032":"1\u0032","x\ty":[{"k\u00e9":"v\"w"}]},"n\u0061me":"\u00e9"}])",
      // deep nesting around Boost.JSON's limit
      "[{\"score_data\":{},\"deep\":" + std::string(28, '[') + std::string(28, ']') + "}]",
      "[{\"score_data\":{},\"deep\":" + std::string(40, '[') + std::string(40, ']') + "}]",
      // refused
      "", "[{", "Gateway busy", " Error", "\xEF\xBB\xBF[]", R"({"fb_id":"1","score_data":{}})",
      R"([{"fb_id":"1","score_data":{}},5])", R"([{"fb_id":"1","score_data":{}},{"fb_id":"2"}])",
      R"([{"fb_id":"1","score_data":"[1]"}])", R"([{"fb_id":"1","score_data":"{\"1\":"}])",
      "[{\"fb_id\":\"\xC3\x28\",\"score_data\":{}}]", R"([{"score_data":{}}] [])", R"([{"a":"\ud800"}])",
      // a lone trailing surrogate, and one in a key that never closes
      R"([{"a":"\udc91"}])", R"([{"Bte\uc999599e\udc9199er\":8].)",
      // a leading surrogate followed by another leading one
      R"([{"a":"\ud99e\udb91"}])", R"([{"Bte\uc9995599ec9995599e\ud99e\udb9199daer\"score_data:8x].)"};
  return replies;
}

TEST(RecordReading, TheOnePassReadingAgreesWithATreeOfTheReply) {
  for (const auto& reply : Replies()) {
    SCOPED_TRACE(reply);
    const RecordSet fast = ReadRecordSet(reply);  // one pass
    const RecordSet reference = ReadRecordSetWithBoost(reply);
    EXPECT_EQ(fast.failure, reference.failure);
    EXPECT_EQ(fast.reason, reference.reason);
    EXPECT_EQ(fast.entry, reference.entry);
    const std::string expected = ReferenceCache(reply);
    if (fast.failure == RecordSet::Failure::None) {
      EXPECT_EQ(fast.cache.ToJson(), expected);
      EXPECT_EQ(reference.cache.ToJson(), expected);
      EXPECT_EQ(json::serialize(fast.cache.ToArray()), expected);
    } else {
      EXPECT_EQ(expected, "") << "refused, though the array can be stored";
    }
  }
}

// A member nested `depth` arrays deep, in the one record of an array: a reply `depth` + 2 deep.
std::string NestedReply(int depth) {
  return "[{\"score_data\":{\"1\":1},\"deep\":" + std::string(depth, '[') + std::string(depth, ']') + "}]";
}

// The On-Demand reading takes the usual shape and gives exactly the records of the Boost.JSON
// reading; it gives up on anything else, which the Boost.JSON reading alone then reads or refuses,
// with its own wording.
TEST(RecordReading, TheOnDemandReadingTakesOnlyWhatItReadsExactly) {
  using namespace std::string_literals;
  const struct {
    std::string reply;
    bool usual;
  } cases[] = {
      {"[]", true},
      {R"([{"fb_id":"1","name":"Zoë","score_data":{"1":5,"2":-0,"1":9,"x":-2147483648},"level_stars":{"1":3},)"
       R"("boosts":{"Gems":1,"Gems":2}},{"score_data":{},"fb_id":"2","score_data":{"7":2147483647}}])",
       true},
      {" \t\r\n[ {\"score_data\" :{ \"1\" : 5 } ,\"fb_id\": \"1\"\n} ] \n", true},
      {R"([{"fb_id":101,"name":null,"score_data":{},"extra":[1,{"a":true,"a":"b"}],"big":18446744073709551615}])",
       true},
      {NestedReply(30), true},  // as deep as Boost.JSON reads
      // names that begin as the next level and are none, or are a level out of turn
      {R"([{"score_data":{"1":1,"2x":2,"3":3}},{"score_data":{"1":1,"02":2,"2":3}},{"score_data":{"0":1,"1":2}},)"
       R"({"score_data":{"1":1,"2":2,"1234567890":3,"3":4,"0000000004":5,"4":6}}])",
       true},
      // escapes in keys and texts
      {R"([{"fb\u005fid":"1","score_data":{}}])", false},
      {R"([{"name":"A\"B","score_data":{}}])", false},
      {R"([{"score_data":{"\u0031":1}}])", false},
      {R"([{"score_data":{"1":1},"name":"\ud800"}])", false},
      // scores that are no whole number of 32 bits, and scores in a text
      {R"([{"score_data":{"1":"5"}}])", false},
      {R"([{"score_data":{"1":1.0}}])", false},
      {R"([{"score_data":{"1":1e2}}])", false},
      {R"([{"score_data":{"1":2147483648}}])", false},
      {R"([{"score_data":{"1":-2147483649}}])", false},
      {R"([{"score_data":{"1":18446744073709551616}}])", false},
      {R"([{"score_data":{"1":null}}])", false},
      {R"([{"score_data":"{\"1\":5}"}])", false},
      // fractions in other members: Boost.JSON reads this one's last digit by where it lies
      {R"([{"x":44.04490522473354444448,"score_data":{"1":1}}])", false},
      {R"([{"score_data":{},"n":-0.0,"e":[{"e":1e400}]}])", false},
      // what only Boost.JSON refuses in its own words
      {"\xEF\xBB\xBF[]", false},
      {"[] []", false},
      {"[]x", false},
      {"[{\"score_data\":{}}]\0"s, false},
      {NestedReply(31), false},
      {"[{\"a\":\"\x01\",\"score_data\":{}}]", false},
      {"[{\"fb_id\":\"\xC3\x28\",\"score_data\":{}}]", false},
      {"[{\"fb_id\":\"\xED\xA0\x80\",\"score_data\":{}}]", false},
      {"[{\"score_data\":{\"1\":01}}]", false},
      {"[{\"score_data\":{\"1\":5,}}]", false},
      {"[{\"score_data\":{\"1\":5}}", false},
      {"[{\"score_data\":{\"1\":5}}}", false},
      {"[{\"score_data\":{\"1\" 5}}]", false},
      {"[{\"score_data\":{}},{\"x\":tru}]", false},
      {R"([{"score_data":{}},5])", false},
      {R"([{"fb_id":"1"}])", false},
      {R"({"score_data":{}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    std::string buffer = c.reply + std::string(kOnDemandPadding, '\0');
    const auto usual = ReadUsualRecordSet(buffer.data(), c.reply.size(), buffer.size(), nullptr);
    const RecordSet exact = ReadRecordSetExactly(c.reply);
    const RecordSet read = ReadRecordSet(c.reply);
    EXPECT_EQ(usual.has_value(), c.usual);
    EXPECT_EQ(read.failure, exact.failure);
    EXPECT_EQ(read.reason, exact.reason);
    EXPECT_EQ(read.entry, exact.entry);
    EXPECT_EQ(read.cache.ToJson(), exact.cache.ToJson());
    if (!usual) continue;
    ASSERT_EQ(exact.failure, RecordSet::Failure::None);
    EXPECT_EQ(usual->cache.ToJson(), exact.cache.ToJson());
    ASSERT_EQ(usual->cache.size(), exact.cache.size());
    for (std::size_t i = 0; i < exact.cache.size(); ++i) {
      EXPECT_EQ(usual->cache.entries[i].id, exact.cache.entries[i].id);
      EXPECT_EQ(usual->cache.entries[i].name, exact.cache.entries[i].name);
    }
  }
}

// A reply read in parts reads as the whole reply does, wherever it is cut: in two at every byte, and
// a byte at a time (tokens, escapes and names split across parts; parts after a failure).
TEST(RecordReading, AReplyInPartsReadsAsTheWholeReply) {
  auto expectSame = [](const RecordSet& parts, const RecordSet& whole) {
    EXPECT_EQ(parts.failure, whole.failure);
    EXPECT_EQ(parts.reason, whole.reason);
    EXPECT_EQ(parts.entry, whole.entry);
    EXPECT_EQ(parts.cache.ToJson(), whole.cache.ToJson());
  };
  for (const auto& reply : Replies()) {
    SCOPED_TRACE(reply);
    const RecordSet whole = ReadRecordSet(reply);
    const std::string_view text = reply;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      SCOPED_TRACE(cut);
      RecordSetStream stream;
      // Each part lives only for its Read: a name kept from a part must be a copy.
      std::string head(text.substr(0, cut));
      stream.Read(head);
      head.assign(head.size(), '#');
      stream.Read(std::string(text.substr(cut)));
      expectSame(stream.Finish(), whole);
    }
    RecordSetStream bytes;
    for (std::size_t at = 0; at < text.size(); ++at) {
      std::string part(1, text[at]);
      bytes.Read(part);
      part = "#";
    }
    expectSame(bytes.Finish(), whole);
  }
}

// A stream whose buffer starts with a label reads only the reply after it, and hands on the label
// and the reply byte for byte, without the reading's padding: after a reading that keeps the records
// or refuses them, or with no reading at all (the server's error answer), the length announced or
// not.
TEST(RecordReading, ALabelledStreamReadsTheReplyAndHandsOnTheLabelAndTheReply) {
  const std::string label = "Got PLayer All Data";
  for (const auto& reply : Replies()) {
    SCOPED_TRACE(reply);
    const RecordSet whole = ReadRecordSet(reply);
    for (const bool announced : {false, true}) {
      for (const bool read : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "announced " << announced << ", read " << read);
        RecordSetStream stream(label);
        if (announced) stream.Expect(reply.size());
        const std::string_view text = reply;
        stream.Read(text.substr(0, text.size() / 2));
        stream.Read(text.substr(text.size() / 2));
        if (read) {
          const RecordSet set = stream.Finish();
          EXPECT_EQ(set.failure, whole.failure);
          EXPECT_EQ(set.reason, whole.reason);
          EXPECT_EQ(set.entry, whole.entry);
          EXPECT_EQ(set.cache.ToJson(), whole.cache.ToJson());
        }
        EXPECT_EQ(std::move(stream).Take(), label + reply);
      }
    }
  }
}

TEST(RecordReading, FailuresNameTheEntry) {
  const struct {
    std::string reply;
    RecordSet::Failure failure;
    std::size_t entry;
  } cases[] = {
      {"[{", RecordSet::Failure::NotJson, 0},
      {R"("text")", RecordSet::Failure::NotArray, 0},
      {R"([{"score_data":{}},{"score_data":{}},[]])", RecordSet::Failure::BadScores, 2},
      {R"([{"score_data":{}},{"score_data":"{}"},{"score_data":null}])", RecordSet::Failure::BadScores, 2},
  };
  for (const auto& c : cases) {
    const RecordSet set = ReadRecordSet(c.reply);
    EXPECT_EQ(set.failure, c.failure) << c.reply;
    EXPECT_EQ(set.entry, c.entry) << c.reply;
  }
  EXPECT_EQ(ReadRecordSet("[{").reason, ReadRecordSetWithBoost("[{").reason) << "Boost.JSON's wording";
}

// A players' array of `friends` records with `levels` scores each, the size of a heavy player's.
std::string ScoreArray(int friends, int levels) {
  std::string out = "[";
  for (int f = 0; f < friends; ++f) {
    out += (f > 0 ? ",{\"fb_id\":\"" : "{\"fb_id\":\"") + std::to_string(f) + "\",\"score_data\":{";
    for (int k = 1; k <= levels; ++k)
      out += (k > 1 ? ",\"" : "\"") + std::to_string(k) + "\":" + std::to_string(k * 7 + f);
    out += "}}";
  }
  return out + "]";
}

// A reply whose length was announced reads its score tables into one block sized from it: the
// same cache whatever the announcement (right, too large, or too small for the block to hold every
// table), and the cache and its copies stay whole after the reading and each other are gone.
TEST(RecordReading, AnAnnouncedReplyReadsTheSameIntoItsBlock) {
  auto readAnnounced = [](const std::string& reply, std::size_t announced) {
    RecordSetStream stream;
    stream.Expect(announced);
    const std::size_t half = reply.size() / 2;
    stream.Read(std::string_view(reply).substr(0, half));
    stream.Read(std::string_view(reply).substr(half));
    return stream.Finish();
  };
  for (const auto& reply : Replies()) {
    SCOPED_TRACE(reply);
    const RecordSet whole = ReadRecordSet(reply);
    const RecordSet announced = readAnnounced(reply, 16u << 20);
    EXPECT_EQ(announced.failure, whole.failure);
    EXPECT_EQ(announced.reason, whole.reason);
    EXPECT_EQ(announced.cache.ToJson(), whole.cache.ToJson());
  }

  const std::string heavy = ScoreArray(300, 1000);  // 3.3 MB, 1.2 MB of tables
  const std::string expected = ReadRecordSet(heavy).cache.ToJson();
  const std::size_t announcements[] = {heavy.size(), (27u << 20) / 10 /* a block that runs out */};
  for (const std::size_t announced : announcements) {
    SCOPED_TRACE(announced);
    std::optional<LeaderboardCache> copy;
    LeaderboardEntry moved;
    {
      RecordSet set = readAnnounced(heavy, announced);
      ASSERT_EQ(set.failure, RecordSet::Failure::None);
      EXPECT_EQ(set.cache.ToJson(), expected);
      copy = set.cache;
      moved = std::move(set.cache.entries[299]);
    }
    // The reading and its set are gone: the copy and the moved entry still read, patch and grow.
    copy->entries[0].scores.Set(1001, 5);
    moved.scores.Set(1001, 6);
    moved.scores.Set(3, 7);
    EXPECT_EQ(copy->entries[0].scores.Find(1001)->Decimal(), 5);
    EXPECT_EQ(moved.scores.Find(1001)->Decimal(), 6);
    EXPECT_EQ(moved.scores.Find(3)->Decimal(), 7);
    EXPECT_EQ(moved.scores.Find(1000)->Decimal(), 1000 * 7 + 299);
    EXPECT_EQ(copy->entries[299].scores.Find(1000)->Decimal(), 1000 * 7 + 299);
  }
}

// Look-ups by level, in order or not, and the patch that replaces a member in place or appends it.
// Replies long enough for records to be read while the rest arrives, where only a later part shows
// the reply to be unusual or refused: read in parts of every size, labelled and announced as the
// full fetch's or not, each gives what the Boost.JSON reading of the whole reply gives, and the
// stream's text is still the label and the reply.
TEST(RecordReading, ARecordSetReadWhileItArrivesReadsAsTheExactReading) {
  const std::string records = ScoreArray(12, 20);
  const std::string head = records.substr(0, records.size() - 1);  // every record, the array still open
  const std::string late = R"({"fb_id":"x","score_data":{"1":1}})";
  const std::string replies[] = {
      records,
      " \n" + records + " \t",
      head + R"(,{"fb_id":"\u0041","score_data":{"1":1}}])",  // an escape: read exactly
      head + R"(,{"fb_id":"y","score_data":{"1":1.5},"n":2.5}])",
      head + R"(,{"a":"}\"{[","score_data":{"1":1}},)" + late + "]",  // braces and quotes in a text
      head + ",7]",
      head + R"(,{"fb_id":"y"}])",
      head + "," + late + "]]",
      head + "," + late,
      head + ",," + late + "]",
      head + " " + late + "]",
      head + "," + late + ",]",
      head + ",{\"fb_id\":\"\xC3\x28\",\"score_data\":{}}]",
      head + R"(,{"a":[}],)" + late + "]",
      head + R"(,{"a":1 "score_data":{}},)" + late + "]",
      // a "},{" inside a record, and what follows the last record read ahead far from it
      head + R"(,{"a":[{"b":1},{"c":2}],"score_data":{"1":1}},)" + late + "," + late + "]",
      head + std::string(80, ' ') + "]",
      head + "," + std::string(80, ' ') + "]",
      head + "]" + std::string(80, ' ') + "x",
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply.substr(head.size() > reply.size() ? 0 : head.size() - 8));
    const RecordSet exact = ReadRecordSetExactly(reply);
    for (const std::size_t partSize : {1u, 7u, 64u, 1000u}) {
      for (const bool fullFetch : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "parts of " << partSize << (fullFetch ? ", labelled" : ""));
        RecordSetStream stream(fullFetch ? "Got PLayer All Data" : "");
        if (fullFetch) stream.Expect(reply.size());
        for (std::size_t at = 0; at < reply.size(); at += partSize) {
          std::string part = reply.substr(at, partSize);
          stream.Read(part);
          part.assign(part.size(), '#');
          stream.ReadAhead();
        }
        const RecordSet set = stream.Finish();
        EXPECT_EQ(set.failure, exact.failure);
        EXPECT_EQ(set.reason, exact.reason);
        EXPECT_EQ(set.entry, exact.entry);
        EXPECT_EQ(set.cache.ToJson(), exact.cache.ToJson());
        EXPECT_EQ(std::move(stream).Take(), (fullFetch ? "Got PLayer All Data" : "") + reply) << "the text as it came";
      }
    }
  }
}

// A rest of a megabyte or more, left when the last part is in, is read in two halves at once, the
// records between the two halves last: whatever lies there (an unusual record, a "},{" in a text, a
// fault), in the first half, between the halves or in the second, and whether or not records were
// read ahead, the reading gives what the Boost.JSON reading gives.
TEST(RecordReading, ALargeRestReadInTwoHalvesReadsAsTheExactReading) {
  const std::string heavy = ScoreArray(110, 1000);  // 1.3 MB of 11.6 KB records
  // Boundaries between records around the middle, where the halves meet: in the first half, at its
  // end, after the records between the halves, in the second half.
  std::vector<std::size_t> near;
  for (std::size_t at = heavy.find("},{", heavy.size() / 2 - 15000); near.size() < 4; at = heavy.find("},{", at + 1))
    near.push_back(at + 1);  // the comma
  const std::string odd[] = {
      R"({"fb_id":"\u0041","score_data":{"1":1}})",         // an escape: read exactly
      R"({"fb_id":"a","b":"},{\"c\":{","score_data":{}})",  // a boundary that is none
      R"({"fb_id":"a","score_data":{"1":1.5}})",            // a score that is no whole number
      R"({"fb_id":"a","score_data":{"1":1},})",             // refused
  };
  std::vector<std::string> replies{heavy, heavy.substr(0, heavy.size() - 1) + ",7]"};
  for (const auto& record : odd)
    for (const std::size_t comma : near)
      replies.push_back(heavy.substr(0, comma + 1) + record + "," + heavy.substr(comma + 1));
  for (const auto& reply : replies) {
    const RecordSet exact = ReadRecordSetExactly(reply);
    for (const std::size_t readAhead : {std::size_t{0}, std::size_t{100000}}) {
      SCOPED_TRACE(::testing::Message() << reply.size() << " bytes, " << readAhead << " read ahead");
      RecordSetStream stream("Got PLayer All Data");
      stream.Expect(reply.size());
      stream.Read(std::string_view(reply).substr(0, readAhead));
      if (readAhead > 0) stream.ReadAhead();
      stream.Read(std::string_view(reply).substr(readAhead));
      const RecordSet set = stream.Finish();
      EXPECT_EQ(set.failure, exact.failure);
      EXPECT_EQ(set.reason, exact.reason);
      EXPECT_EQ(set.entry, exact.entry);
      EXPECT_EQ(set.cache.ToJson(), exact.cache.ToJson());
      EXPECT_EQ(std::move(stream).Take(), "Got PLayer All Data" + reply);
    }
  }
}

TEST(RecordReading, ScoreTablesFindAndPatchMembersByLevel) {
  RecordSet set = ReadRecordSet(R"([{"fb_id":"1","score_data":{"1":10,"2":"20","4":40,"x":1,"05":5,"3":12.5}}])");
  ASSERT_EQ(set.failure, RecordSet::Failure::None);
  ScoreTable& scores = set.cache.entries[0].scores;
  EXPECT_EQ(scores.Find(1)->Decimal(), 10);
  EXPECT_EQ(scores.Find(2)->Decimal(), 20);
  EXPECT_EQ(scores.Find(2)->Text(), "20");
  EXPECT_EQ(scores.Find(4)->Decimal(), 40);
  EXPECT_FALSE(scores.Find(5)) << "\"05\" is not level 5";
  EXPECT_EQ(scores.Find(std::string_view("05"))->Decimal(), 5);
  EXPECT_FALSE(scores.Find(3)->Decimal()) << "a fraction";
  EXPECT_FALSE(scores.Find(0));
  EXPECT_FALSE(scores.Find(-1));

  scores.Set(2, 22);
  scores.Set(3, 33);
  scores.Set(7, 70);
  EXPECT_EQ(set.cache.ToJson(), R"([{"fb_id":"1","score_data":{"1":10,"2":22,"4":40,"x":1,"05":5,"3":33,"7":70}}])");

  // A table in level order looks up directly; a patch beyond its end keeps it so.
  RecordSet ordered = ReadRecordSet(R"([{"score_data":{"1":1,"2":2,"3":3}}])");
  ScoreTable& inOrder = ordered.cache.entries[0].scores;
  inOrder.Set(4, 4);
  inOrder.Set(2, 20);
  for (std::int32_t level = 1; level <= 4; ++level) EXPECT_TRUE(inOrder.Find(level)) << level;
  EXPECT_EQ(inOrder.Find(2)->Decimal(), 20);
  EXPECT_EQ(ordered.cache.ToJson(), R"([{"score_data":{"1":1,"2":20,"3":3,"4":4}}])");
  // A level out of order, and then an odd value, keep every cell before them as it was.
  inOrder.Set(6, 60);
  inOrder.Add("1", boost::json::value("one"));
  EXPECT_FALSE(inOrder.Find(5));
  EXPECT_EQ(inOrder.Find(6)->Decimal(), 60);
  EXPECT_EQ(inOrder.Find(4)->Decimal(), 4);
  EXPECT_EQ(ordered.cache.ToJson(), R"([{"score_data":{"1":"one","2":20,"3":3,"4":4,"6":60}}])");
}

}  // namespace
}  // namespace nectar
