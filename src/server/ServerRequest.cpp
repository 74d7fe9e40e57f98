#include "server/ServerRequest.h"

#include <cstdio>

#include "platform/engine/Format.h"
#include "platform/facebook/FacebookSdk.h"
#include "server/DatabaseHelper.h"

namespace nectar {

std::string JsonStringContent(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

std::string PlayerIdBody(std::string_view fbId) { return "{\"FBID\":\"" + JsonStringContent(fbId) + "\"} "; }

std::string RequestIdBody(std::string_view reqId) { return "{\"REQID\":\"" + JsonStringContent(reqId) + "\"} "; }

std::string RequestIdAndPlayerIdBody(std::string_view reqId, std::string_view fbId) {
  return "{\"REQID\":\"" + JsonStringContent(reqId) + "\",\"FBID\":\"" + JsonStringContent(fbId) + "\"} ";
}

engine::RequestRef CreatePostRequest(engine::App& app, std::string address, std::string body) {
  auto request = std::make_shared<engine::WebRequest>();
  request->url = std::move(address);
  request->method = "POST";
  request->body = std::move(body);
  request->headers = {{"Content-Type", "application/json"}};
  // The game server verifies who is calling: the signed-in player's access token, when there is one.
  if (auto* sdk = fb::Facebook(app))
    if (auto token = sdk->CurrentAccessToken(); token && !token->tokenString.empty())
      request->headers.emplace_back("Authorization", "Bearer " + token->tokenString);
  request->timeoutSeconds = DatabaseHelper::Settings(app).timeoutSeconds;
  return request;
}

std::string IsCalledLine(std::string_view operation) {
  return engine::Str("<color=green> ", operation, ": is called  </color>");
}

bool JudgeWrite(engine::App& app, const engine::WebRequest& request) {
  if (request.isNetworkError || request.isHttpError) {
    app.log().Info(request.error);
    return false;
  }
  app.log().Info("Result: " + request.text);
  return request.text != "Error";
}

ReadOutcome JudgeRead(engine::App& app, const engine::WebRequest& request, std::string_view serverErrorLine) {
  if (request.isNetworkError || request.isHttpError) {
    app.log().Info(request.error);
    return ReadOutcome::Failed;
  }
  if (request.text.empty()) {
    app.log().Info("No User Found Try To add User");
    return ReadOutcome::Empty;
  }
  if (request.text == "Error") {
    app.log().Info(std::string(serverErrorLine));
    return ReadOutcome::ServerError;
  }
  return ReadOutcome::Content;
}

}  // namespace nectar
