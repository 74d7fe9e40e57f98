#include "support/ServerTestClient.h"

#include <httplib.h>

#include <chrono>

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
  const std::string target = path.starts_with("/health") ? std::string(path) : prefix_ + std::string(path);
  httplib::Result result{nullptr, httplib::Error::Unknown};
  if (method == "GET") {
    result = client_->Get(target, headers);
  } else if (method == "POST") {
    result = client_->Post(target, headers, std::string(body), "application/json");
  } else {
    httplib::Request request;
    request.method = std::string(method);
    request.path = target;
    request.headers = headers;
    request.body = std::string(body);
    result = client_->send(request);
  }
  if (!result) return {};
  return ServerReply{result->status, result->body};
}

std::string SimToken(std::string_view secret, std::string_view userId) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return fb::TokenSigner(std::string(secret)).Sign(userId, now.count() + 3600);
}

std::string PlayerRecordBody(std::string_view fbId, std::string_view scores, std::string_view stars,
                             std::string_view boosts, std::string_view friends, std::string_view name,
                             std::string_view email) {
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
  record["FLAG"] = flag;
  return boost::json::serialize(record);
}

}  // namespace nectar::test
