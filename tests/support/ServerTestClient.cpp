/*
 * Gives the tests two ways to talk to a server, and builders for what they send. ServerTestClient
 * goes through httplib and turns the result into a ServerReply, whose status stays 0 when no
 * response came. RawConnection moves plain bytes over its own socket and keeps all it has
 * received. The functions at the end make the signed token and the JSON bodies.
 */
#include "support/ServerTestClient.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#include <boost/json.hpp>

#include "platform/facebook/TokenSigner.h"

namespace nectar::test {

ServerTestClient::ServerTestClient(std::string base) {
  const auto pathStart = base.find('/', base.find("://") + 3);
  prefix_ = pathStart == std::string::npos ? "" : base.substr(pathStart);
  client_ = std::make_unique<httplib::Client>(base.substr(0, pathStart));
  client_->set_keep_alive(true);
  client_->set_read_timeout(10, 0);
}

ServerTestClient::~ServerTestClient() = default;

ServerReply ServerTestClient::Post(std::string_view path, std::string_view body, std::string_view token) {
  return Send("POST", path, body, token.empty() ? "" : "Bearer " + std::string(token));
}

ServerReply ServerTestClient::Send(std::string_view method, std::string_view path, std::string_view body,
                                   std::string_view authorization) {
  httplib::Headers headers;
  if (!authorization.empty()) headers.emplace("Authorization", std::string(authorization));
  // The health check lies outside the prefix, so its path is sent as it stands.
  const std::string target = path.starts_with("/health") ? std::string(path) : prefix_ + std::string(path);
  httplib::Result result{nullptr, httplib::Error::Unknown};
  if (method == "GET") {
    result = client_->Get(target, headers);
  } else if (method == "POST") {
    result = client_->Post(target, headers, std::string(body), "application/json");
  } else {
    // Other methods, such as PUT, go out as a hand-built request, which unlike the POST above sets
    // no content type.
    httplib::Request request;
    request.method = std::string(method);
    request.path = target;
    request.headers = headers;
    request.body = std::string(body);
    result = client_->send(request);
  }
  if (!result) return {};
  ServerReply reply{result->status, result->body, {}};
  for (const auto& [name, value] : result->headers) reply.headers.emplace_back(name, value);
  return reply;
}

std::string ServerReply::Header(std::string_view name) const {
  // The first match wins when a header is repeated. Sizes are compared first because this form of
  // std::equal reads as many characters from `name` as `n` has.
  for (const auto& [n, value] : headers)
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          // tolower is undefined for negative values, which a plain char can hold, hence the
          // casts.
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return value;
  return {};
}

RawConnection::RawConnection(int port, int receiveBuffer) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  // Set before connecting, because TCP settles its window scaling during the handshake.
  if (fd_ >= 0 && receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // A throwing constructor skips the destructor, so the socket is closed here.
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
}

RawConnection::~RawConnection() { ::close(fd_); }

bool RawConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a write to a closed connection fail instead of raising SIGPIPE, which
    // would end the test program. A call may take only part of the bytes: if 4 of 10 go out, the
    // next round sends the other 6.
    const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string RawConnection::Receive(std::string_view until, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  char buffer[16384];
  // Bytes from earlier calls count too: if received_ already holds `until`, nothing more is read.
  // To wait for a second reply, pass text that the first one lacks.
  while (!closed_ && (until.empty() || received_.find(until) == std::string::npos)) {
    // The time left is worked out anew each round, so a peer that trickles bytes cannot stretch
    // the total beyond `timeout`.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
    // 0 is an orderly close and a negative value an error; both count as closed, and later calls
    // then return at once.
    if (n <= 0) {
      closed_ = true;
      break;
    }
    received_.append(buffer, static_cast<std::size_t>(n));
  }
  return received_;
}

std::string SimToken(std::string_view secret, std::string_view userId) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return fb::TokenSigner(std::string(secret)).Sign(userId, now.count() + 3600);
}

std::string PlayerRecordBody(std::string_view fbId, std::string_view scores, std::string_view stars,
                             std::string_view boosts, std::string_view friends, std::string_view name,
                             std::string_view email) {
  // Values go in as JSON strings, so a list given as the text [1] arrives as a quoted string and
  // not as an array.
  boost::json::object record;
  record["NAME"] = name;
  record["FBID"] = fbId;
  record["SCORE_DATA"] = scores;
  record["LEVELSTARS"] = stars;
  record["BOOSTS"] = boosts;
  record["FRIEND"] = friends;
  record["FBEMAIL"] = email;
  return boost::json::serialize(record);
}

std::string AppRequestBody(std::string_view fbId, std::string_view reqId, std::string_view toId,
                           std::string_view reqData, int flag) {
  boost::json::object record;
  record["FBID"] = fbId;
  record["REQID"] = reqId;
  record["TOID"] = toId;
  record["REQDATA"] = reqData;
  // The only number in this record; the other members are strings.
  record["FLAG"] = flag;
  return boost::json::serialize(record);
}

}  // namespace nectar::test
