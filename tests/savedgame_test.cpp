// The saved-game files: the MS-NRBF codec of a ProgressSnapshot, StorageHandler's saves and
// loads, and conformance with .NET's own BinaryFormatter (Mono's), which must read what we write
// and write what we read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/App.h"
#include "platform/engine/Log.h"
#include "platform/engine/Preferences.h"
#include "player/Nrbf.h"
#include "player/NrbfSnapshot.h"
#include "player/PreferenceKeys.h"
#include "player/ProgressSnapshot.h"
#include "player/StorageHandler.h"
#include "support/TempDir.h"

namespace nectar {
namespace {

namespace fs = std::filesystem;
using nrbf::BinaryType;
using nrbf::FormatError;
using nrbf::PrimitiveType;
using nrbf::RecordType;
using Ints = std::vector<std::int32_t>;

// The position of a key pairs it with the value at the same index in Progress::boosts: "Lifes" is
// 5, "Gems" 10, "Stripes" kMax. The order matters too, since the loader compares a file's keys by
// position and reports "key 0 is ..., not Lifes".
const std::vector<std::string> kKeys = {"Lifes", "Gems",          "ExtraMoves", "Stripes",      "ExtraTime",
                                        "Bomb",  "Colorful_bomb", "Hand",       "Random_color", "Packages"};
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The progress of `levels` levels, with the extremes of Int32 among the values.
struct Progress {
  // boosts runs parallel to kKeys. stars and scores hold level n at index n - 1, so both are as
  // long as levelsPlayed.
  Ints boosts, stars, scores;
  std::int32_t levelsPlayed = 0;
};

// The values depend on `levels` alone, so two calls with the same count agree and a test can
// rebuild its expectation. Level 1 gets 1 star and score 7919, level 2 gets 2 and kMin, level 3
// gets 3 and kMax, level 4 gets 0 and 31676. The extremes therefore appear among the scores only
// from two and three levels up, while the boosts carry both at every size.
Progress MakeProgress(std::int32_t levels) {
  Progress p;
  p.boosts = {5, 10, 0, kMax, kMin, -1, 2, 3, 4, 99};
  for (std::int32_t i = 1; i <= levels; ++i) {
    p.stars.push_back(i % 4);
    p.scores.push_back(i == 2 ? kMin : i == 3 ? kMax : (i * 7919) % 100000);
  }
  p.levelsPlayed = levels;
  return p;
}

// Overwrites keys but removes none: storing fewer levels over more leaves the higher levels' keys
// behind. Tests that need an exact store begin with a new Device or call DeleteAll first.
void Store(engine::Preferences& prefs, const Progress& p) {
  for (std::size_t i = 0; i < kKeys.size(); ++i) prefs.SetInt(kKeys[i], p.boosts[i]);
  // Level keys count from 1 and the vectors from 0, hence n - 1.
  for (std::size_t n = 1; n <= p.stars.size(); ++n)
    prefs.SetInt(keys::Level(static_cast<std::int32_t>(n)), p.stars[n - 1]);
  for (std::size_t n = 1; n <= p.scores.size(); ++n)
    prefs.SetInt(keys::Score(static_cast<std::int32_t>(n)), p.scores[n - 1]);
  prefs.SetInt("LevelsPlayed", p.levelsPlayed);
}

// boostersKeyList is left as the ProgressSnapshot constructor makes it. The tests count on that
// being the ten names of kKeys in the same order.
ProgressSnapshot SnapshotOf(const Progress& p) {
  ProgressSnapshot s;
  s.boosts = p.boosts;
  s.level_stars = p.stars;
  s.scores = p.scores;
  s.LevelsPlayed = p.levelsPlayed;
  return s;
}

// Uses EXPECT rather than ASSERT, so one call reports each differing field; `what` tells the cases
// of a loop apart.
void ExpectSame(const ProgressSnapshot& actual, const ProgressSnapshot& expected, const std::string& what) {
  EXPECT_EQ(actual.boostersKeyList, expected.boostersKeyList) << what;
  EXPECT_EQ(actual.boosts, expected.boosts) << what;
  EXPECT_EQ(actual.level_stars, expected.level_stars) << what;
  EXPECT_EQ(actual.scores, expected.scores) << what;
  EXPECT_EQ(actual.LevelsPlayed, expected.LevelsPlayed) << what;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ---- the codec -------------------------------------------------------------------------------

TEST(NrbfSnapshotTest, DecodesWhatItEncodes) {
  struct Case {
    const char* name;
    ProgressSnapshot snapshot;
  };
  std::vector<Case> cases = {{"no levels", SnapshotOf(MakeProgress(0))},
                             {"three levels", SnapshotOf(MakeProgress(3))},
                             {"10,000 levels", SnapshotOf(MakeProgress(10000))}};
  // Keys whose length prefixes take two and three bytes, and text that is not ASCII.
  ProgressSnapshot odd = SnapshotOf(MakeProgress(1));
  // Lengths are written seven bits to a byte, so 200 is past the 127 that fit in one byte and
  // 20000 past the 16383 that fit in two. Five keys beside ten boosts and a negative LevelsPlayed
  // must also survive: the codec carries the fields as they are, and it is StorageHandler that
  // refuses counts that disagree.
  odd.boostersKeyList = {"", std::string(200, 'k'), std::string(20000, 'x'), "Gemmes \xC3\xA9\xE2\x82\xAC", "a b"};
  odd.LevelsPlayed = -4;
  cases.push_back({"odd keys and counts", odd});
  for (const auto& c : cases)
    ExpectSame(nrbf::DecodeProgressSnapshot(nrbf::EncodeProgressSnapshot(c.snapshot)), c.snapshot, c.name);
}

// Streams shaped as other writers of the format shape them, all holding the same snapshot.
enum class Nulls { Single, Run256, Run };
// The defaults describe a stream that decodes. A test changes a field or two and hands the result
// to Craft, so a failure points at that one difference. The fields below "Faults" make streams the
// decoder has to refuse.
struct Shape {
  const char* name = "";
  int spareKeys = 0;            // the key array is longer than the list, the rest null
  Nulls nulls = Nulls::Run256;  // how those nulls are written
  int spareInts = 0;            // the integer arrays are longer than their lists
  bool binaryArrays = false;    // BinaryArray records instead of ArraySingle*
  bool inlineLists = false;     // the lists written inside the root's member values
  bool untyped = false;         // class records without member types
  bool forwardStrings = false;  // the keys are references to strings written after the array
  bool libraryInValue = false;  // a BinaryLibrary record in front of a member value
  bool noLevels = false;        // empty level lists, sharing one backing array
  // Faults:
  std::string rootClass = "ProgressSnapshot";
  std::vector<std::string> members = {"boostersKeyList", "boosts", "level_stars", "scores", "LevelsPlayed"};
  std::int32_t boostsSize = -1;  // the boosts list's _size; -1: its real size
  bool levelsPlayedInt64 = false;
  bool nullKey = false;  // the fourth key is null
  std::string intListClass = std::string(nrbf::kInt32ListClass);
};

// Craft and the expectation both take their values from here, so the two cannot disagree about how
// many levels a shape holds.
Progress ShapeProgress(const Shape& shape) { return MakeProgress(shape.noLevels ? 0 : 3); }

// Writes the stream by hand instead of through the encoder, so the decoder is tested against
// layouts the encoder need not produce. The order is header, library, root, lists, arrays, then
// any strings held back. Object ids are fixed: 1 is the root, 2 the library, 3 to 6 the lists, 7
// to 10 their arrays and 11 to 20 the keys. That lets a reference be written before its target
// exists.
std::string Craft(const Shape& s) {
  const Progress p = ShapeProgress(s);
  const std::vector<const Ints*> ints = {&p.boosts, &p.stars, &p.scores};
  std::string out;
  nrbf::Writer w(out);
  auto byte = [&](auto v) { w.Byte(static_cast<std::uint8_t>(v)); };
  auto ref = [&](std::int32_t id) {
    w.Record(RecordType::MemberReference);
    w.Int32(id);
  };
  // A class record with member types has already declared the Int32, so the bare four bytes
  // follow. Without member types the value has to bring its own type, as a MemberPrimitiveTyped
  // record in front.
  auto int32Value = [&](std::int32_t v, bool typed) {
    if (!typed) {
      w.Record(RecordType::MemberPrimitiveTyped);
      byte(PrimitiveType::Int32);
    }
    w.Int32(v);
  };
  // Gives a list's place from 0 to 3, from which its ids follow: 3 + place for the list and 7 +
  // place for its array. A name outside the four, such as the renamed "score", gives -1.
  auto listIndex = [](const std::string& member) {
    const char* lists[] = {"boostersKeyList", "boosts", "level_stars", "scores"};
    for (int i = 0; i < 4; ++i)
      if (member == lists[i]) return i;
    return -1;
  };
  // With noLevels the scores list (3) answers 9 instead of 10, and 9 is already the array of
  // level_stars (7 + 2).
  auto arrayId = [&](int list) { return s.noLevels && list == 3 ? 9 : 7 + list; };  // shared empty array

  // Id of the first integer list written, or 0 before there is one. Its record carries the full
  // class description, and later integer lists only point back to it with ClassWithId. With the
  // usual members, boosts (id 4) is written in full and lists 5 and 6 name 4 as their metadata.
  std::int32_t intMetadata = 0;
  auto writeList = [&](int list) {
    const bool strings = list == 0;
    const std::int32_t id = 3 + list;
    if (!strings && intMetadata) {
      w.Record(RecordType::ClassWithId);
      w.Int32(id);
      w.Int32(intMetadata);
    } else {
      w.Record(s.untyped ? RecordType::SystemClassWithMembers : RecordType::SystemClassWithMembersAndTypes);
      w.Int32(id);
      w.String(strings ? std::string(nrbf::kStringListClass) : s.intListClass);
      w.Int32(3);
      for (auto name : {"_items", "_size", "_version"}) w.String(name);
      if (!s.untyped) {
        byte(strings ? BinaryType::StringArray : BinaryType::PrimitiveArray);
        byte(BinaryType::Primitive);
        byte(BinaryType::Primitive);
        // The three kinds come first and the details after them, in member order. A primitive
        // array and a primitive each need their element type, but a string array needs nothing
        // more, so the string list has two detail bytes and an integer list three.
        if (!strings) byte(PrimitiveType::Int32);
        byte(PrimitiveType::Int32);
        byte(PrimitiveType::Int32);
      }
      if (!strings) intMetadata = id;
    }
    // The _items value refers to an array that comes later in the stream, so the decoder can
    // resolve it only after reading on.
    ref(arrayId(list));
    // _size counts the used entries alone; the spare ones exist only in the length of the array.
    std::int32_t size = strings ? static_cast<std::int32_t>(kKeys.size())
                                : static_cast<std::int32_t>(ints[static_cast<std::size_t>(list - 1)]->size());
    // Only the claimed size changes, not the array: 11 here over the ten boosts gives the "11
    // entries in an array of 10" refusal.
    if (list == 1 && s.boostsSize >= 0) size = s.boostsSize;
    int32Value(size, !s.untyped);
    int32Value(17, !s.untyped);  // _version
  };

  w.Record(RecordType::SerializedStreamHeader);
  // Root id, header id, then major and minor version. With the record type byte this makes a
  // header of 17 bytes.
  for (std::int32_t v : {1, -1, 1, 0}) w.Int32(v);
  w.Record(RecordType::BinaryLibrary);
  w.Int32(2);
  w.String(nrbf::kSnapshotLibrary);

  w.Record(s.untyped ? RecordType::ClassWithMembers : RecordType::ClassWithMembersAndTypes);
  w.Int32(1);
  w.String(s.rootClass);
  w.Int32(static_cast<std::int32_t>(s.members.size()));
  for (const auto& m : s.members) w.String(m);
  if (!s.untyped) {
    for (const auto& m : s.members) byte(m == "LevelsPlayed" ? BinaryType::Primitive : BinaryType::SystemClass);
    // The details follow in a second pass because the format puts the kinds of the members
    // together before the first detail. The member order must be the same in both passes and again
    // for the values below.
    for (const auto& m : s.members) {
      if (m == "LevelsPlayed")
        byte(s.levelsPlayedInt64 ? PrimitiveType::Int64 : PrimitiveType::Int32);
      else
        w.String(listIndex(m) == 0 ? std::string(nrbf::kStringListClass) : s.intListClass);
    }
  }
  // The library id closes the class description and must match the BinaryLibrary record written
  // above.
  w.Int32(2);
  // Lists in the order the root first names them. The later passes walk this, so a list left out
  // of `members` gets no record and no array, and one named twice is still defined only once.
  std::vector<int> written;
  for (const auto& m : s.members) {
    if (m == "LevelsPlayed") {
      if (s.levelsPlayedInt64) {
        if (s.untyped) {
          w.Record(RecordType::MemberPrimitiveTyped);
          byte(PrimitiveType::Int64);
        }
        // An Int64 as two halves, the low one first. The high half can be 0 because levelsPlayed
        // is never negative here.
        w.Int32(p.levelsPlayed);
        w.Int32(0);
      } else {
        int32Value(p.levelsPlayed, !s.untyped);
      }
      continue;
    }
    const int list = listIndex(m);
    if (list < 0) {
      // A member with an unknown name still needs a value, or the records after it would be read
      // out of step. Null lets the stream stay well formed, so the refusal is about the name.
      w.Record(RecordType::ObjectNull);
      continue;
    }
    if (std::find(written.begin(), written.end(), list) != written.end()) {
      ref(3 + list);  // the same list again
      continue;
    }
    // The record stands between a member and its value and is not itself the value, so the decoder
    // must take it in and read on. Id 50 is clear of the ids 1 to 20 used elsewhere.
    if (s.libraryInValue && written.empty()) {
      w.Record(RecordType::BinaryLibrary);
      w.Int32(50);
      w.String("Elsewhere, Version=2.0.0.0, Culture=neutral, PublicKeyToken=null");
    }
    written.push_back(list);
    if (s.inlineLists)
      writeList(list);
    else
      ref(3 + list);
  }
  if (!s.inlineLists)
    for (int list : written) writeList(list);

  for (int list : written) {
    if (list == 3 && s.noLevels) continue;  // scores share the level_stars array
    const std::int32_t id = arrayId(list);
    const bool strings = list == 0;
    const std::int32_t used = strings ? static_cast<std::int32_t>(kKeys.size())
                                      : static_cast<std::int32_t>(ints[static_cast<std::size_t>(list - 1)]->size());
    // Ten keys with 6 spare make an array of 16 whose list still says _size 10; the decoder must
    // return ten.
    const std::int32_t length = used + (strings ? s.spareKeys : s.spareInts);
    if (s.binaryArrays) {
      // The general array record spells out what the ArraySingle records imply: the kind of array,
      // the rank (1), one length per dimension, and the element type, which for integers is
      // followed by Int32.
      w.Record(RecordType::BinaryArray);
      w.Int32(id);
      byte(nrbf::BinaryArrayType::Single);
      w.Int32(1);
      w.Int32(length);
      byte(strings ? BinaryType::String : BinaryType::Primitive);
      if (!strings) byte(PrimitiveType::Int32);
    } else {
      w.Record(strings ? RecordType::ArraySingleString : RecordType::ArraySinglePrimitive);
      w.Int32(id);
      w.Int32(length);
      if (!strings) byte(PrimitiveType::Int32);
    }
    if (!strings) {
      // Primitive elements are bare values with no record around each, unlike the strings below.
      w.Int32s(*ints[static_cast<std::size_t>(list - 1)]);
      for (int i = 0; i < s.spareInts; ++i) w.Int32(0x7777);  // past _size: never read
      continue;
    }
    // Each key fills one slot of the array, whether as a string record, a reference or a null, so
    // the declared length holds in each variant.
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      if (s.nullKey && i == 3) {
        w.Record(RecordType::ObjectNull);
      } else if (s.forwardStrings) {
        ref(static_cast<std::int32_t>(11 + i));
      } else {
        w.Record(RecordType::BinaryObjectString);
        w.Int32(static_cast<std::int32_t>(11 + i));
        w.String(kKeys[i]);
      }
    }
    if (s.spareKeys == 0) continue;
    switch (s.nulls) {
      case Nulls::Single:
        for (int i = 0; i < s.spareKeys; ++i) w.Record(RecordType::ObjectNull);
        break;
      case Nulls::Run256:
        w.Record(RecordType::ObjectNullMultiple256);
        // The count is a single byte here, so a shape with more than 255 spare keys has to use
        // Nulls::Run, as the one with 300 does.
        byte(s.spareKeys);
        break;
      case Nulls::Run:
        w.Record(RecordType::ObjectNullMultiple);
        w.Int32(s.spareKeys);
        break;
    }
  }
  if (s.forwardStrings)
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      w.Record(RecordType::BinaryObjectString);
      w.Int32(static_cast<std::int32_t>(11 + i));
      w.String(kKeys[i]);
    }
  w.Record(RecordType::MessageEnd);
  return out;
}

// Starts from the defaults and lets `change` alter them, so that a case can be written as a single
// expression in an initializer list.
template <typename F>
Shape Shaped(const char* name, F change) {
  Shape shape;
  shape.name = name;
  change(shape);
  return shape;
}

TEST(NrbfSnapshotTest, ReadsOtherWritersShapes) {
  const std::vector<Shape> shapes = {
      Shaped("as BinaryFormatter writes it", [](Shape& s) { s.spareKeys = 6, s.spareInts = 13; }),
      Shaped("nulls one by one", [](Shape& s) { s.spareKeys = 3, s.nulls = Nulls::Single; }),
      Shaped("a long run of nulls", [](Shape& s) { s.spareKeys = 300, s.nulls = Nulls::Run; }),
      Shaped("BinaryArray records", [](Shape& s) { s.spareKeys = 2, s.spareInts = 1, s.binaryArrays = true; }),
      Shaped("lists inside the root", [](Shape& s) { s.inlineLists = true; }),
      Shaped("no member types", [](Shape& s) { s.untyped = true, s.libraryInValue = true; }),
      Shaped("forward references", [](Shape& s) { s.forwardStrings = true; }),
      Shaped("empty lists sharing an array", [](Shape& s) { s.noLevels = true; }),
  };
  // FormatError is caught for each shape, so one refused layout is reported by name and the others
  // still run.
  for (const auto& shape : shapes) {
    try {
      ExpectSame(nrbf::DecodeProgressSnapshot(Craft(shape)), SnapshotOf(ShapeProgress(shape)), shape.name);
    } catch (const FormatError& e) {
      ADD_FAILURE() << shape.name << ": " << e.what();
    }
  }
}

// A stream from `build`, which writes the records after the header (root id `root`).
template <typename F>
std::string Stream(F build, std::int32_t root = 1) {
  // MessageEnd is left to `build`. Streams whose fault is met while reading a record can stop
  // right there, while those whose fault shows only once the whole graph is known must call End,
  // or they would be refused as truncated instead.
  std::string out;
  nrbf::Writer w(out);
  w.Record(RecordType::SerializedStreamHeader);
  for (std::int32_t v : {root, -1, 1, 0}) w.Int32(v);
  build(w);
  return out;
}

void Text(nrbf::Writer& w, std::int32_t id, std::string_view text) {
  w.Record(RecordType::BinaryObjectString);
  w.Int32(id);
  w.String(text);
}

void End(nrbf::Writer& w) { w.Record(RecordType::MessageEnd); }

// A system class record "C" with one member of the given type, without its value.
void OneMemberClass(nrbf::Writer& w, std::int32_t id, BinaryType type) {
  // The caller writes the member's value next, or another class in its place. Only types without
  // further details fit, such as Object, since nothing is written after the type byte.
  w.Record(RecordType::SystemClassWithMembersAndTypes);
  w.Int32(id);
  w.String("C");
  w.Int32(1);
  w.String("m");
  w.Byte(static_cast<std::uint8_t>(type));
}

TEST(NrbfSnapshotTest, RejectsMalformedStreamsWithAReason) {
  const std::string good = nrbf::EncodeProgressSnapshot(SnapshotOf(MakeProgress(3)));
  auto raw = [](std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out.push_back(static_cast<char>(b));
    return out;
  };
  // Changes each occurrence, because a class name stands both in the root's member details and in
  // the list's own record. The search resumes one past the last hit. `from` and `to` must be
  // equally long, since the length prefix in front of the name is not adjusted.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string out = good;
    for (auto at = out.find(from); at != std::string::npos; at = out.find(from, at + 1))
      out.replace(at, from.size(), to);
    return out;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;  // a part of the message
  };
  // Each stream carries one fault, and the expected text pins which check refused it; a refusal
  // for another reason fails the case. The second header is made by putting the first 17 bytes of
  // the good stream in front of the whole of it.
  const std::vector<Case> cases = {
      {"empty", "", "truncated"},
      {"another format", "PK\x03\x04 zip", "not an MS-NRBF stream"},
      {"another version", raw({0, 1, 0, 0, 0, 255, 255, 255, 255, 2, 0, 0, 0, 0, 0, 0, 0}),
       "unsupported format version 2.0"},
      {"no MessageEnd", good.substr(0, good.size() - 1), "truncated"},
      {"bytes after MessageEnd", good + '\0', "1 bytes after MessageEnd"},
      {"unknown record", Stream([](auto& w) { w.Byte(99); }), "unknown record type 99"},
      {"a method call", Stream([](auto& w) { w.Record(RecordType::MethodCall); }), "not part of an object graph"},
      {"a second header", good.substr(0, 17) + good, "a second stream header"},
      {"two billion integers in a few bytes", Stream([](auto& w) {
         w.Record(RecordType::ArraySinglePrimitive);
         w.Int32(1);
         // 2147483647 elements of four bytes are 8589934588 bytes, a number that no longer fits in
         // 32 bits, so the size has to be worked out in a wider type before it is compared with
         // what is left of the stream.
         w.Int32(kMax);
         w.Byte(static_cast<std::uint8_t>(PrimitiveType::Int32));
         End(w);
       }),
       "truncated: an array of 2147483647 elements needs 8589934588 bytes"},
      {"two billion members", Stream([](auto& w) {
         w.Record(RecordType::SystemClassWithMembers);
         w.Int32(1);
         w.String("C");
         // A member name takes at least its length byte, so a count larger than the rest of the
         // stream can be refused before a name is read.
         w.Int32(2000000000);
       }),
       "member count of 2000000000 cannot fit"},
      {"a negative length", Stream([](auto& w) {
         w.Record(RecordType::ArraySingleString);
         w.Int32(1);
         w.Int32(-5);
       }),
       "array length is negative"},
      {"a string longer than 2^31 - 1", Stream([](auto& w) {
         w.Record(RecordType::BinaryObjectString);
         w.Int32(1);
         // Four bytes give 28 bits and the 0x0F adds four more, which makes 2^32 - 1. The next
         // case ends in 0x07, makes 2147483647 and so passes this check, to be refused for want of
         // bytes.
         for (int b : {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}) w.Byte(static_cast<std::uint8_t>(b));
       }),
       "does not fit in 31 bits"},
      {"a string longer than the stream", Stream([](auto& w) {
         w.Record(RecordType::BinaryObjectString);
         w.Int32(1);
         for (int b : {0xFF, 0xFF, 0xFF, 0xFF, 0x07}) w.Byte(static_cast<std::uint8_t>(b));
       }),
       "string needs 2147483647 bytes"},
      {"two billion nulls past the end", Stream([](auto& w) {
         w.Record(RecordType::ArraySingleString);
         w.Int32(1);
         // Three slots are open and the run claims 2147483647, so the count must be held against
         // the slots left before any null is filled in.
         w.Int32(3);
         w.Record(RecordType::ObjectNullMultiple);
         w.Int32(kMax);
       }),
       "nulls past the array's end"},
      {"rank 1000", Stream([](auto& w) {
         w.Record(RecordType::BinaryArray);
         w.Int32(1);
         w.Byte(static_cast<std::uint8_t>(nrbf::BinaryArrayType::Rectangular));
         w.Int32(1000);
       }),
       "array rank 1000"},
      {"65536 x 65536 elements", Stream([](auto& w) {
         w.Record(RecordType::BinaryArray);
         w.Int32(1);
         w.Byte(static_cast<std::uint8_t>(nrbf::BinaryArrayType::Rectangular));
         w.Int32(2);
         // The product is 2^32, which would wrap to 0 in 32-bit arithmetic and look like an empty
         // array.
         w.Int32(65536);
         w.Int32(65536);
       }),
       "more than 2^31 - 1 elements"},
      {"nested 100 deep", Stream([](auto& w) {
         // Each class is the member value of the one before, so reading them nests 100 levels. The
         // limit keeps the depth of a stream from deciding how deep the decoder goes.
         for (int i = 0; i < 100; ++i) OneMemberClass(w, i + 1, BinaryType::Object);
       }),
       "nested deeper than 64"},
      {"a reference to nothing", Stream([](auto& w) {
         OneMemberClass(w, 1, BinaryType::Object);
         w.Record(RecordType::MemberReference);
         w.Int32(42);
         // End is needed: a reference may point forward, so object 42 can be called absent only
         // when the stream is complete.
         End(w);
       }),
       "reference to object 42, which is not in the stream"},
      {"an id twice", Stream([](auto& w) {
         Text(w, 1, "a");
         Text(w, 1, "b");
         End(w);
       }),
       "object id 1 defined twice"},
      {"id 0", Stream([](auto& w) { Text(w, 0, "a"); }), "object id is 0"},
      {"metadata never defined", Stream([](auto& w) {
         w.Record(RecordType::ClassWithId);
         w.Int32(1);
         w.Int32(7);
       }),
       "unknown metadata 7"},
      {"a class of an unknown library", Stream([](auto& w) {
         w.Record(RecordType::ClassWithMembers);
         w.Int32(1);
         w.String("C");
         w.Int32(0);
         w.Int32(9);
       }),
       "unknown library id 9"},
      {"no root",
       Stream(
           [](auto& w) {
             Text(w, 1, "a");
             End(w);
           },
           5),
       "the root object 5 is not in the stream"},
      {"a null run outside an array", Stream([](auto& w) {
         OneMemberClass(w, 1, BinaryType::Object);
         // A run stands for several array elements, and a class member has room for a single
         // value.
         w.Record(RecordType::ObjectNullMultiple256);
         w.Byte(2);
       }),
       "a run of nulls outside an array"},
      // Well-formed streams that do not hold a ProgressSnapshot.
      {"the root is a string", Stream([](auto& w) {
         // The text equals the class name on purpose: the decoder must judge the kind of the root
         // object, not the words in it.
         Text(w, 1, "ProgressSnapshot");
         End(w);
       }),
       "the root object is a string, not a ProgressSnapshot"},
      {"another class", Craft(Shaped("", [](Shape& s) { s.rootClass = "PlayerData"; })),
       "the root object is a PlayerData, not a ProgressSnapshot"},
      {"a member missing",
       Craft(Shaped("",
                    [](Shape& s) {
                      s.members = {"boostersKeyList", "boosts", "level_stars", "LevelsPlayed"};
                    })),
       "ProgressSnapshot has 4 members, not 5"},
      {"a member renamed",
       Craft(Shaped("",
                    [](Shape& s) {
                      s.members = {"boostersKeyList", "boosts", "level_stars", "score", "LevelsPlayed"};
                    })),
       "unexpected member 'score'"},
      {"a member twice",
       Craft(Shaped("",
                    [](Shape& s) {
                      // The count is still five and each name is known, so neither of those checks
                      // can catch this; only the repeated name does.
                      s.members = {"boostersKeyList", "boosts", "boosts", "scores", "LevelsPlayed"};
                    })),
       "the member 'boosts' twice"},
      {"LevelsPlayed as Int64", Craft(Shaped("", [](Shape& s) { s.levelsPlayedInt64 = true; })),
       "LevelsPlayed is not an Int32"},
      {"a list of another type", replaced("[[System.Int32,", "[[System.Int64,"),
       "boosts is a System.Collections.Generic.List`1[[System.Int64"},
      {"a size beyond the array", Craft(Shaped("", [](Shape& s) { s.boostsSize = 11; })),
       "boosts has 11 entries in an array of 10"},
      {"a null key", Craft(Shaped("", [](Shape& s) { s.nullKey = true; })), "boostersKeyList[3] is null"},
  };
  for (const auto& c : cases) {
    try {
      nrbf::DecodeProgressSnapshot(c.bytes);
      // Reached only when no exception was thrown. An exception of another type is not caught
      // below and fails the test as well.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// Any one byte changed anywhere either still decodes or is refused with a FormatError; never a
// crash, a hang or undefined behaviour (this runs under the sanitizers too).
TEST(NrbfSnapshotTest, SurvivesEveryOneByteChange) {
  // Spare keys and integers put a run of nulls and entries past _size into the stream, so their
  // bytes are changed too.
  const std::string good = Craft(Shaped("", [](Shape& s) { s.spareKeys = 6, s.spareInts = 3; }));
  for (std::size_t at = 0; at < good.size(); ++at) {
    // Values at the edges: 0x7F is the largest one-byte string length, 0x80 sets the bit that says
    // another length byte follows, and 0x80 or 0xFF in the top byte of an Int32 makes it negative.
    for (int value : {0x00, 0x01, 0x07, 0x7F, 0x80, 0xFF}) {
      std::string bytes = good;
      bytes[at] = static_cast<char>(value);
      try {
        nrbf::DecodeProgressSnapshot(bytes);
      } catch (const FormatError&) {
      }
    }
  }
}

// ---- StorageHandler ----------------------------------------------------------------------------

struct Device {
  // Declared before app, so it is destroyed after it and the data folder outlives the App that
  // uses it.
  test::TempDir folder;
  std::shared_ptr<engine::CaptureSink> log = std::make_shared<engine::CaptureSink>();
  std::unique_ptr<engine::App> app;

  explicit Device(bool withSnapshot = true) {
    engine::AppConfig config;
    config.persistentDataPath = folder.path();
    app = std::make_unique<engine::App>(std::move(config));
    // The listener joins once the App is built, so the captured lines hold nothing from its
    // construction.
    app->log().AddListener(log);
    if (withSnapshot) CreateSharedProgressSnapshot(*app);
  }
  engine::Preferences& prefs() { return app->prefs(); }
  // The whole store as one JSON text, so a single comparison notices a key added, lost or changed.
  std::string store() const { return engine::PrefsToJson(app->prefs().values()); }
  fs::path savedGame() const { return StorageHandler::SavedGamePath(*app); }
  fs::path offlineGame() const { return StorageHandler::SavedOfflineGamePath(*app); }
  std::vector<std::string> lines() const { return log->Texts(); }
};

// The length first and then the entries, as a load logs a list: the stars of three levels give
// "3", "1", "2", "3", and an empty list gives just "0".
std::vector<std::string> Numbers(const Ints& values) {
  std::vector<std::string> out = {std::to_string(values.size())};
  for (auto v : values) out.push_back(std::to_string(v));
  return out;
}

// Expected log of a successful load: boosts, stars, scores, in that order. LevelsPlayed has no
// line of its own here.
std::vector<std::string> LoadLines(const Progress& p) {
  std::vector<std::string> out = Numbers(p.boosts);
  for (const auto* list : {&p.stars, &p.scores}) {
    auto part = Numbers(*list);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

TEST(StorageHandlerTest, FileNamesFollowTheDataFolder) {
  Device device;
  EXPECT_EQ(StorageHandler::SavedGamePath(*device.app), device.folder.path().string() + "/SavedGame.bin");
  EXPECT_EQ(StorageHandler::SavedOfflineGamePath(*device.app), device.folder.path().string() + "/SavedOfflineGame.bin");
}

// Saving, wiping the store and loading gives back exactly the progress keys, through either file.
TEST(StorageHandlerTest, ALoadIntoAWipedStoreGivesBackTheProgress) {
  struct Case {
    const char* name;
    std::int32_t levels;
    bool offline;
  };
  for (const Case& c : {Case{"no levels, saved game", 0, false}, Case{"three levels, saved game", 3, false},
                        Case{"three levels, offline game", 3, true}}) {
    Device device;
    const Progress progress = MakeProgress(c.levels);
    Store(device.prefs(), progress);
    // Taken before fbID is set. After the wipe the load must bring back exactly this text, which
    // also shows that fbID did not travel in the file.
    const std::string stored = device.store();
    device.prefs().SetString("fbID", "1001");  // not progress: the file does not carry it
    c.offline ? StorageHandler::SaveOfflineGame(*device.app) : StorageHandler::SaveGame(*device.app);

    std::vector<std::string> saveLines = {std::to_string(c.levels)};  // the snapshot refresh logs LevelsPlayed
    // Only SaveGame logs its path, and it does so before the snapshot is refreshed, so the path
    // comes first.
    if (!c.offline) saveLines.insert(saveLines.begin(), device.savedGame().string());
    EXPECT_EQ(device.lines(), saveLines) << c.name;
    EXPECT_TRUE(fs::exists(c.offline ? device.offlineGame() : device.savedGame())) << c.name;
    EXPECT_FALSE(fs::exists(c.offline ? device.savedGame() : device.offlineGame())) << c.name;

    // Both the store and the shared snapshot are emptied, so whatever is found after the load can
    // only have come from the file.
    device.prefs().DeleteAll();
    *SharedProgressSnapshot(*device.app) = ProgressSnapshot();
    device.log->lines.clear();
    c.offline ? StorageHandler::LoadOfflineGame(*device.app) : StorageHandler::LoadGame(*device.app);

    EXPECT_EQ(device.store(), stored) << c.name;
    EXPECT_EQ(device.lines(), LoadLines(progress)) << c.name;
    ExpectSame(*SharedProgressSnapshot(*device.app), SnapshotOf(progress), c.name);
  }
}

TEST(StorageHandlerTest, ASaveThenALoadLeavesTheStoreAsItWas) {
  Device device;
  Store(device.prefs(), MakeProgress(5));
  device.prefs().SetInt("Level9", 3);  // beyond LevelsPlayed: not in the file, and kept
  device.prefs().SetInt("Music", 1);
  device.prefs().SetString("playerName", "Ann");
  // The load has to overwrite the keys it knows and leave the others alone; clearing the store
  // first would lose Level9, Music and playerName.
  const std::string before = device.store();
  StorageHandler::SaveOfflineGame(*device.app);
  StorageHandler::LoadOfflineGame(*device.app);
  EXPECT_EQ(device.store(), before);
}

TEST(StorageHandlerTest, AMissingFileChangesNothingAndLogsNothing) {
  Device device;
  Store(device.prefs(), MakeProgress(2));
  const std::string before = device.store();
  StorageHandler::LoadGame(*device.app);
  StorageHandler::LoadOfflineGame(*device.app);
  EXPECT_EQ(device.store(), before);
  EXPECT_TRUE(device.lines().empty());
  // The snapshot was created but never filled, so an empty list shows that no load touched it.
  EXPECT_TRUE(SharedProgressSnapshot(*device.app)->boosts.empty());
}

// A file that cannot be loaded leaves the store and the shared snapshot exactly as they were and
// logs one line with the reason.
class BadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Four levels here against three in the well-formed files, so a load that slipped through
    // would show in LevelsPlayed. setData fills the shared snapshot to give it something to lose,
    // and the log is cleared of the line that refresh writes.
    Store(device.prefs(), MakeProgress(4));
    device.prefs().SetString("fbID", "1001");
    SharedProgressSnapshot(*device.app)->setData(*device.app);
    device.log->lines.clear();
  }

  // Loads `bytes` as the saved game; true when nothing changed and one failure was logged.
  void ExpectRefused(const std::string& name, const std::string& bytes, const std::string& reason = "") {
    WriteFile(device.savedGame(), bytes);
    Refuse(name, reason);
  }

  // Separate from ExpectRefused for tests that put something other than plain bytes at the path.
  // The store and the snapshot are copied before the load and compared after it.
  void Refuse(const std::string& name, const std::string& reason) {
    const std::string before = device.store();
    const ProgressSnapshot snapshot = *SharedProgressSnapshot(*device.app);
    device.log->lines.clear();
    StorageHandler::LoadGame(*device.app);
    EXPECT_EQ(device.store(), before) << name;
    ExpectSame(*SharedProgressSnapshot(*device.app), snapshot, name);
    const auto lines = device.lines();
    // ASSERT, because lines[0] below must not be read from an empty list.
    ASSERT_EQ(lines.size(), 1u) << name;
    EXPECT_TRUE(lines[0].starts_with("Excption : ")) << name << ": " << lines[0];
    // An empty reason is found in any line, so such callers check only that a failure was logged.
    EXPECT_NE(lines[0].find(reason), std::string::npos) << name << ": " << lines[0];
  }

  Device device;
};

TEST_F(BadFileTest, ATruncatedFileChangesNothing) {
  const std::string good = nrbf::EncodeProgressSnapshot(SnapshotOf(MakeProgress(3)));
  // Goes from no bytes at all up to a file that lacks just its final MessageEnd byte.
  for (std::size_t size = 0; size < good.size(); ++size)
    ExpectRefused("truncated to " + std::to_string(size) + " bytes", good.substr(0, size));
}

TEST_F(BadFileTest, AFileThatIsNotASavedGameChangesNothing) {
  auto encoded = [](const ProgressSnapshot& s) { return nrbf::EncodeProgressSnapshot(s); };
  // Keys and counts are shortened together here, so they agree with each other and only the fixed
  // number of ten can refuse them. nineCounts below breaks the agreement as well.
  ProgressSnapshot nineKeys = SnapshotOf(MakeProgress(3));
  nineKeys.boostersKeyList.pop_back();
  nineKeys.boosts.pop_back();
  ProgressSnapshot nineCounts = SnapshotOf(MakeProgress(3));
  nineCounts.boosts.pop_back();
  ProgressSnapshot elevenCounts = SnapshotOf(MakeProgress(3));
  elevenCounts.boostersKeyList.push_back("Extra");
  elevenCounts.boosts.push_back(1);
  ProgressSnapshot otherKey = SnapshotOf(MakeProgress(3));
  otherKey.boostersKeyList[0] = "fbID";  // a file must not write any other setting
  ProgressSnapshot fewerStars = SnapshotOf(MakeProgress(3));
  fewerStars.level_stars.pop_back();
  ProgressSnapshot moreLevels = SnapshotOf(MakeProgress(3));
  moreLevels.LevelsPlayed = 4;
  // Two billion scores claimed by an ArraySinglePrimitive of a few bytes.
  std::string absurd = encoded(SnapshotOf(MakeProgress(0)));
  // The length is passed explicitly because the bytes contain zeros, at the first of which a plain
  // literal would end.
  const std::string lastArray = std::string("\x0F\x0A\x00\x00\x00\x00\x00\x00\x00\x08", 10);
  // Without this check a change in the encoder's layout would make find return npos and replace
  // throw, which hides the cause. The replacement swaps the four length bytes for 2147483647, low
  // byte first, and keeps the ten bytes in size.
  ASSERT_NE(absurd.find(lastArray), std::string::npos);
  absurd.replace(absurd.find(lastArray), lastArray.size(), std::string("\x0F\x0A\x00\x00\x00\xFF\xFF\xFF\x7F\x08", 10));

  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty", "", "truncated"},
      {"text", "{\"Lifes\": 5}", "not an MS-NRBF stream"},
      {"another class", Craft(Shaped("", [](Shape& s) { s.rootClass = "PlayerData"; })), "not a ProgressSnapshot"},
      {"nine keys and counts", encoded(nineKeys), "9 keys and 9 counts, not 10"},
      {"ten keys, nine counts", encoded(nineCounts), "10 keys and 9 counts, not 10"},
      {"eleven keys and counts", encoded(elevenCounts), "11 keys and 11 counts, not 10"},
      {"a key that is not a counter", encoded(otherKey), "key 0 is \"fbID\", not \"Lifes\""},
      {"fewer stars than levels", encoded(fewerStars), "2 stars and 3 scores for 3 levels played"},
      {"more levels than scores", encoded(moreLevels), "3 stars and 3 scores for 4 levels played"},
      {"two billion scores", absurd, "an array of 2147483647 elements needs"},
  };
  for (const auto& c : cases) ExpectRefused(c.name, c.bytes, c.reason);
}

TEST_F(BadFileTest, AFileThatCannotBeReadChangesNothing) {
  fs::create_directory(device.savedGame());
  // No reason is given, so the wording of the failure is left open.
  Refuse("a folder in its place", "");
  fs::remove(device.savedGame());
  WriteFile(device.savedGame(), "");
  // One byte past the limit. Its content would be refused too, so the expected reason makes sure
  // that the size was what stopped it.
  fs::resize_file(device.savedGame(), StorageHandler::kMaxFileSize + 1);  // sparse: costs no disk
  Refuse("a huge file", "more than a saved game can be");
}

// The file comes from a device that has a snapshot and saves normally, so the missing snapshot on
// `bare` is the only cause of the refusal. The two stores differ, four levels against one, so a
// load that went ahead would show.
TEST_F(BadFileTest, NoSnapshotToLoadIntoChangesNothing) {
  Device bare(false);
  Store(bare.prefs(), MakeProgress(1));
  StorageHandler::SaveOfflineGame(*device.app);
  fs::copy_file(device.offlineGame(), bare.offlineGame());
  const std::string before = bare.store();
  StorageHandler::LoadOfflineGame(*bare.app);
  EXPECT_EQ(bare.store(), before);
  EXPECT_EQ(bare.lines(), std::vector<std::string>{"Excption : there is no progress snapshot to load into"});
}

TEST(StorageHandlerTest, AFailedSaveKeepsTheOldFile) {
  Device device;
  Store(device.prefs(), MakeProgress(2));
  StorageHandler::SaveOfflineGame(*device.app);
  const std::string old = ReadFile(device.offlineGame());
  // Seven levels instead of two, so a save that succeeded after all would produce other bytes than
  // `old`.
  Store(device.prefs(), MakeProgress(7));

  // The save writes a temporary file beside the old one first; when that cannot be written
  // the old file stays whole.
  fs::create_directory(device.offlineGame().string() + ".tmp");
  device.log->lines.clear();
  StorageHandler::SaveOfflineGame(*device.app);
  EXPECT_EQ(ReadFile(device.offlineGame()), old);
  ASSERT_EQ(device.lines().size(), 2u);  // the refresh's LevelsPlayed, then the failure
  EXPECT_TRUE(device.lines()[1].starts_with("Excption : ")) << device.lines()[1];

  // A folder where the file should be: nothing replaces it, nothing is left behind.
  fs::create_directory(device.savedGame());
  // Here the temporary file can be written and the failure comes when it should take the folder's
  // place. The save then has to remove it again.
  device.log->lines.clear();
  StorageHandler::SaveGame(*device.app);
  EXPECT_TRUE(fs::is_directory(device.savedGame()));
  EXPECT_FALSE(fs::exists(device.savedGame().string() + ".tmp"));
  ASSERT_EQ(device.lines().size(), 3u);  // the path, LevelsPlayed, the failure
  EXPECT_TRUE(device.lines()[2].starts_with("Excption : ")) << device.lines()[2];

  // No snapshot to refresh: nothing is written.
  Device bare(false);
  // The path is logged before the snapshot is looked for, so it appears even though the save goes
  // no further.
  StorageHandler::SaveGame(*bare.app);
  EXPECT_FALSE(fs::exists(bare.savedGame()));
  EXPECT_EQ(bare.lines(),
            (std::vector<std::string>{bare.savedGame().string(), "Excption : there is no progress snapshot to save"}));
}

// ---- conformance with .NET's BinaryFormatter ---------------------------------------------------

std::optional<fs::path> OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // An unset PATH becomes an empty text, and the loop then finds nothing.
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / program;
    // The execute bit on a folder means that it may be entered, so access alone would accept a
    // folder of that name; the second test rules it out.
    if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// Inside single quotes the shell takes each character as it stands except the quote itself. That
// one is written as a closing quote, an escaped quote and an opening one: it's becomes 'it'\''s'.
std::string Quoted(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its exit status and standard output.
std::pair<int, std::string> RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {-1, output};
  char buffer[65536];
  // Reads to the end of the output before closing the pipe, so a command that prints more than the
  // pipe holds is not left waiting.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  // pclose returns the wait status and not the bare exit code: an exit with 1 shows as 256.
  // Callers therefore only compare it with 0. Error output is not captured unless the command
  // redirects it.
  return {::pclose(pipe), output};
}

// tests/mono/SnapshotTool.cs, compiled once per run of the tests.
class BinaryFormatterTest : public ::testing::TestWithParam<std::int32_t> {
 protected:
  // The constructor does the whole build and cannot report failure by a return value, so a
  // non-empty `error` marks the tool as unusable. mono and exe are to be used only when it is
  // empty.
  struct Tool {
    Tool() {
      const auto mcs = OnPath("mcs");
      const auto found = OnPath("mono");
      if (!mcs || !found) {
        error = "mcs and mono are not on PATH (install mono-mcs and mono-runtime)";
        return;
      }
      mono = *found;
      // The source is found relative to this file as the compiler was given its path, so that path
      // must still lead there when the tests run.
      const fs::path source = fs::path(__FILE__).parent_path() / "mono" / "SnapshotTool.cs";
      exe = folder / "SnapshotTool.exe";
      const auto [status, output] =
          RunCommand(Quoted(*mcs) + " -nologo -out:" + Quoted(exe) + " " + Quoted(source) + " 2>&1");
      if (status != 0) error = "mcs failed on " + source.string() + ":\n" + output;
    }
    test::TempDir folder;
    fs::path mono;
    fs::path exe;
    std::string error;  // why it could not be built
  };

  // A static local is constructed on the first call and kept until the program ends, so the tests
  // share one compilation and the folder with the executable stays in place for them.
  static const Tool& BuiltTool() {
    static const Tool tool;
    return tool;
  }

  void SetUp() override {
    const Tool& tool = BuiltTool();
    if (tool.error.empty()) return;
    const char* ci = std::getenv("CI");
    // With CI set to something, a missing tool is a failure, so the conformance tests cannot drop
    // out unnoticed there; elsewhere they are skipped. FAIL returns from SetUp, so the skip below
    // is not reached.
    if (ci && *ci) FAIL() << tool.error;
    GTEST_SKIP() << tool.error;
  }

  std::pair<int, std::string> Mono(const std::string& arguments) {
    // `arguments` goes to the shell unchanged, so callers quote the paths in it themselves.
    return RunCommand(Quoted(BuiltTool().mono) + " " + Quoted(BuiltTool().exe) + " " + arguments);
  }

  // The tool's text form of a snapshot.
  static std::string ValuesText(const Progress& p) {
    // One line per member: its name, then the values with a space before each. An empty list
    // leaves the name alone on its line. The same text is the expected output of "read" and the
    // input of "write", so both directions are held to one form.
    std::string out = "boostersKeyList";
    for (const auto& key : kKeys) out += " " + key;
    const std::vector<std::pair<const char*, const Ints*>> lists = {
        {"boosts", &p.boosts}, {"level_stars", &p.stars}, {"scores", &p.scores}};
    for (const auto& [name, list] : lists) {
      out += std::string("\n") + name;
      for (auto v : *list) out += " " + std::to_string(v);
    }
    return out + "\nLevelsPlayed " + std::to_string(p.levelsPlayed) + "\n";
  }
};

TEST_P(BinaryFormatterTest, ReadsTheFilesWeSave) {
  Device device;
  const Progress progress = MakeProgress(GetParam());
  Store(device.prefs(), progress);
  StorageHandler::SaveGame(*device.app);
  const auto [status, output] = Mono("read " + Quoted(device.savedGame()));
  // When the tool fails, `output` is its message and not a snapshot, so there is no point in
  // comparing it.
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(output, ValuesText(progress));
}

TEST_P(BinaryFormatterTest, WritesFilesWeLoad) {
  Device device;
  const Progress progress = MakeProgress(GetParam());
  Store(device.prefs(), progress);
  const std::string expected = device.store();
  const fs::path values = device.folder / "values.txt";
  WriteFile(values, ValuesText(progress));
  const auto [status, output] = Mono("write " + Quoted(values) + " " + Quoted(device.offlineGame()));
  ASSERT_EQ(status, 0) << output;

  // Decoding the file directly comes first, so a fault in the codec can be told apart from one in
  // StorageHandler's load. Nothing is saved by us in this test, which is why the log needs no
  // clearing before its lines are compared.
  ExpectSame(nrbf::DecodeProgressSnapshot(ReadFile(device.offlineGame())), SnapshotOf(progress), "decoded");
  device.prefs().DeleteAll();
  StorageHandler::LoadOfflineGame(*device.app);
  EXPECT_EQ(device.store(), expected);
  EXPECT_EQ(device.lines(), LoadLines(progress));
}

// Test names may hold only letters, digits and underscores and must differ within the suite:
// "0Levels", "3Levels", "10000Levels".
std::string LevelsName(const ::testing::TestParamInfo<std::int32_t>& levels) {
  return std::to_string(levels.param) + "Levels";
}

// 0 gives empty lists, 3 is the smallest count whose scores include both Int32 extremes, and 10000
// gives long arrays.
INSTANTIATE_TEST_SUITE_P(Levels, BinaryFormatterTest, ::testing::Values(0, 3, 10000), LevelsName);

}  // namespace
}  // namespace nectar
