#pragma once
// What every game-server call shares: the bodies built from ids, the POST request, and how a
// reply is judged.
#include <string>
#include <string_view>

#include "platform/engine/App.h"
#include "platform/engine/Http.h"

namespace nectar {

// `text` as JSON string content: quotation marks and backslashes escaped, control characters as
// \u00XX (so a body is always valid JSON), everything else copied.
std::string JsonStringContent(std::string_view text);

std::string PlayerIdBody(std::string_view fbId);                                      // {"FBID":"F"}␠
std::string RequestIdBody(std::string_view reqId);                                    // {"REQID":"R"}␠
std::string RequestIdAndPlayerIdBody(std::string_view reqId, std::string_view fbId);  // {"REQID":"R","FBID":"F"}␠

// A POST to `address` with `body` as UTF-8, the JSON content type and, when a player is signed
// in and the address is safe for it (TokenTravelsSafelyTo), their access token as a bearer
// token; built, not yet sent. A token held back is said once per App, as a warning.
engine::RequestRef CreatePostRequest(engine::App& app, std::string address, std::string body);

// Whether an access token may travel to `address`: an https address, or a plain http one on this
// machine (a host of 127.0.0.0/8, [::1] or localhost). Anything else, or an address that does
// not parse cleanly, is not.
bool TokenTravelsSafelyTo(std::string_view address);

// The "is called" line every starter writes.
std::string IsCalledLine(std::string_view operation);

// A write's reply: the error text when it failed, else "Result: " and the reply. True when the
// server took the write: no network failure, no HTTP error status, and not the reply "Error".
bool JudgeWrite(engine::App& app, const engine::WebRequest& request);

enum class ReadOutcome { Failed, Empty, ServerError, Content };

// A read's reply, the first match deciding: failed (error text logged), empty ("No User Found Try
// To add User"), exactly "Error" (`serverErrorLine` logged), or content to parse.
ReadOutcome JudgeRead(engine::App& app, const engine::WebRequest& request,
                      std::string_view serverErrorLine = "Ther was internal error !!!");

}  // namespace nectar
