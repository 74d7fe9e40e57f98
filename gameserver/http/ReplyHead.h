#pragma once
// The status line and header fields of a whole reply, written as text: the bytes Beast's
// serializer writes for the same reply, without building its field list and walking its buffer
// sequences for every small reply.
#include <cstddef>
#include <string>

#include "gameserver/endpoints/Service.h"

namespace nectar::gameserver {

// The head of `reply` with a body of `length` bytes, for a request of HTTP `version` (11 for
// HTTP/1.1), ending with the blank line. `keepAlive` says whether the connection stays open,
// written as HTTP/1.0 and 1.1 each say it (Connection: keep-alive or close where needed).
std::string ReplyHead(const HttpReply& reply, unsigned version, bool keepAlive, std::size_t length);

}  // namespace nectar::gameserver
