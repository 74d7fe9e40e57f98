/*
 * Builds the text by recursion: Write handles one value and calls itself for each member or
 * element one level deeper, while scalars go to Boost's serializer.
 */
#include "platform/engine/JsonText.h"

#include <boost/json.hpp>

namespace nectar::engine {

namespace {

void Indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

// The caller has already placed the cursor, so only inner lines and the closing bracket are
// indented: at depth 1, members get four blanks and the bracket two.
void Write(std::string& out, const boost::json::value& value, int depth) {
  if (const auto* object = value.if_object()) {
    if (object->empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    for (const auto& member : *object) {
      if (!first) out += ",\n";
      first = false;
      Indent(out, depth + 1);
      // Serializing the key as a JSON string adds its quotes and escapes.
      out += boost::json::serialize(boost::json::string_view(member.key()));
      out += ": ";
      Write(out, member.value(), depth + 1);
    }
    out += '\n';
    Indent(out, depth);
    out += '}';
  } else if (const auto* array = value.if_array()) {
    if (array->empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    bool first = true;
    for (const auto& element : *array) {
      if (!first) out += ",\n";
      first = false;
      Indent(out, depth + 1);
      Write(out, element, depth + 1);
    }
    out += '\n';
    Indent(out, depth);
    out += ']';
  } else {
    out += boost::json::serialize(value);
  }
}

}  // namespace

std::string IndentedJson(const boost::json::value& value) {
  std::string out;
  Write(out, value, 0);
  return out;
}

}  // namespace nectar::engine
