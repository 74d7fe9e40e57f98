/*
 * Makes sprites for friend pictures. PictureFromDownload builds a new one for each successful
 * download and returns null on failure, while UnknownFriendPicture hands out a single sprite kept
 * in the App's shared storage.
 */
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
  // The failure check must come first, as the code below dereferences the texture.
  if (auto failure = engine::PictureDownloadFailure(request)) {
    app.log().Warning("Friend picture not loaded for " + std::string(facebookId) + ": " + *failure);
    return nullptr;
  }
  return engine::Sprite::Create(request.texture, engine::AreaWithin(*request.texture, kFriendPictureSide),
                                engine::Vector2{0, 0}, 1);
}

engine::SpriteRef UnknownFriendPicture(engine::App& app) {
  auto& slot = app.Shared<UnknownPictureSlot>();
  // Built on first use; later calls return the same sprite.
  if (!slot.picture) {
    auto texture = std::make_shared<const engine::Texture2D>(engine::Texture2D::Placeholder());
    // The width serves for both sides, so the placeholder is treated as square.
    const auto side = static_cast<float>(texture->width);
    slot.picture = engine::Sprite::Create(texture, engine::Rect{0, 0, side, side}, engine::Vector2{0, 0}, 1);
    slot.picture->name = "UnknownFriend";
  }
  return slot.picture;
}

}  // namespace nectar
