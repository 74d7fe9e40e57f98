/*
 * Builds the requests sent to the game server and judges the replies that come back. A caller
 * makes a JSON body, passes it with an address to CreatePostRequest, sends the result itself, and
 * hands the finished request to JudgeWrite or JudgeRead. The access token is attached only after
 * the address has passed TokenTravelsSafelyTo, which relies on the small address parsers here. The
 * parsers return views into the caller's text, so that text must outlive them. The only state kept
 * between calls is one flag per App, which stops the held-back token warning from repeating.
 */
#include "server/ServerRequest.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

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
      // The cast matters: where char is signed, a UTF-8 byte of 0x80 or more would be negative,
      // pass this test and be escaped instead of copied.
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

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // The length is compared first because std::equal reads as many characters of `text` as `prefix`
  // has. The casts keep std::tolower within its defined range for bytes above 0x7f.
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

// The host of a plain http address ("http://user@host:port/path" → "host", "[::1]" kept in its
// brackets); nullopt when the authority is ambiguous (more than one '@', a backslash), so that a
// host the transport might read differently is never taken for a loopback one.
std::optional<std::string_view> HttpHost(std::string_view address) {
  constexpr std::string_view kScheme = "http://";
  if (!StartsWithNoCase(address, kScheme)) return std::nullopt;
  auto authority = address.substr(kScheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('\\') != std::string_view::npos) return std::nullopt;
  if (const auto at = authority.find('@'); at != std::string_view::npos) {
    if (authority.find('@', at + 1) != std::string_view::npos) return std::nullopt;
    // What stands before the '@' is a user name, not the host: "localhost@elsewhere" must give
    // "elsewhere", or the name alone would pass for loopback.
    authority.remove_prefix(at + 1);
  }
  // A bracketed IPv6 host holds colons of its own, so it is cut at the bracket and not at the
  // first colon. After the bracket only a port or the end may follow: "[::1]:80" gives "[::1]",
  // "[::1]x" gives nullopt.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos || (close + 1 < authority.size() && authority[close + 1] != ':'))
      return std::nullopt;
    return authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

bool IsLoopbackHost(std::string_view host) {
  if (EqualsNoCase(host, "localhost")) return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    // inet_pton wants null-terminated text without the brackets, hence the copy.
    const std::string text(host.substr(1, host.size() - 2));
    in6_addr address{};
    return inet_pton(AF_INET6, text.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
  }
  // Dotted decimal only: other spellings of an address (2130706433, 0x7f.1) are not taken.
  const std::string text(host);
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// The scheme, host and port of `address`, for a log line (its path is left out).
std::string_view Origin(std::string_view address) {
  const auto scheme = address.find("://");
  // Without a scheme there is no telling where the host ends, so at most 64 characters go into the
  // log.
  if (scheme == std::string_view::npos) return address.substr(0, std::min<std::size_t>(address.size(), 64));
  // The search starts behind "://", otherwise its own slashes would end the text at once.
  return address.substr(0, address.find_first_of("/?#", scheme + 3));
}

// Per App: whether the held-back token was already said.
struct TokenWarning {
  bool said = false;
};

}  // namespace

bool TokenTravelsSafelyTo(std::string_view address) {
  // For https the scheme alone decides; the host is looked at only for plain http. Any other
  // scheme gets nullopt from HttpHost and is refused.
  if (StartsWithNoCase(address, "https://")) return true;
  const auto host = HttpHost(address);
  return host && IsLoopbackHost(*host);
}

engine::RequestRef CreatePostRequest(engine::App& app, std::string address, std::string body) {
  auto request = std::make_shared<engine::WebRequest>();
  request->url = std::move(address);
  request->method = "POST";
  request->body = std::move(body);
  request->headers = {{"Content-Type", "application/json"}};
  // The game server verifies who is calling: the signed-in player's access token, when there is
  // one, and only where nobody on the way can read it.
  if (auto* sdk = fb::Facebook(app)) {
    if (auto token = sdk->CurrentAccessToken(); token && !token->tokenString.empty()) {
      // The check reads request->url because `address` was moved from above. A refused token does
      // not stop the request: it is still built, just without the Authorization header.
      if (TokenTravelsSafelyTo(request->url)) {
        request->headers.emplace_back("Authorization", "Bearer " + token->tokenString);
      } else if (auto& warning = app.Shared<TokenWarning>(); !warning.said) {
        warning.said = true;
        app.log().Warning(engine::Str("The access token is not sent to ", Origin(request->url),
                                      ": plain http to another machine would show it to anyone on the way; "
                                      "use an https address for the game server"));
      }
    }
  }
  request->timeoutSeconds = DatabaseHelper::Settings(app).timeoutSeconds;
  return request;
}

std::string IsCalledLine(std::string_view operation) {
  return engine::Str("<color=green> ", operation, ": is called  </color>");
}

bool JudgeWrite(engine::App& app, const engine::WebRequest& request) {
  // The failure flags come before the text, so whatever text a failed request carries is not
  // judged. Past them, only the exact text "Error" means refused; an empty reply counts as taken.
  if (request.isNetworkError || request.isHttpError) {
    app.log().Info(request.error);
    return false;
  }
  app.log().Info("Result: " + request.text);
  return request.text != "Error";
}

ReadOutcome JudgeRead(engine::App& app, const engine::WebRequest& request, std::string_view serverErrorLine) {
  // A failed request must be sorted out before the empty test, or a lost connection with no text
  // would be reported as a player the server does not know.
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
