#pragma once
// A ProgressSnapshot as an MS-NRBF stream, the form .NET's BinaryFormatter gives a class
//
//   [Serializable] public class ProgressSnapshot {        // in library kSnapshotLibrary
//     public List<string> boostersKeyList;
//     public List<int> boosts, level_stars, scores;
//     public int LevelsPlayed;
//   }
//
// Each list is a System.Collections.Generic.List`1 in the framework's own layout: the members
// _items (the backing array, an ArraySingleString / ArraySinglePrimitive of Int32), _size (the
// entries in use) and _version. We write backing arrays exactly as long as the lists and _version
// 0. The reader accepts what we write and what BinaryFormatter writes for such a class: longer
// backing arrays, shared ones, runs of nulls, BinaryArray records, any record order and ids.
#include <string>
#include <string_view>

#include "player/Nrbf.h"
#include "player/ProgressSnapshot.h"

namespace nectar::nrbf {

// The names our streams record.
inline constexpr std::string_view kSnapshotLibrary =
    "NectarSocial, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
inline constexpr std::string_view kSnapshotClass = "ProgressSnapshot";
inline constexpr std::string_view kStringListClass =
    "System.Collections.Generic.List`1[[System.String, mscorlib, Version=4.0.0.0, Culture=neutral, "
    "PublicKeyToken=b77a5c561934e089]]";
inline constexpr std::string_view kInt32ListClass =
    "System.Collections.Generic.List`1[[System.Int32, mscorlib, Version=4.0.0.0, Culture=neutral, "
    "PublicKeyToken=b77a5c561934e089]]";

// The whole stream for `snapshot`.
std::string EncodeProgressSnapshot(const ProgressSnapshot& snapshot);

// The snapshot a whole stream holds; its boostersKeyList is the stream's. Throws FormatError when
// the bytes are not well-formed MS-NRBF or the root object is not a ProgressSnapshot as above.
// The list contents are not judged here (how many keys, which sizes): that is the caller's.
ProgressSnapshot DecodeProgressSnapshot(std::string_view bytes);

}  // namespace nectar::nrbf
