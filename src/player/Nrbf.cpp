/*
 * Turns MS-NRBF bytes into a Graph and appends the format's primitives to a string. ReadGraph runs
 * a Reader once over the header and then record after record until MessageEnd, and a record
 * standing in the place of a value recurses through ReadValue and ReadObject. Values of unfinished
 * records wait on one shared stack, so each object's values end up side by side in the graph
 * although nested objects finish first. Seal runs last: it builds the id index that Find and Root
 * search, and only then are references checked, since a reference may come before its object.
 */
#include "player/Nrbf.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace nectar::nrbf {

namespace {

// Lets Int32s copy whole blocks where memory order already equals stream order; other hosts go
// byte by byte.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
constexpr int kMaxRank = 32;  // what the CLR allows

// Two overloads of equal rank make a bare int32_t argument ambiguous, hence the explicit 64-bit
// casts at the call sites.
std::string Num(std::uint64_t n) { return std::to_string(n); }
std::string Num(std::int64_t n) { return std::to_string(n); }

// The byte size of an element of a fixed-size primitive type; 0 for Char, Decimal, String and Null.
std::size_t FixedSize(PrimitiveType type) {
  // Zero sends ReadPrimitive and ReadPrimitiveArray down their value-by-value paths, so a type
  // listed with a size here must have that width in every stream.
  switch (type) {
    case PrimitiveType::Boolean:
    case PrimitiveType::Byte:
    case PrimitiveType::SByte:
      return 1;
    case PrimitiveType::Int16:
    case PrimitiveType::UInt16:
      return 2;
    case PrimitiveType::Int32:
    case PrimitiveType::UInt32:
    case PrimitiveType::Single:
      return 4;
    case PrimitiveType::Int64:
    case PrimitiveType::UInt64:
    case PrimitiveType::Double:
    case PrimitiveType::TimeSpan:
    case PrimitiveType::DateTime:
      return 8;
    default:
      return 0;
  }
}

// The records that define an object with an id. Run and ReadValue test this before calling
// ReadObject, so the two lists of cases have to stay in step.
bool IsObjectRecord(RecordType type) {
  switch (type) {
    case RecordType::ClassWithId:
    case RecordType::SystemClassWithMembers:
    case RecordType::ClassWithMembers:
    case RecordType::SystemClassWithMembersAndTypes:
    case RecordType::ClassWithMembersAndTypes:
    case RecordType::BinaryObjectString:
    case RecordType::BinaryArray:
    case RecordType::ArraySinglePrimitive:
    case RecordType::ArraySingleObject:
    case RecordType::ArraySingleString:
      return true;
    default:
      return false;
  }
}

// Single use: pos_ only moves forward, and Run moves the graph out at the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  Graph Run() {
    ReadHeader();
    for (;;) {
      // Marks the record's first byte, so a bad record type is reported there and not one byte
      // later.
      field_ = pos_;
      const RecordType type = ReadRecordType();
      // MessageEnd ends the stream only here, between top-level records; inside an object
      // ReadValue refuses it.
      if (type == RecordType::MessageEnd) break;
      if (type == RecordType::BinaryLibrary) {
        ReadLibrary();
      } else if (IsObjectRecord(type)) {
        // Top-level records count as depth 1. The returned id is dropped because ReadObject has
        // already added the object to the graph.
        ReadObject(type, 1);
      } else {
        Fail(std::string("unexpected ") + std::string(ToText(type)) + " record outside an object");
      }
    }
    if (pos_ != bytes_.size()) {
      field_ = pos_;
      Fail(Num(static_cast<std::uint64_t>(bytes_.size() - pos_)) + " bytes after MessageEnd");
    }
    // Has to come before Root, which searches the index that Seal builds.
    graph_.Seal();
    if (!graph_.Root())
      throw FormatError("the root object " + Num(std::int64_t{graph_.rootId}) + " is not in the stream");
    // A member is not moved implicitly on return, so without std::move the whole graph would be
    // copied. Its views point into the caller's bytes and stay valid after the move.
    return std::move(graph_);
  }

 private:
  // Reports field_, not pos_: a length found bad at its fifth byte is still reported where the
  // field starts.
  [[noreturn]] void Fail(const std::string& what) const {
    throw FormatError("at byte " + Num(static_cast<std::uint64_t>(field_)) + ": " + what);
  }

  std::size_t Left() const { return bytes_.size() - pos_; }

  // Comparing with the bytes left, instead of adding n to pos_, cannot wrap for a huge n. Left()
  // cannot underflow either, because pos_ advances only after this check has passed.
  void Need(std::uint64_t n, const char* what) {
    if (Left() < n)
      Fail(std::string("truncated: ") + what + " needs " + Num(n) + " bytes, " +
           Num(static_cast<std::uint64_t>(Left())) + " left");
  }

  std::uint8_t U8(const char* what) {
    Need(1, what);
    return static_cast<std::uint8_t>(bytes_[pos_++]);
  }

  // Builds the value by shifts, so the host's byte order does not matter: 01 02 00 00 gives
  // 0x0201, which is 513. The cast to uint8_t keeps a byte of 0x80 or more from being
  // sign-extended over the higher bits.
  std::uint64_t LittleEndian(std::size_t size, const char* what) {
    Need(size, what);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
      value |= std::uint64_t{static_cast<std::uint8_t>(bytes_[pos_ + i])} << (8 * i);
    pos_ += size;
    return value;
  }

  std::int32_t I32(const char* what) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(LittleEndian(4, what)));
  }

  // A count that must lie in [0, INT32_MAX] and, taking at least `minBytesEach` bytes an entry,
  // fit in the bytes left.
  std::int32_t Count(const char* what, std::size_t minBytesEach) {
    // The product is taken in 64 bits and cannot overflow. With two bytes an entry, a count of
    // 1000 needs 2000 bytes left; with minBytesEach 0 only the sign is checked.
    field_ = pos_;
    const std::int32_t n = I32(what);
    if (n < 0) Fail(std::string(what) + " is negative (" + Num(std::int64_t{n}) + ")");
    if (static_cast<std::uint64_t>(n) * minBytesEach > Left())
      Fail(std::string(what) + " of " + Num(std::int64_t{n}) + " cannot fit in the " +
           Num(static_cast<std::uint64_t>(Left())) + " bytes left");
    return n;
  }

  // Zero stays free to mean "no library" in ClassInfo::libraryId. Negative ids are accepted.
  std::int32_t Id(const char* what) {
    field_ = pos_;
    const std::int32_t id = I32(what);
    if (id == 0) Fail(std::string(what) + " is 0");
    return id;
  }

  // LengthPrefixedString: a byte count in 7-bit groups (at most five, at most INT32_MAX), then UTF-8.
  std::string_view String(const char* what) {
    field_ = pos_;
    std::uint32_t length = 0;
    // Low groups come first: AC 02 gives 0x2C + (2 << 7) = 44 + 256 = 300, and the high bit of a
    // byte says that another follows.
    for (int shift = 0;; shift += 7) {
      const std::uint8_t b = U8(what);
      // The fifth byte starts at bit 28, so only its low three bits fit below bit 31. A set
      // continuation bit also exceeds 0x07, which ends the loop after five bytes at most.
      if (shift == 28 && b > 0x07) Fail(std::string(what) + ": string length does not fit in 31 bits");
      length |= std::uint32_t{b & 0x7Fu} << shift;
      if (!(b & 0x80)) break;
    }
    Need(length, what);
    // A view into the input, not a copy; whether the bytes are valid UTF-8 is not checked.
    std::string_view text = bytes_.substr(pos_, length);
    pos_ += length;
    return text;
  }

  RecordType ReadRecordType() {
    const std::uint8_t b = U8("record type");
    // The format numbers its records 0 to 17, 21 and 22, so after this check the cast yields a
    // named enumerator.
    if (b > 17 && b != 21 && b != 22) Fail("unknown record type " + Num(std::uint64_t{b}));
    const auto type = static_cast<RecordType>(b);
    if (type == RecordType::MethodCall || type == RecordType::MethodReturn)
      Fail(std::string(ToText(type)) + " records are not part of an object graph");
    if (type == RecordType::SerializedStreamHeader) Fail("a second stream header");
    return type;
  }

  PrimitiveType ReadPrimitiveType(const char* what) {
    field_ = pos_;
    const std::uint8_t b = U8(what);
    // 0 is our None marker and 4 is unassigned; neither may reach the switches on the type.
    if (b == 0 || b == 4 || b > 18) Fail(std::string(what) + ": unknown primitive type " + Num(std::uint64_t{b}));
    return static_cast<PrimitiveType>(b);
  }

  BinaryType ReadBinaryType() {
    field_ = pos_;
    const std::uint8_t b = U8("member type");
    if (b > 7) Fail("unknown member type " + Num(std::uint64_t{b}));
    return static_cast<BinaryType>(b);
  }

  // One primitive value in its raw form; Decimal and String texts are checked and skipped.
  std::uint64_t ReadPrimitive(PrimitiveType type) {
    // Fixed-size values come back as raw bits without sign extension: an Int16 of -1 gives 0xFFFF,
    // and the reader of the value has to interpret it by its type.
    field_ = pos_;
    if (const std::size_t size = FixedSize(type)) return LittleEndian(size, "primitive value");
    switch (type) {
      case PrimitiveType::Char: {
        // One UTF-16 code unit, written as its UTF-8 sequence.
        const std::uint8_t lead = U8("Char");
        if (lead < 0x80) return lead;
        // E0 to EF announce two more bytes, C2 to DF one. Leads from F0 up are refused, since they
        // encode characters that need two UTF-16 units and a Char holds one.
        std::size_t more = lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xC2 && lead <= 0xDF ? 1 : 0;
        if (more == 0) Fail("invalid UTF-8 lead byte in a Char");
        std::uint64_t code = lead & (more == 1 ? 0x1Fu : 0x0Fu);
        // Each continuation byte adds six bits: E2 82 AC goes 2, then 2 * 64 + 2 = 130, then 130 *
        // 64 + 44 = 8364, which is U+20AC.
        while (more--) {
          const std::uint8_t next = U8("Char");
          if ((next & 0xC0) != 0x80) Fail("invalid UTF-8 continuation byte in a Char");
          code = (code << 6) | (next & 0x3Fu);
        }
        return code;
      }
      case PrimitiveType::Decimal:
      case PrimitiveType::String:
        // The text still has to be consumed, or the next field would be read from the middle of
        // it.
        String("primitive text");
        return 0;
      case PrimitiveType::Null:
        return 0;
      default:
        Fail("unknown primitive type");
    }
  }

  void ReadHeader() {
    field_ = pos_;
    const std::uint8_t first = U8("stream header");
    if (first != static_cast<std::uint8_t>(RecordType::SerializedStreamHeader))
      Fail("not an MS-NRBF stream (first byte " + Num(std::uint64_t{first}) + ")");
    // Not checked yet, because the root object comes later in the stream; Run looks it up after
    // Seal.
    graph_.rootId = I32("root id");
    // Read only to step over it; any value is accepted.
    I32("header id");
    const std::int32_t major = I32("major version");
    const std::int32_t minor = I32("minor version");
    if (major != 1 || minor != 0)
      Fail("unsupported format version " + Num(std::int64_t{major}) + "." + Num(std::int64_t{minor}));
  }

  void ReadLibrary() {
    const std::int32_t id = Id("library id");
    const std::string_view name = String("library name");
    // Library ids are compared only with each other; object ids are checked for duplicates
    // separately, in Seal.
    if (!libraryIds_.insert(id).second) Fail("library id " + Num(std::int64_t{id}) + " defined twice");
    graph_.libraries.emplace_back(id, name);
  }

  // A library must be defined earlier in the stream than the class or element type that names it.
  std::int32_t KnownLibrary() {
    const std::int32_t id = Id("library id");
    if (!libraryIds_.contains(id)) Fail("unknown library id " + Num(std::int64_t{id}));
    return id;
  }

  // A record in the place of a member value or an array element. Library records before it are
  // taken in; an object record is read whole and given a reference.
  Value ReadValue(int depth, bool inArray) {
    // Only a library record goes round again; every other record returns a value or fails.
    for (;;) {
      field_ = pos_;
      const RecordType type = ReadRecordType();
      switch (type) {
        case RecordType::BinaryLibrary:
          ReadLibrary();
          continue;
        case RecordType::ObjectNull:
          return Value{};
        case RecordType::MemberReference:
          // The target may not have been read yet, so its existence is checked in Seal and not
          // here.
          return Value{Value::Kind::Reference, PrimitiveType::None, Id("reference"), 0};
        case RecordType::MemberPrimitiveTyped: {
          const PrimitiveType primitive = ReadPrimitiveType("primitive type");
          // Nulls and strings have record kinds of their own, ObjectNull and BinaryObjectString.
          if (primitive == PrimitiveType::Null || primitive == PrimitiveType::String)
            Fail("MemberPrimitiveTyped of type Null or String");
          return Value{Value::Kind::Primitive, primitive, 0, ReadPrimitive(primitive)};
        }
        case RecordType::ObjectNullMultiple256:
        case RecordType::ObjectNullMultiple: {
          // ReadMemberValues takes exactly one value for each member, so a run standing for
          // several would put values and members out of step.
          if (!inArray) Fail("a run of nulls outside an array");
          const std::int32_t count = type == RecordType::ObjectNullMultiple256 ? U8("null count") : I32("null count");
          if (count <= 0) Fail("a run of " + Num(std::int64_t{count}) + " nulls");
          // The count travels in the id field, so code that walks values must look at the kind
          // before using id.
          return Value{Value::Kind::NullRun, PrimitiveType::None, count, 0};
        }
        default:
          if (!IsObjectRecord(type)) Fail("unexpected " + std::string(ToText(type)) + " record in a value");
          // The nested object goes into the graph by itself; its parent keeps just the id, the
          // same as for a MemberReference.
          return Value{Value::Kind::Reference, PrimitiveType::None, ReadObject(type, depth + 1), 0};
      }
    }
  }

  // Moves the values collected since `mark` into the graph; returns (first, count).
  std::pair<std::uint32_t, std::uint32_t> Commit(std::size_t mark) {
    // Scratch works as a stack. If an outer record has pushed two values when an inner one starts,
    // the inner mark is 2; committing the inner record's three values cuts the stack back to two,
    // and the outer record carries on.
    const auto first = static_cast<std::uint32_t>(graph_.values.size());
    const auto count = static_cast<std::uint32_t>(scratch_.size() - mark);
    graph_.values.insert(graph_.values.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(mark), scratch_.end());
    scratch_.resize(mark);
    return {first, count};
  }

  std::int32_t ReadObject(RecordType type, int depth) {
    // Bounds the recursion, and with it the call stack: depth 64 is read, depth 65 fails.
    if (depth > kMaxDepth) Fail("records nested deeper than " + Num(std::int64_t{kMaxDepth}));
    switch (type) {
      case RecordType::ClassWithId: {
        const std::int32_t id = Id("object id");
        // Names an earlier object whose full class record supplies the members, not a class as
        // such. That record must already have been read.
        const std::int32_t metadataId = Id("metadata id");
        auto it = classByObjectId_.find(metadataId);
        if (it == classByObjectId_.end())
          Fail("ClassWithId refers to unknown metadata " + Num(std::int64_t{metadataId}));
        return ReadMemberValues(id, it->second, depth);
      }
      case RecordType::SystemClassWithMembers:
      case RecordType::ClassWithMembers:
      case RecordType::SystemClassWithMembersAndTypes:
      case RecordType::ClassWithMembersAndTypes:
        return ReadClass(type, depth);
      case RecordType::BinaryObjectString: {
        Object object;
        object.kind = Object::Kind::String;
        object.id = Id("object id");
        object.bytes = String("string");
        graph_.objects.push_back(object);
        return object.id;
      }
      case RecordType::ArraySinglePrimitive: {
        const std::int32_t id = Id("object id");
        // No minimum size yet, as the element type follows the length; ReadPrimitiveArray checks
        // the bytes once it knows the type.
        const std::int32_t length = Count("array length", 0);
        const PrimitiveType element = ReadPrimitiveType("array element type");
        return ReadPrimitiveArray(id, length, element, true);
      }
      case RecordType::ArraySingleObject:
      case RecordType::ArraySingleString: {
        const std::int32_t id = Id("object id");
        // Zero bytes an entry, because one short null run can stand for a great many elements.
        const std::int32_t length = Count("array length", 0);
        return ReadReferenceArray(id, length, true, depth);
      }
      case RecordType::BinaryArray:
        return ReadBinaryArray(depth);
      default:
        Fail("not an object record");
    }
  }

  std::int32_t ReadClass(RecordType type, int depth) {
    const bool system =
        type == RecordType::SystemClassWithMembers || type == RecordType::SystemClassWithMembersAndTypes;
    const bool typed =
        type == RecordType::SystemClassWithMembersAndTypes || type == RecordType::ClassWithMembersAndTypes;
    ClassInfo info;
    info.typed = typed;
    const std::int32_t id = Id("object id");
    info.name = String("class name");
    const std::int32_t count = Count("member count", typed ? 2 : 1);  // a name, and a type when typed
    // Taken before the names are added. Classes of nested objects are read only later, in
    // ReadMemberValues, so this class's members stay contiguous.
    info.firstMember = static_cast<std::uint32_t>(graph_.members.size());
    info.memberCount = static_cast<std::uint32_t>(count);
    for (std::int32_t i = 0; i < count; ++i) {
      Member member;
      member.name = String("member name");
      graph_.members.push_back(member);
    }
    // The span is made after the last push_back, since growing the vector would leave it dangling.
    auto members = std::span<Member>(graph_.members).subspan(info.firstMember, info.memberCount);
    if (typed) {
      // The stream holds all the type bytes first and then the extra details of those members that
      // have any, so the two loops cannot be merged.
      for (auto& member : members) member.type = ReadBinaryType();
      for (auto& member : members) {
        switch (member.type) {
          case BinaryType::Primitive:
          case BinaryType::PrimitiveArray:
            member.primitive = ReadPrimitiveType("member primitive type");
            break;
          case BinaryType::SystemClass:
            member.className = String("member class name");
            break;
          case BinaryType::Class:
            member.className = String("member class name");
            // The id is checked and then dropped; Member keeps only the class name.
            KnownLibrary();
            break;
          default:
            break;
        }
      }
    }
    if (!system) info.libraryId = KnownLibrary();
    const auto index = static_cast<std::uint32_t>(graph_.classes.size());
    graph_.classes.push_back(info);
    // Registered before the values are read, so that a nested object of the same class, such as
    // the next node of a list, can refer to this record by ClassWithId. A repeated id leaves the
    // first entry in place, and Seal then refuses the stream.
    classByObjectId_.emplace(id, index);
    return ReadMemberValues(id, index, depth);
  }

  std::int32_t ReadMemberValues(std::int32_t id, std::uint32_t classIndex, int depth) {
    // Copies, here and for the member below, not references: a nested object may add classes and
    // members while the values are read, and reallocation would invalidate references.
    const ClassInfo info = graph_.classes[classIndex];
    const std::size_t mark = scratch_.size();
    for (std::uint32_t i = 0; i < info.memberCount; ++i) {
      const Member member = graph_.members[info.firstMember + i];
      // A member declared primitive is stored as bare bytes with no record type in front.
      // Everything else, including each member of an untyped class, starts with a record type.
      if (info.typed && member.type == BinaryType::Primitive)
        scratch_.push_back(Value{Value::Kind::Primitive, member.primitive, 0, ReadPrimitive(member.primitive)});
      else
        scratch_.push_back(ReadValue(depth, false));
    }
    Object object;
    object.kind = Object::Kind::Class;
    object.id = id;
    object.classInfo = classIndex;
    // Objects are added after their nested ones, so their order in the graph is not stream order;
    // look them up by id.
    std::tie(object.first, object.count) = Commit(mark);
    graph_.objects.push_back(object);
    return id;
  }

  std::int32_t ReadPrimitiveArray(std::int32_t id, std::int32_t length, PrimitiveType element, bool single) {
    // Null elements take no bytes, so the loop below could run up to the claimed length without
    // consuming any input.
    if (element == PrimitiveType::Null || element == PrimitiveType::String)
      Fail("an array of primitive type Null or String");
    Object object;
    object.kind = Object::Kind::PrimitiveArray;
    object.elementType = element;
    object.singleDimension = single;
    object.id = id;
    object.length = length;
    if (const std::size_t size = FixedSize(element)) {
      field_ = pos_;
      // In 64 bits, because 2^31 - 1 elements of eight bytes would overflow 32.
      const std::uint64_t total = static_cast<std::uint64_t>(length) * size;
      const std::string what = "an array of " + Num(std::int64_t{length}) + " elements";
      Need(total, what.c_str());
      object.bytes = bytes_.substr(pos_, static_cast<std::size_t>(total));
      pos_ += static_cast<std::size_t>(total);
    } else {
      // The values are checked and dropped: such an array keeps its length, but its bytes stay
      // empty.
      for (std::int32_t i = 0; i < length; ++i) ReadPrimitive(element);  // each takes a byte at least
    }
    graph_.objects.push_back(object);
    return id;
  }

  std::int32_t ReadReferenceArray(std::int32_t id, std::int32_t length, bool single, int depth) {
    const std::size_t mark = scratch_.size();
    std::int64_t filled = 0;
    // Nothing is reserved for the claimed length; scratch grows only with the records actually
    // read. For length 5, a string, a run of three nulls and a reference take filled to 1, 4 and
    // 5, leaving three values for five elements.
    while (filled < length) {
      const Value value = ReadValue(depth, true);
      if (value.kind == Value::Kind::NullRun) {
        // Compared with the room left before adding, so filled never passes length.
        if (value.id > length - filled) Fail("a run of " + Num(std::int64_t{value.id}) + " nulls past the array's end");
        filled += value.id;
      } else {
        ++filled;
      }
      scratch_.push_back(value);
    }
    Object object;
    object.kind = Object::Kind::ReferenceArray;
    object.singleDimension = single;
    object.id = id;
    object.length = length;
    std::tie(object.first, object.count) = Commit(mark);
    graph_.objects.push_back(object);
    return id;
  }

  std::int32_t ReadBinaryArray(int depth) {
    const std::int32_t id = Id("object id");
    field_ = pos_;
    const std::uint8_t shape = U8("array shape");
    if (shape > 5) Fail("unknown array shape " + Num(std::uint64_t{shape}));
    const auto arrayType = static_cast<BinaryArrayType>(shape);
    const bool offsets = arrayType == BinaryArrayType::SingleOffset || arrayType == BinaryArrayType::JaggedOffset ||
                         arrayType == BinaryArrayType::RectangularOffset;
    field_ = pos_;
    const std::int32_t rank = I32("array rank");
    if (rank < 1 || rank > kMaxRank) Fail("array rank " + Num(std::int64_t{rank}));
    // Checked after each factor, so total stays below 2^31 and the next product below 2^62.
    // Dimensions 3 and 4 give a flat array of 12.
    std::int64_t total = 1;
    for (std::int32_t i = 0; i < rank; ++i) {
      const std::int32_t length = Count("array dimension", 0);
      total *= length;
      if (total > std::numeric_limits<std::int32_t>::max()) Fail("array of more than 2^31 - 1 elements");
    }
    bool zeroBased = true;
    // The read stands left of &&, so every lower bound is consumed even after a nonzero one;
    // swapped, the short circuit would leave bytes unread.
    if (offsets)
      for (std::int32_t i = 0; i < rank; ++i) zeroBased = I32("array lower bound") == 0 && zeroBased;
    const bool single = rank == 1 && zeroBased;
    const BinaryType element = ReadBinaryType();
    PrimitiveType primitive = PrimitiveType::None;
    switch (element) {
      case BinaryType::Primitive:
      case BinaryType::PrimitiveArray:
        primitive = ReadPrimitiveType("array element type");
        break;
      case BinaryType::SystemClass:
        String("array element class");
        break;
      case BinaryType::Class:
        String("array element class");
        KnownLibrary();
        break;
      default:
        break;
    }
    const auto length = static_cast<std::int32_t>(total);
    // Only inline primitives are packed. Elements that are themselves primitive arrays are
    // objects, so they are read as references and their primitive type is not kept.
    if (element == BinaryType::Primitive) return ReadPrimitiveArray(id, length, primitive, single);
    return ReadReferenceArray(id, length, single, depth);
  }

  std::string_view bytes_;
  std::size_t pos_ = 0;
  std::size_t field_ = 0;  // where the field being read began, for messages
  Graph graph_;
  std::vector<Value> scratch_;  // values of the records being read, innermost last
  // Object id to index in graph_.classes, filled by full class records only, so the id of a
  // ClassWithId object does not serve as metadata.
  std::unordered_map<std::int32_t, std::uint32_t> classByObjectId_;
  std::unordered_set<std::int32_t> libraryIds_;
};

