/*
 * Builds the head of a whole reply by appending the status line, the fields its status and version
 * call for, and the blank line to one string; the body stays untouched, so `length` must match the
 * bytes sent after it.
 */
#include "gameserver/http/ReplyHead.h"

#include <charconv>
#include <string_view>

#include <boost/beast/http/status.hpp>

namespace nectar::gameserver {
namespace {

void AppendField(std::string& head, std::string_view name, std::string_view value) {
  head.append(name).append(": ").append(value).append("\r\n");
}

void AppendNumber(std::string& head, std::string_view name, std::size_t value) {
  // The largest 64-bit size has 20 digits, so to_chars has room and its error code needs no check.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  AppendField(head, name, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

}  // namespace

std::string ReplyHead(const HttpReply& reply, unsigned version, bool keepAlive, std::size_t length) {
  namespace http = boost::beast::http;
  const auto code = static_cast<unsigned>(reply.status);
  // "HTTP/X.Y ### ", as Beast writes any version and status.
  char line[] = "HTTP/X.Y ### ";
  line[5] = static_cast<char>('0' + version / 10);
  line[7] = static_cast<char>('0' + version % 10);
  // 404 gives 4, then 40 % 10 = 0, then 4; the code must have three digits.
  line[9] = static_cast<char>('0' + code / 100);
  line[10] = static_cast<char>('0' + code / 10 % 10);
  line[11] = static_cast<char>('0' + code % 10);
  const auto reason = http::obsolete_reason(static_cast<http::status>(code));
  std::string head;
  head.reserve(128 + reply.contentType.size() + reply.allow.size());
  // Leaves out the array's terminating NUL, which would otherwise land between the status and the
  // reason.
  head.append(line, sizeof line - 1).append(reason.data(), reason.size()).append("\r\n");
  AppendField(head, "Content-Type", reply.contentType);
  if (reply.status == 401) AppendField(head, "WWW-Authenticate", "Bearer");
  if (reply.status == 405) AppendField(head, "Allow", reply.allow);
  // Zero or less writes no field, which also keeps a negative value from turning huge in the cast.
  if (reply.retryAfterSeconds > 0) AppendNumber(head, "Retry-After", static_cast<std::size_t>(reply.retryAfterSeconds));
  // HTTP/1.1 keeps a connection open unless told otherwise, HTTP/1.0 closes it unless told.
  if (version >= 11 && !keepAlive) AppendField(head, "Connection", "close");
  if (version < 11 && keepAlive) AppendField(head, "Connection", "keep-alive");
  AppendNumber(head, "Content-Length", length);
  head.append("\r\n");
  return head;
}

}  // namespace nectar::gameserver
