/*
 * Reads, writes and compares the small payload texts. ParsePayload first tries the exact canonical
 * form by position and falls back to the JSON parse for other spellings, such as blanks or a count
 * in quotes, so both paths yield the same Payload for the same meaning. PayloadJson writes the
 * canonical form, and IsPayloadJson checks a text against it piece by piece.
 */
#include "gameserver/endpoints/Payload.h"

#include <charconv>
#include <limits>
#include <optional>

#include "gameserver/endpoints/JsonValues.h"
#include "gameserver/endpoints/RequestError.h"

namespace nectar::gameserver {

namespace {

// The canonical text, {"life":N} with N written in digits without a leading zero, read without a
// parse; nullopt for any other text, which the parse then judges.
std::optional<Payload> CanonicalPayload(std::string_view text) {
  // Both heads have this length, so 1 to 10 digits and the closing brace make a text of 10 to 19
  // characters.
  constexpr std::size_t kHead = 8;  // {"life":
  if (text.size() <= kHead + 1 || text.size() > kHead + 11 || text.back() != '}') return std::nullopt;
  const auto head = text.substr(0, kHead);
  if (head != R"({"life":)" && head != R"({"gems":)") return std::nullopt;
  const auto digits = text.substr(kHead, text.size() - kHead - 1);
  if (digits[0] < '0' || digits[0] > '9' || (digits[0] == '0' && digits.size() > 1)) return std::nullopt;
  std::int64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // Ten digits can exceed 2^31-1 yet still fit the 64-bit count, so the range is checked before
  // narrowing.
  if (error != std::errc() || end != digits.data() + digits.size() || count < 0 ||
      count > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  // Characters 2 to 5 of the head are the kind itself, life or gems.
  return Payload{std::string(head.substr(2, 4)), static_cast<std::int32_t>(count)};
}

}  // namespace

Payload ParsePayload(std::string_view text, std::string_view member) {
  if (auto payload = CanonicalPayload(text)) return std::move(*payload);
  auto object = ParseObject(text);
  if (!object || object->size() != 1) BadRequest(std::string(member) + " must be {\"life\":N} or {\"gems\":N}");
  const auto& only = *object->begin();
  auto count = WholeNumber(only.value());
  if ((only.key() != "life" && only.key() != "gems") || !count)
    BadRequest(std::string(member) + " must be {\"life\":N} or {\"gems\":N} with N a whole number");
  return Payload{std::string(only.key()), *count};
}

std::string PayloadJson(const Payload& payload) {
  // Room enough for any 32-bit count, at most 11 characters with a sign.
  char buffer[16];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, payload.count).ptr;
  return "{\"" + payload.kind + "\":" + std::string(buffer, end) + "}";
}

bool IsPayloadJson(std::string_view text, const Payload& payload) {
  char buffer[16];
  const auto count = std::string_view(buffer, std::to_chars(buffer, buffer + sizeof buffer, payload.count).ptr);
  const auto& kind = payload.kind;
  // The 5 are the brace, two quotes, colon and closing brace: {"life":12} is 4 + 2 + 5 = 11
  // characters. Checking the size first keeps the later substr positions inside the text.
  return text.size() == kind.size() + count.size() + 5 && text.starts_with("{\"") &&
         text.substr(2, kind.size()) == kind && text.substr(2 + kind.size(), 2) == "\":" &&
         text.substr(4 + kind.size(), count.size()) == count && text.back() == '}';
}

}  // namespace nectar::gameserver
