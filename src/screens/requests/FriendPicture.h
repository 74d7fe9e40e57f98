#pragma once
// Friends' profile pictures for the inbox rows and the deep-link pop-up: the picture made from a
// finished download, and the picture shown for a sender who is not among the player's friends.
// They are downloaded from FacebookManager::FriendPictureAddress, on the Facebook settings'
// picture host.
#include <string_view>

#include "platform/engine/App.h"
#include "platform/engine/Http.h"
#include "platform/engine/Texture.h"

namespace nectar {

// The side of a friend picture's area, in pixels.
inline constexpr int kFriendPictureSide = 128;

// The picture of a finished download: the texture from (0, 0) up to its own size, at most the
// 128 x 128 area, pivot at the bottom-left corner, 1 pixel per unit. None, with a warning naming
// `facebookId` and the reason, when the download failed or yielded no picture; the caller then
// keeps what it showed before.
engine::SpriteRef PictureFromDownload(engine::App& app, const engine::WebRequest& request, std::string_view facebookId);

// The picture shown for a sender the player's friends list does not hold (the engine's blank
// stand-in texture), one per App.
engine::SpriteRef UnknownFriendPicture(engine::App& app);

}  // namespace nectar