void PutInt32(char* out, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  out[0] = static_cast<char>(u & 0xFF);
  out[1] = static_cast<char>((u >> 8) & 0xFF);
  out[2] = static_cast<char>((u >> 16) & 0xFF);
  out[3] = static_cast<char>((u >> 24) & 0xFF);
}

}  // namespace

void Writer::Int32(std::int32_t value) {
  char bytes[4];
  PutInt32(bytes, value);
  out_.append(bytes, 4);
}

// The pointer is taken after resize, which may move the buffer. The test for empty keeps a
// possibly null data() away from memcpy.
void Writer::Int32s(std::span<const std::int32_t> values) {
  const std::size_t at = out_.size();
  out_.resize(at + values.size() * 4);
  char* dest = out_.data() + at;
  if constexpr (kLittleEndian) {
    if (!values.empty()) std::memcpy(dest, values.data(), values.size() * 4);
  } else {
    for (std::size_t i = 0; i < values.size(); ++i) PutInt32(dest + 4 * i, values[i]);
  }
}

// Low seven bits first: 300 is written as AC 02. The do loop runs at least once, so an empty text
// still gets its single zero length byte.
void Writer::String(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("string too long for MS-NRBF");
  auto length = static_cast<std::uint32_t>(text.size());
  do {
    std::uint8_t b = length & 0x7F;
    length >>= 7;
    if (length) b |= 0x80;
    Byte(b);
  } while (length);
  out_.append(text);
}

