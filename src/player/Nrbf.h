#pragma once
// MS-NRBF, the .NET Remoting Binary Format that .NET's BinaryFormatter writes: the record kinds,
// a writer of the format's primitives, and a reader that turns a whole stream into an object
// graph with every reference resolved by id.
//
// The reader checks everything it reads and throws FormatError for anything malformed. Every
// count in the stream is bounded by the bytes left before anything is allocated for it, so a
// stream claiming two billion entries costs nothing; nesting is limited to kMaxDepth records.
// The graph keeps views into the bytes it was read from: those bytes must outlive it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nectar::nrbf {

// A stream that is not well-formed MS-NRBF, or not the graph that was expected.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class RecordType : std::uint8_t {
  SerializedStreamHeader = 0,
  ClassWithId = 1,
  SystemClassWithMembers = 2,
  ClassWithMembers = 3,
  SystemClassWithMembersAndTypes = 4,
  ClassWithMembersAndTypes = 5,
  BinaryObjectString = 6,
  BinaryArray = 7,
  MemberPrimitiveTyped = 8,
  MemberReference = 9,
  ObjectNull = 10,
  MessageEnd = 11,
  BinaryLibrary = 12,
  ObjectNullMultiple256 = 13,
  ObjectNullMultiple = 14,
  ArraySinglePrimitive = 15,
  ArraySingleObject = 16,
  ArraySingleString = 17,
  MethodCall = 21,
  MethodReturn = 22,
};

enum class BinaryType : std::uint8_t {
  Primitive = 0,
  String = 1,
  Object = 2,
  SystemClass = 3,
  Class = 4,
  ObjectArray = 5,
  StringArray = 6,
  PrimitiveArray = 7,
};

enum class PrimitiveType : std::uint8_t {
  None = 0,  // not a primitive (our own marker; never in a stream)
  Boolean = 1,
  Byte = 2,
  Char = 3,
  Decimal = 5,
  Double = 6,
  Int16 = 7,
  Int32 = 8,
  Int64 = 9,
  SByte = 10,
  Single = 11,
  TimeSpan = 12,
  DateTime = 13,
  UInt16 = 14,
  UInt32 = 15,
  UInt64 = 16,
  Null = 17,
  String = 18,
};

enum class BinaryArrayType : std::uint8_t {
  Single = 0,
  Jagged = 1,
  Rectangular = 2,
  SingleOffset = 3,
  JaggedOffset = 4,
  RectangularOffset = 5,
};

// Appends the format's primitives to a byte string (little-endian, as the format is).
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void Record(RecordType type) { Byte(static_cast<std::uint8_t>(type)); }
  void Byte(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
  void Int32(std::int32_t value);
  void Int32s(std::span<const std::int32_t> values);
  // A LengthPrefixedString: the UTF-8 byte count in 7-bit groups, then the bytes.
  void String(std::string_view text);
  // The size String(text) appends.
  static std::size_t StringSize(std::string_view text);

 private:
  std::string& out_;
};

// One member value or array element of the graph.
struct Value {
  enum class Kind : std::uint8_t {
    Null,       // ObjectNull
    NullRun,    // ObjectNullMultiple(256): `count` nulls (array elements only)
    Primitive,  // an inline primitive; `bits` holds integers, bools, chars and floats' bit patterns
    Reference,  // an object of the graph, by id (inline records are given a reference too)
  };
  Kind kind = Kind::Null;
  PrimitiveType type = PrimitiveType::None;
  std::int32_t id = 0;     // Reference: the object's id; NullRun: the count
  std::uint64_t bits = 0;  // Primitive; 0 for Decimal and String primitives, whose text is not kept

  std::int32_t AsInt32() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)); }
};

// One member of a class, as its class record declares it.
struct Member {
  std::string_view name;
  BinaryType type = BinaryType::Object;           // Object when the record carries no types
  PrimitiveType primitive = PrimitiveType::None;  // Primitive and PrimitiveArray members
  std::string_view className;                     // SystemClass and Class members
};

// A class's metadata: what ClassWithMembers[AndTypes] records declare and ClassWithId reuses.
struct ClassInfo {
  std::string_view name;
  std::int32_t libraryId = 0;  // 0 for system classes
  bool typed = false;          // the record carried member types
  std::uint32_t firstMember = 0;
  std::uint32_t memberCount = 0;
};

struct Object {
  enum class Kind : std::uint8_t { Class, String, PrimitiveArray, ReferenceArray };
  Kind kind = Kind::Class;
  PrimitiveType elementType = PrimitiveType::None;  // PrimitiveArray
  bool singleDimension = true;                      // arrays: one dimension with lower bound 0 (what a T[] is)
  std::int32_t id = 0;
  std::int32_t length = 0;      // arrays: the element count
  std::uint32_t classInfo = 0;  // Class: index into Graph::classes
  std::uint32_t first = 0;      // Class and ReferenceArray: index of the first value in Graph::values
  std::uint32_t count = 0;      //   and the number of values (a null run is one value)
  std::string_view bytes;       // String: the text; PrimitiveArray of fixed-size elements: the raw elements
};

// A whole stream: its objects, looked up by id.
class Graph {
 public:
  std::int32_t rootId = 0;
  std::vector<Object> objects;
  std::vector<ClassInfo> classes;
  std::vector<Member> members;
  std::vector<Value> values;
  std::vector<std::pair<std::int32_t, std::string_view>> libraries;  // id, name

  // Null when no object has that id.
  const Object* Find(std::int32_t id) const;
  const Object* Root() const { return Find(rootId); }
  const ClassInfo& ClassOf(const Object& object) const { return classes[object.classInfo]; }
  std::span<const Member> MembersOf(const ClassInfo& info) const {
    return std::span<const Member>(members).subspan(info.firstMember, info.memberCount);
  }
  std::span<const Value> ValuesOf(const Object& object) const {
    return std::span<const Value>(values).subspan(object.first, object.count);
  }
  // Called once by the reader: sorts the id index and checks ids and references.
  void Seal();

 private:
  std::vector<std::pair<std::int32_t, std::uint32_t>> index_;  // (id, position in objects), sorted
};

inline constexpr int kMaxDepth = 64;

// Reads a whole stream: header, records, MessageEnd, and nothing after it. Throws FormatError.
Graph ReadGraph(std::string_view bytes);

std::string_view ToText(RecordType type);

}  // namespace nectar::nrbf
