#pragma once
// One row of a level's leaderboard, built from a leaderboard cache entry. The game kit's display
// fills the picture and the friend record.
#include <cstdint>
#include <string>
#include <utility>

#include "platform/engine/Texture.h"
#include "platform/kit/FriendData.h"

namespace nectar {

struct LeadboardPlayerData {
  LeadboardPlayerData() = default;
  LeadboardPlayerData(std::string name, std::string id, std::int32_t place, std::int32_t levelScore)
      : Name(std::move(name)), userID(std::move(id)), position(place), score(levelScore) {}

  std::string Name;           // the entry's "name"
  std::string userID;         // the entry's "fb_id"
  std::int32_t position = 0;  // place after sorting, 0 for the highest score
  std::int32_t score = 0;     // the entry's score on the level
  engine::SpriteRef picture;  // empty here
  FriendRef friendData;       // null here
};

}  // namespace nectar
