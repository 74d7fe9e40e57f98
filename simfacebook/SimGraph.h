#pragma once
// The Graph API of the simulated Facebook, answering with the real API's JSON shapes:
//
//   GET    me (or <user id>)        ?fields=first_name,email,name,picture,friends{..},apprequests{..}
//   GET    <user>/friends, <user>/apprequests, <user>/picture?width=&height=&type=&redirect=false
//   DELETE <request id> or <request id>_<recipient id>    (the viewer's own requests)
//   POST   batch (or "/") with the form field "batch"     (a JSON array of requests)
//
// Like the real API: "friends" lists only friends who use the app and always carries its summary
// (an empty list is {"data":[],"summary":{"total_count":N}}, without "paging"); an empty
// "apprequests" expansion is left out of the answer; "id" closes every node; "email" is shown
// only to its owner. Unlike it: every list comes in one page, and an empty batch answers [].
// Failures answer Graph's error object: {"error":{"message","type","code"[,"error_subcode"]}}.
#include <optional>
#include <string>
#include <string_view>

#include "platform/facebook/FacebookSdk.h"
#include "simfacebook/SimFacebookWorld.h"

namespace nectar::fb {

struct GraphAnswer {
  int status = 200;
  std::string body;                  // the JSON text; empty for a picture
  std::optional<std::string> error;  // Graph's error message, when it failed
  std::string picture;               // PNG bytes, when the answer is a picture
};

// `viewer` is the user the access token names; empty without a token.
GraphAnswer AnswerGraph(SimFacebookWorld& world, std::string_view viewer, std::string_view path, HttpMethod method,
                        const FormFields& form);

}  // namespace nectar::fb
