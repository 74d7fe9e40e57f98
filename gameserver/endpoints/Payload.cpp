#include "gameserver/endpoints/Payload.h"

#include <charconv>

#include "gameserver/endpoints/JsonValues.h"
#include "gameserver/endpoints/RequestError.h"

namespace nectar::gameserver {

Payload ParsePayload(std::string_view text, std::string_view member) {
  auto object = ParseObject(text);
  if (!object || object->size() != 1) BadRequest(std::string(member) + " must be {\"life\":N} or {\"gems\":N}");
  const auto& only = *object->begin();
  auto count = WholeNumber(only.value());
  if ((only.key() != "life" && only.key() != "gems") || !count)
    BadRequest(std::string(member) + " must be {\"life\":N} or {\"gems\":N} with N a whole number");
  return Payload{std::string(only.key()), *count};
}

std::string PayloadJson(const Payload& payload) {
  char buffer[16];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, payload.count).ptr;
  return "{\"" + payload.kind + "\":" + std::string(buffer, end) + "}";
}

bool IsPayloadJson(std::string_view text, const Payload& payload) {
  char buffer[16];
  const auto count = std::string_view(buffer, std::to_chars(buffer, buffer + sizeof buffer, payload.count).ptr);
  const auto& kind = payload.kind;
  return text.size() == kind.size() + count.size() + 5 && text.starts_with("{\"") &&
         text.substr(2, kind.size()) == kind && text.substr(2 + kind.size(), 2) == "\":" &&
         text.substr(4 + kind.size(), count.size()) == count && text.back() == '}';
}

}  // namespace nectar::gameserver
