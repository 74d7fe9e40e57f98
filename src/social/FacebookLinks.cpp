// FacebookManager: the app links that opened the game, sharing, and the profile pictures of the
// player and of the friends.
#include <algorithm>
#include <utility>

#include "platform/engine/Format.h"
#include "platform/kit/GameStateObject.h"
#include "platform/kit/LevelController.h"
#include "platform/kit/NetworkFacade.h"
#include "server/AddDataHelper.h"
#include "server/GetDataHelper.h"
#include "social/FacebookIds.h"
#include "social/FacebookManager.h"
#include "social/GraphAnswers.h"
#include "social/WebAddress.h"

namespace nectar {

using engine::Str;

namespace {

constexpr const char* kDeepLink = "deeplink result: ";
constexpr const char* kRequestIds = "request_ids";
// The side of the player's picture area, in pixels.
constexpr int kProfilePictureSide = 128;

std::string PictureHost(engine::App& app) {
  std::string host = app.Shared<FacebookSettings>().pictureHost;
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host;
}

// The player's picture is fetched from the address a Graph answer names: only over https, or
// from the configured picture host (which a test or a simulated world may serve over plain HTTP).
std::optional<std::string> RefusedPictureAddress(engine::App& app, const std::string& url) {
  std::string reason;
  const auto address = ParseWebAddress(url, &reason);
  if (!address) return "not a web address: " + reason;
  const std::string host = PictureHost(app);
  const bool onPictureHost = !host.empty() && url.starts_with(host + "/");
  if (address->scheme != "https" && !onPictureHost) return "not an https address";
  return std::nullopt;
}

}  // namespace

// ---- deep links -------------------------------------------------------------------------------

void FacebookManager::DeepLinkCallback(std::shared_ptr<const fb::AppLinkResult> result) {
  auto& log = app().log();
  if (!result) {
    log.Info(Str(kDeepLink, "no result"));
    return;
  }
  log.Info(kDeepLink + result->ToString());
  if (result->Url.empty()) return;
  std::string reason;
  const auto address = ParseWebAddress(result->Url, &reason);
  if (!address) {
    log.Error("DeepLinkCallback Exception: the link is not a web address: " + reason);
    return;
  }
  if (address->query.find(kRequestIds) == std::string::npos) return;
  log.Info(kDeepLink + result->rawResult);
  const auto parameters = DecodeQuery(address->query);
  if (!parameters) {
    log.Error("DeepLinkCallback Exception: the link's query cannot be decoded");
    return;
  }
  // A notification may name several requests, "111,222"; a repeated parameter adds its values.
  const std::string requestIds = JoinedValues(*parameters, kRequestIds);
  if (requestIds.empty()) {
    log.Warning("DeepLinkCallback: the link names no request ids");
    return;
  }
  log.Info(kDeepLink + requestIds);
  if (auto* reads = GetDataHelper::instance(app())) reads->SingleGetApprequest(requestIds);
}

void FacebookManager::DeferredDeepLinkCallback(std::shared_ptr<const fb::AppLinkResult> result) {
  auto& log = app().log();
  if (!result) {
    log.Info("DeferredDeepLinkCallback: no result");
    return;
  }
  const std::string text = result->ToString();
  log.Info(text + "---" + result->rawResult);
  if (Failed(result->error)) return;
  // Written as it comes: the two texts are not escaped and there are no braces.
  std::string logText = "\"result\":\"" + text + "\",\"rawResult\":\"" + result->rawResult + "\"";
  log.Info(logText);
  if (auto* writes = AddDataHelper::instance(app())) writes->DisplayNewLog(std::move(logText));
}

// ---- sharing ----------------------------------------------------------------------------------

void FacebookManager::Share() {
  auto& app = this->app();
  auto* sdk = Sdk();
  if (sdk && sdk->IsLoggedIn()) {
    const auto& settings = app.Shared<FacebookSettings>();
    engine::Ref<FacebookManager> self(this);
    sdk->ShareLink(settings.shareContentURL, "Nectar Pop",
                   Str("I just scored ", kit::LevelController::score(app), " points! Try to beat me!"),
                   settings.sharePictureURL, [self](std::shared_ptr<const fb::ShareResult> r) {
                     if (auto* m = self.get()) m->HandleResult(std::move(r));
                   });
    return;
  }
  loginForSharing = true;
  LoginEnable = true;
  app.log().Info("not logged, logging");
}

// ---- the player's picture ---------------------------------------------------------------------

void FacebookManager::GetPicture(const std::string& userId) {
  CallGraph("/" + PathSegment(userId) + "/picture?g&width=128&height=128&redirect=false", fb::HttpMethod::GET,
            &FacebookManager::ProfilePhotoCallback);
}

void FacebookManager::ProfilePhotoCallback(std::shared_ptr<const fb::GraphResult> result) {
  auto& log = app().log();
  if (!result) {
    log.Info("ProfilePhotoCallback Error: no result");
    return;
  }
  if (Failed(result->error)) {
    log.Info("ProfilePhotoCallback Error: " + *result->error);
    return;
  }
  const auto* answer = result->json.if_object();
  const auto* dataMember = answer ? answer->if_contains("data") : nullptr;
  const auto* dataObject = dataMember ? dataMember->if_object() : nullptr;
  const auto* url = dataObject ? dataObject->if_contains("url") : nullptr;
  if (!url || !url->is_string()) {
    log.Warning("ProfilePhotoCallback: no \"data\" \"url\" in the answer");
    return;
  }
  std::string address(url->get_string());
  if (auto refused = RefusedPictureAddress(app(), address)) {
    log.Warning("ProfilePhotoCallback: picture address refused, " + *refused);
    return;
  }
  StartCoroutine(loadPicture(std::move(address)));
}

engine::Routine FacebookManager::loadPicture(std::string url) {
  auto& app = this->app();
  auto request = app.http().GetTexture(std::move(url));
  co_await engine::WaitFor(request);
  auto& picture = kit::GameStateObject::profilePicture(app);
  if (auto failure = engine::PictureDownloadFailure(*request)) {
    // The profile picture stays as it was.
    if (request->isNetworkError || request->isHttpError)
      app.log().Info(*failure);
    else
      app.log().Warning("Profile picture not loaded: " + *failure);
  } else {
    // The 128 x 128 area, or the texture's own size where it is smaller, so that the picture
    // never reaches outside its texture.
    const auto& texture = request->texture;
    picture =
        engine::Sprite::Create(texture, engine::AreaWithin(*texture, kProfilePictureSide), engine::Vector2{0, 0}, 1);
  }
  auto* facade = kit::NetworkFacade::Instance(app);
  SetPicture(facade ? facade->userID : std::string(), picture);
  if (facade) facade->PlayerPictureLoaded();
}

void FacebookManager::SetPicture(const std::string& userId, engine::SpriteRef picture) {
  if (!picture) return;  // a failed first download: the record keeps what it has
  for (const auto& known : Friends(app())) {
    if (known && known->FacebookID == userId) {
      known->picture = std::move(picture);
      return;
    }
  }
}

// ---- friends' pictures ------------------------------------------------------------------------

std::string FacebookManager::FriendPictureAddress(engine::App& app, std::string_view facebookId) {
  return PictureHost(app) + "/" + PathSegment(facebookId) + "/picture?type=square&height=128&width=128";
}

void FacebookManager::GetPictureByURL(const std::string& facebookId, FriendRef friendData) {
  if (!friendData) return;
  StartCoroutine(GetPictureCor(FriendPictureAddress(app(), facebookId), std::move(friendData)));
}

engine::Routine FacebookManager::GetPictureCor(std::string url, FriendRef friendData) {
  auto& app = this->app();
  auto request = app.http().GetTexture(std::move(url));
  co_await engine::WaitFor(request);
  if (auto failure = engine::PictureDownloadFailure(*request)) {
    // The record keeps the picture it had.
    app.log().Warning("Friend picture not loaded for " + friendData->FacebookID + ": " + *failure);
    co_return;
  }
  // The whole texture.
  const auto& texture = request->texture;
  const engine::Rect whole{0, 0, static_cast<float>(texture->width), static_cast<float>(texture->height)};
  friendData->picture = engine::Sprite::Create(texture, whole, engine::Vector2{0, 0}, 1);
}

}  // namespace nectar
