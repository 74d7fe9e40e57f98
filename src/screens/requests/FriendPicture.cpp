#include "screens/requests/FriendPicture.h"

#include <algorithm>
#include <memory>
#include <string>

namespace nectar {

namespace {
struct UnknownPictureSlot {
  engine::SpriteRef picture;
};
}  // namespace

engine::SpriteRef PictureFromDownload(engine::App& app, const engine::WebRequest& request,
                                      std::string_view facebookId) {
  std::string reason;
  if (request.isNetworkError || request.isHttpError)
    reason = request.error.empty() ? "the download failed" : request.error;
  else if (!request.texture)
    reason = "the reply is not a picture";
  else if (request.texture->width <= 0 || request.texture->height <= 0)
    reason = "the picture is empty";
  if (!reason.empty()) {
    app.log().Warning("Friend picture not loaded for " + std::string(facebookId) + ": " + reason);
    return nullptr;
  }
  const auto width = static_cast<float>(std::min(request.texture->width, kFriendPictureSide));
  const auto height = static_cast<float>(std::min(request.texture->height, kFriendPictureSide));
  return engine::Sprite::Create(request.texture, engine::Rect{0, 0, width, height}, engine::Vector2{0, 0}, 1);
}

engine::SpriteRef UnknownFriendPicture(engine::App& app) {
  auto& slot = app.Shared<UnknownPictureSlot>();
  if (!slot.picture) {
    auto texture = std::make_shared<const engine::Texture2D>(engine::Texture2D::Placeholder());
    const auto side = static_cast<float>(texture->width);
    slot.picture = engine::Sprite::Create(texture, engine::Rect{0, 0, side, side}, engine::Vector2{0, 0}, 1);
    slot.picture->name = "UnknownFriend";
  }
  return slot.picture;
}

}  // namespace nectar