// Has to agree with String: 127 bytes need a one-byte prefix and 128 need two, so a text of 300
// bytes takes 302.
std::size_t Writer::StringSize(std::string_view text) {
  std::size_t prefix = 1;
  for (std::size_t n = text.size() >> 7; n; n >>= 7) ++prefix;
  return prefix + text.size();
}

// A binary search over the index, so it finds objects only after Seal. The pointer goes into
// objects and lasts as long as that vector is left alone.
const Object* Graph::Find(std::int32_t id) const {
  auto it = std::lower_bound(index_.begin(), index_.end(), id,
                             [](const auto& entry, std::int32_t key) { return entry.first < key; });
  if (it == index_.end() || it->first != id) return nullptr;
  return &objects[it->second];
}

void Graph::Seal() {
  index_.clear();
  index_.reserve(objects.size());
  for (std::uint32_t i = 0; i < objects.size(); ++i) index_.emplace_back(objects[i].id, i);
  // Sorting puts equal ids next to each other, which the duplicate check needs, and Find relies on
  // the order in the reference check after it.
  std::sort(index_.begin(), index_.end());
  for (std::size_t i = 1; i < index_.size(); ++i)
    if (index_[i].first == index_[i - 1].first)
      throw FormatError("object id " + std::to_string(index_[i].first) + " defined twice");
  // Only references are looked up; the id of a null run is a count.
  for (const auto& value : values)
    if (value.kind == Value::Kind::Reference && !Find(value.id))
      throw FormatError("reference to object " + std::to_string(value.id) + ", which is not in the stream");
}

