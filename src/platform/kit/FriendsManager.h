#pragma once
// Shows the player's friends on the level map: one avatar object per friend, under the map's
// object of the friend's next level ("Level" + n) when there is one, else under the map itself.
#include <vector>

#include "platform/engine/App.h"

namespace nectar::kit {

class FriendsManager final : public engine::ComponentOf<FriendsManager> {
 public:
  engine::ObjectRef map;  // where avatars go; this object when unset

  // Rebuilds the avatars from the social layer's friends list (the player's own entry excluded)
  // and gives each friend record its avatar.
  void PlaceFriendsOnMap();
  // The kit's log-out: avatars removed, the social layer's friends list emptied.
  void ClearFriends();
  const std::vector<engine::ObjectRef>& avatars() const { return avatars_; }

 protected:
  // Pictures that arrive after placing reach their avatars.
  void Update() override;

 private:
  void RemoveAvatars();
  std::vector<engine::ObjectRef> avatars_;
};

}  // namespace nectar::kit
