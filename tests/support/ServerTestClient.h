#pragma once
// A small HTTP client for the game-server tests: POSTs to one server with an optional bearer
// token, keeping its connection alive.
#include <memory>
#include <string>
#include <string_view>

namespace httplib {
class Client;
}

namespace nectar::test {

struct ServerReply {
  int status = 0;  // 0: no reply (connection failed)
  std::string body;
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