Graph ReadGraph(std::string_view bytes) { return Reader(bytes).Run(); }

std::string_view ToText(RecordType type) {
  switch (type) {
    case RecordType::SerializedStreamHeader:
      return "SerializedStreamHeader";
    case RecordType::ClassWithId:
      return "ClassWithId";
    case RecordType::SystemClassWithMembers:
      return "SystemClassWithMembers";
    case RecordType::ClassWithMembers:
      return "ClassWithMembers";
    case RecordType::SystemClassWithMembersAndTypes:
      return "SystemClassWithMembersAndTypes";
    case RecordType::ClassWithMembersAndTypes:
      return "ClassWithMembersAndTypes";
    case RecordType::BinaryObjectString:
      return "BinaryObjectString";
    case RecordType::BinaryArray:
      return "BinaryArray";
    case RecordType::MemberPrimitiveTyped:
      return "MemberPrimitiveTyped";
    case RecordType::MemberReference:
      return "MemberReference";
    case RecordType::ObjectNull:
      return "ObjectNull";
    case RecordType::MessageEnd:
      return "MessageEnd";
    case RecordType::BinaryLibrary:
      return "BinaryLibrary";
    case RecordType::ObjectNullMultiple256:
      return "ObjectNullMultiple256";
    case RecordType::ObjectNullMultiple:
      return "ObjectNullMultiple";
    case RecordType::ArraySinglePrimitive:
      return "ArraySinglePrimitive";
    case RecordType::ArraySingleObject:
      return "ArraySingleObject";
    case RecordType::ArraySingleString:
      return "ArraySingleString";
    case RecordType::MethodCall:
      return "MethodCall";
    case RecordType::MethodReturn:
      return "MethodReturn";
  }
  // Reached only by a value outside the enumerators; with no default in the switch, compilers can
  // warn about an enumerator that was left out.
  return "unknown";
}

}  // namespace nectar::nrbf
