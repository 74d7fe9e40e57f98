#pragma once
// A small HTTP client for the game-server tests: POSTs to one server with an optional bearer
// token, keeping its connection alive.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httplib {
class Client;
}

namespace nectar::test {

struct ServerReply {
  int status = 0;  // 0: no reply (connection failed)
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // The value of header `name` (compared without case), "" when absent.
  std::string Header(std::string_view name) const;
};

class ServerTestClient {
 public:
  // `base` is the server's address with its prefix: "http://127.0.0.1:<port>/plumswirlv1".
  explicit ServerTestClient(std::string base);
  ~ServerTestClient();
  ServerTestClient(const ServerTestClient&) = delete;
  ServerTestClient& operator=(const ServerTestClient&) = delete;

  // POST `body` to base + `path`; the token goes as "Authorization: Bearer <token>" unless "".
  ServerReply Post(std::string_view path, std::string_view body, std::string_view token = "");
  // Any method and raw headers, for the transport tests.
  ServerReply Send(std::string_view method, std::string_view path, std::string_view body,
                   std::string_view authorization = "");

 private:
  std::string prefix_;
  std::unique_ptr<httplib::Client> client_;
};

// A bare TCP connection to a loopback port, for what an HTTP client library will not do: bytes
// that are no valid request, a reply read slowly or not at all.
class RawConnection {
 public:
  // Throws when it cannot connect. `receiveBuffer` > 0 keeps the socket's receive buffer that
  // small, so that a reply it does not read stalls at the sender.
  explicit RawConnection(int port, int receiveBuffer = 0);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Send(std::string_view bytes);
  // Reads until what arrived holds `until` ("" : until the peer closes), the connection closes or
  // `timeout` passes; returns everything received so far.
  std::string Receive(std::string_view until, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Whether the peer closed the connection (seen by the last Receive).
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
};

// The signed token the simulated Facebook would give `userId`, valid for an hour.
std::string SimToken(std::string_view secret, std::string_view userId);

// A player record body as the client's serializer writes it (all seven members).
std::string PlayerRecordBody(std::string_view fbId, std::string_view scores = "", std::string_view stars = "",
                             std::string_view boosts = "", std::string_view friends = "",
                             std::string_view name = "Player", std::string_view email = "");
// An app-request record as the client writes it.
std::string AppRequestBody(std::string_view fbId, std::string_view reqId, std::string_view toId,
                           std::string_view reqData, int flag);

}  // namespace nectar::test
