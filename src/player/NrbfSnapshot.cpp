/*
 * Writes a ProgressSnapshot as an MS-NRBF stream and reads one back. Encoding lays out a fixed
 * graph with fixed ids: the root object refers to four lists, each list to its backing array, and
 * the objects follow the references to them. Decoding takes the Graph from ReadGraph and goes by
 * class and member names, not by ids or record order, so it also accepts streams laid out
 * differently. A graph of another shape ends in FormatError, while a list or text too long to
 * encode throws std::length_error.
 */
#include "player/NrbfSnapshot.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

namespace nectar::nrbf {

namespace {

// Object ids as BinaryFormatter hands them out for this graph: the root, its library, the four
// lists in member order, their backing arrays, then the key strings.
constexpr std::int32_t kRootId = 1;
constexpr std::int32_t kLibraryId = 2;
// Lists take ids 3 to 6 and arrays 7 to 10, so list kFirstListId + i always refers to array
// kFirstArrayId + i.
constexpr std::int32_t kFirstListId = 3;
constexpr std::int32_t kFirstArrayId = 7;
// The strings come last because their number varies; counting up from here cannot run into another
// id.
constexpr std::int32_t kFirstStringId = 11;

// The order counts twice: the encoder writes the root's values in it, and the decoder picks
// members[0] to members[4] by it.
constexpr std::array<std::string_view, 5> kMemberNames = {"boostersKeyList", "boosts", "level_stars", "scores",
                                                          "LevelsPlayed"};
constexpr std::array<std::string_view, 3> kListMemberNames = {"_items", "_size", "_version"};

// Checked before the cast, which would turn a larger size into a wrong or negative count.
std::int32_t Length(std::size_t size, std::string_view what) {
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error(std::string(what) + " too long for MS-NRBF");
  return static_cast<std::int32_t>(size);
}

// Writes the list's class description only. The object is complete once WriteListValues follows
// directly, since its values stand right behind the description.
void WriteListClass(Writer& w, std::int32_t id, std::string_view name, BinaryType items) {
  w.Record(RecordType::SystemClassWithMembersAndTypes);
  w.Int32(id);
  w.String(name);
  w.Int32(3);
  for (auto member : kListMemberNames) w.String(member);
  w.Byte(static_cast<std::uint8_t>(items));
  w.Byte(static_cast<std::uint8_t>(BinaryType::Primitive));
  w.Byte(static_cast<std::uint8_t>(BinaryType::Primitive));
  // Only primitive and primitive-array members carry an extra type byte, in member order. A string
  // array has none, so its list writes two such bytes and an integer list three.
  if (items == BinaryType::PrimitiveArray) w.Byte(static_cast<std::uint8_t>(PrimitiveType::Int32));
  w.Byte(static_cast<std::uint8_t>(PrimitiveType::Int32));
  w.Byte(static_cast<std::uint8_t>(PrimitiveType::Int32));
}

// Follows the order of kListMemberNames. The array is a reference record, but the two integers are
// bare, as their declared type is primitive. The same three values serve after a full class record
// and after ClassWithId.
void WriteListValues(Writer& w, std::int32_t itemsId, std::int32_t size) {
  w.Record(RecordType::MemberReference);
  w.Int32(itemsId);
  w.Int32(size);
  w.Int32(0);  // _version
}

void WriteInt32Array(Writer& w, std::int32_t id, const std::vector<std::int32_t>& values, std::string_view what) {
  w.Record(RecordType::ArraySinglePrimitive);
  w.Int32(id);
  w.Int32(Length(values.size(), what));
  w.Byte(static_cast<std::uint8_t>(PrimitiveType::Int32));
  w.Int32s(values);
}

// ---- reading -------------------------------------------------------------------------------

[[noreturn]] void Fail(const std::string& what) { throw FormatError(what); }

std::string Describe(const Graph& graph, const Object& object) {
  switch (object.kind) {
    case Object::Kind::Class:
      return std::string(graph.ClassOf(object).name);
    case Object::Kind::String:
      return "string";
    case Object::Kind::PrimitiveArray:
      return "primitive array";
    case Object::Kind::ReferenceArray:
      return "object array";
  }
  return "object";
}

const Object& Deref(const Graph& graph, const Value& value, const std::string& what) {
  if (value.kind == Value::Kind::Null) Fail(what + " is null");
  if (value.kind != Value::Kind::Reference) Fail(what + " is not an object");
  // Find cannot return null here, because Seal refused any stream with an unresolved reference.
  // The result lives inside the graph.
  return *graph.Find(value.id);  // the graph resolved every reference when it was read
}

// The type must match exactly; a narrower integer is refused, not widened.
std::int32_t Int32Of(const Value& value, const std::string& what) {
  if (value.kind != Value::Kind::Primitive || value.type != PrimitiveType::Int32) Fail(what + " is not an Int32");
  return value.AsInt32();
}

// The values of a class object's members, in the order of `names`; every name exactly once and
// nothing else.
template <std::size_t N>
std::array<Value, N> MembersByName(const Graph& graph, const Object& object,
                                   const std::array<std::string_view, N>& names, const std::string& what) {
  const auto members = graph.MembersOf(graph.ClassOf(object));
  const auto values = graph.ValuesOf(object);
  // With the count equal to N, refusing unknown and repeated names is enough to prove that every
  // name is present.
  if (members.size() != N) Fail(what + " has " + std::to_string(members.size()) + " members, not " + std::to_string(N));
  std::array<std::optional<Value>, N> found;
  for (std::size_t i = 0; i < members.size(); ++i) {
    std::size_t slot = 0;
    while (slot < N && names[slot] != members[i].name) ++slot;
    if (slot == N) Fail(what + " has an unexpected member '" + std::string(members[i].name) + "'");
    if (found[slot]) Fail(what + " has the member '" + std::string(members[i].name) + "' twice");
    // A class object has one value for each member in the same order, so index i pairs them, while
    // slot moves the value to its place in names.
    found[slot] = values[i];
  }
  std::array<Value, N> out;
  for (std::size_t i = 0; i < N; ++i) out[i] = *found[i];  // N members, all distinct: all found
  return out;
}

struct ListParts {
  const Object* items = nullptr;  // null: no backing array (size 0)
  std::int32_t size = 0;
};

ListParts ReadList(const Graph& graph, const Value& value, std::string_view element, const std::string& what) {
  const Object& list = Deref(graph, value, what);
  // The match ends at the comma after the element type, as in
  // "System.Collections.Generic.List`1[[System.Int32,", so the assembly details behind it may
  // differ between runtimes.
  const std::string expected = "System.Collections.Generic.List`1[[System." + std::string(element) + ",";
  if (list.kind != Object::Kind::Class || !graph.ClassOf(list).name.starts_with(expected))
    Fail(what + " is a " + Describe(graph, list) + ", not a List<" + std::string(element) + ">");
  const auto [items, size, version] = MembersByName(graph, list, kListMemberNames, what);
  ListParts parts;
  parts.size = Int32Of(size, what + "._size");
  // Called only for its type check; the number itself is not used.
  Int32Of(version, what + "._version");
  if (parts.size < 0) Fail(what + " has a negative size");
  // A missing array is accepted only for an empty list; with a larger size, Deref reports the
  // null.
  if (items.kind == Value::Kind::Null && parts.size == 0) return parts;
  parts.items = &Deref(graph, items, what + "._items");
  // Either kind of array passes here; the callers check that it holds the right elements.
  if (parts.items->kind == Object::Kind::Class || parts.items->kind == Object::Kind::String ||
      !parts.items->singleDimension)
    Fail(what + "._items is a " + Describe(graph, *parts.items) + ", not a one-dimensional array");
  // The array may be longer than the list, as a .NET List keeps spare capacity: size 3 in an array
  // of 4 is fine, size 5 is not.
  if (parts.items->length < parts.size)
    Fail(what + " has " + std::to_string(parts.size) + " entries in an array of " +
         std::to_string(parts.items->length));
  return parts;
}

std::vector<std::int32_t> ReadInt32List(const Graph& graph, const Value& value, const std::string& what) {
  const ListParts list = ReadList(graph, value, "Int32", what);
  std::vector<std::int32_t> out;
  if (!list.items) return out;
  if (list.items->kind != Object::Kind::PrimitiveArray || list.items->elementType != PrimitiveType::Int32)
    Fail(what + "._items is not an array of Int32");
  // Sized by the list, not by its array, so spare elements are left out. The source holds four
  // bytes for each array element and ReadList made sure size does not exceed that length, so the
  // copy stays inside it.
  out.resize(static_cast<std::size_t>(list.size));
  const char* src = list.items->bytes.data();
  if constexpr (std::endian::native == std::endian::little) {
    if (!out.empty()) std::memcpy(out.data(), src, out.size() * 4);
  } else {
    for (std::size_t i = 0; i < out.size(); ++i) {
      std::uint32_t u = 0;
      // Goes from the highest byte down, so 01 02 00 00 becomes 0x0201 on any host.
      for (int b = 3; b >= 0; --b) u = (u << 8) | static_cast<std::uint8_t>(src[4 * i + static_cast<std::size_t>(b)]);
      out[i] = static_cast<std::int32_t>(u);
    }
  }
  return out;
}

std::vector<std::string> ReadStringList(const Graph& graph, const Value& value, const std::string& what) {
  const ListParts list = ReadList(graph, value, "String", what);
  std::vector<std::string> out;
  if (!list.items) return out;
  if (list.items->kind != Object::Kind::ReferenceArray) Fail(what + "._items is not an array of strings");
  out.reserve(static_cast<std::size_t>(list.size));
  for (const Value& element : graph.ValuesOf(*list.items)) {
    // Tested before the element is looked at, because the spare slots behind the last entry are
    // usually null and must not count as errors.
    if (out.size() == static_cast<std::size_t>(list.size)) break;
    const std::string entry = what + "[" + std::to_string(out.size()) + "]";
    // A run can start only at an entry the list still needs, so it is an error whatever its
    // length. Until then each value is one element, which keeps out.size() equal to the element's
    // index.
    if (element.kind == Value::Kind::NullRun) Fail(entry + " is null");
    const Object& text = Deref(graph, element, entry);
    if (text.kind != Object::Kind::String) Fail(entry + " is a " + Describe(graph, text) + ", not a string");
    // Copies the text, so the result does not depend on the stream's bytes.
    out.emplace_back(text.bytes);
  }
  return out;
}

}  // namespace

std::string EncodeProgressSnapshot(const ProgressSnapshot& s) {
  // In list order after the strings: intLists[i - 1] belongs to list kFirstListId + i.
  const std::array<const std::vector<std::int32_t>*, 3> intLists = {&s.boosts, &s.level_stars, &s.scores};
  std::size_t size = 1024 + 4 * (s.boosts.size() + s.level_stars.size() + s.scores.size());
  // Each key costs a record byte, a four-byte id and its prefixed text: a key of 10 bytes takes 5
  // + 11 = 16. The total only sizes the reserve, so a low estimate would cost a reallocation and
  // nothing else.
  for (const auto& key : s.boostersKeyList) size += 5 + Writer::StringSize(key);
  std::string out;
  out.reserve(size);
  Writer w(out);

  w.Record(RecordType::SerializedStreamHeader);
  w.Int32(kRootId);
  w.Int32(-1);  // header id
  w.Int32(1);   // major version
  w.Int32(0);   // minor version

  // Must precede the class record, which refers to the library by id.
  w.Record(RecordType::BinaryLibrary);
  w.Int32(kLibraryId);
  w.String(kSnapshotLibrary);

  w.Record(RecordType::ClassWithMembersAndTypes);
  w.Int32(kRootId);
  w.String(kSnapshotClass);
  w.Int32(static_cast<std::int32_t>(kMemberNames.size()));
  for (auto name : kMemberNames) w.String(name);
  // The type bytes of all five members come first and their details after them in the same order:
  // four class names, then the primitive type of LevelsPlayed. Changing one part means changing
  // the other.
  for (int i = 0; i < 4; ++i) w.Byte(static_cast<std::uint8_t>(BinaryType::SystemClass));
  w.Byte(static_cast<std::uint8_t>(BinaryType::Primitive));
  w.String(kStringListClass);
  for (int i = 0; i < 3; ++i) w.String(kInt32ListClass);
  w.Byte(static_cast<std::uint8_t>(PrimitiveType::Int32));
  w.Int32(kLibraryId);
  // These point forward to lists that are written further down; the format allows it, and the
  // Reader resolves references only at the end.
  for (std::int32_t i = 0; i < 4; ++i) {
    w.Record(RecordType::MemberReference);
    w.Int32(kFirstListId + i);
  }
  // Bare bytes without a record type, since the member is declared primitive.
  w.Int32(s.LevelsPlayed);

  // The lists; the three integer lists share the class record of the first.
  WriteListClass(w, kFirstListId, kStringListClass, BinaryType::StringArray);
  WriteListValues(w, kFirstArrayId, Length(s.boostersKeyList.size(), "boostersKeyList"));
  WriteListClass(w, kFirstListId + 1, kInt32ListClass, BinaryType::PrimitiveArray);
  WriteListValues(w, kFirstArrayId + 1, Length(s.boosts.size(), "boosts"));
  // Lists 5 and 6 reuse the class description of list 4. For i = 2 this writes id 5, metadata id
  // 4, array id 9 and the length of level_stars.
  for (std::int32_t i = 2; i < 4; ++i) {
    w.Record(RecordType::ClassWithId);
    w.Int32(kFirstListId + i);
    w.Int32(kFirstListId + 1);
    WriteListValues(w, kFirstArrayId + i, Length(intLists[static_cast<std::size_t>(i - 1)]->size(), "list"));
  }

  // The backing arrays.
  w.Record(RecordType::ArraySingleString);
  w.Int32(kFirstArrayId);
  w.Int32(Length(s.boostersKeyList.size(), "boostersKeyList"));
  std::int32_t stringId = kFirstStringId;
  // Every key becomes a string object of its own, even when two are equal.
  for (const auto& key : s.boostersKeyList) {
    w.Record(RecordType::BinaryObjectString);
    w.Int32(stringId++);
    w.String(key);
  }
  WriteInt32Array(w, kFirstArrayId + 1, s.boosts, "boosts");
  WriteInt32Array(w, kFirstArrayId + 2, s.level_stars, "level_stars");
  WriteInt32Array(w, kFirstArrayId + 3, s.scores, "scores");

  w.Record(RecordType::MessageEnd);
  return out;
}

ProgressSnapshot DecodeProgressSnapshot(std::string_view bytes) {
  const Graph graph = ReadGraph(bytes);
  // Never null, as ReadGraph throws when the root is not in the stream.
  const Object& root = *graph.Root();
  // Only the class name is compared; the library it comes from is not looked at.
  if (root.kind != Object::Kind::Class || graph.ClassOf(root).name != kSnapshotClass)
    Fail("the root object is a " + Describe(graph, root) + ", not a " + std::string(kSnapshotClass));
  const auto members = MembersByName(graph, root, kMemberNames, std::string(kSnapshotClass));
  ProgressSnapshot s;
  s.boostersKeyList = ReadStringList(graph, members[0], "boostersKeyList");
  s.boosts = ReadInt32List(graph, members[1], "boosts");
  s.level_stars = ReadInt32List(graph, members[2], "level_stars");
  s.scores = ReadInt32List(graph, members[3], "scores");
  s.LevelsPlayed = Int32Of(members[4], "LevelsPlayed");
  return s;
}

}  // namespace nectar::nrbf
