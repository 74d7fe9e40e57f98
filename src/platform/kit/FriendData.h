#pragma once
// A Facebook friend as the game knows it. Shared by the social layer, which builds these records
// from the game server's replies, and the game kit, which places them on its map.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/engine/GameObject.h"
#include "platform/engine/Texture.h"

namespace nectar {

struct FriendData {
  std::string userName;
  std::string FacebookID;
  engine::SpriteRef picture;  // empty until loaded
  std::int32_t level = 0;     // the next level the friend plays
  engine::ObjectRef avatar;   // the kit's map avatar, set by the kit
};

// One friend record, shared by every list and row that shows the friend (the friends lists, the
// map avatars, leaderboard and inbox rows): a picture that arrives later reaches all of them.
// Null where no friend matched.
using FriendRef = std::shared_ptr<FriendData>;

}  // namespace nectar
