/*
 * Keeps one SDK pointer in each App's shared storage: InstallFacebook replaces it, and Facebook
 * lends it without ownership, null before an install. AppLinkResult also gets its text form here.
 */
#include "platform/facebook/FacebookSdk.h"

#include <utility>

namespace nectar::fb {
namespace {

struct FacebookSlot {
  std::shared_ptr<FacebookSdk> sdk;
};

}  // namespace

std::string AppLinkResult::ToString() const {
  return "AppLinkResult: Url=" + Url + ", Error=" + (error ? *error : std::string("null")) + ", RawResult=" + rawResult;
}

void InstallFacebook(engine::App& app, std::shared_ptr<FacebookSdk> sdk) {
  app.Shared<FacebookSlot>().sdk = std::move(sdk);
}

FacebookSdk* Facebook(engine::App& app) { return app.Shared<FacebookSlot>().sdk.get(); }

}  // namespace nectar::fb
