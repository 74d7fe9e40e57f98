/*
 * Builds map avatars from the social layer's friend records and keeps references to them in
 * avatars_. Placing starts by removing the old set, so repeated calls don't pile up objects;
 * Update then copies changed pictures from the records to the avatars' images.
 */
#include "platform/kit/FriendsManager.h"

#include "platform/engine/Format.h"
#include "platform/engine/Widgets.h"
#include "platform/kit/NetworkFacade.h"
#include "platform/kit/SocialLayer.h"

namespace nectar::kit {

void FriendsManager::RemoveAvatars() {
  // An avatar may already be gone, for instance with its scene, so each reference is resolved
  // before destroying.
  for (auto& avatar : avatars_)
    if (auto* object = avatar.get()) app().Destroy(*object);
  avatars_.clear();
}

void FriendsManager::PlaceFriendsOnMap() {
  RemoveAvatars();
  auto* friends = Social(app()).PlayerFriendData();
  if (!friends) return;
  engine::GameObject* root = map ? map.get() : &gameObject();
  const auto* facade = NetworkFacade::Instance(app());
  const std::string ownId = facade ? facade->userID : std::string();
  for (const auto& friendData : *friends) {
    if (!friendData) continue;
    // With no facade or an empty own id, nobody is filtered out.
    if (!ownId.empty() && friendData->FacebookID == ownId) continue;
    // A friend at level 12 goes under the child "Level12".
    engine::GameObject* spot = root->FindChild(engine::Str("Level", friendData->level));
    auto& avatar = app().CreateObject("Avatar" + friendData->FacebookID, spot ? spot : root);
    avatar.AddComponent<engine::Image>().sprite = friendData->picture;
    friendData->avatar = engine::ObjectRef(&avatar);
    avatars_.emplace_back(&avatar);
  }
}

void FriendsManager::ClearFriends() {
  RemoveAvatars();
  if (auto* friends = Social(app()).Friends()) friends->clear();
}

void FriendsManager::Update() {
  if (avatars_.empty()) return;
  auto* friends = Social(app()).PlayerFriendData();
  if (!friends) return;
  for (const auto& friendData : *friends) {
    // Records without a live avatar, such as those added since the last placing, are skipped.
    auto* avatar = friendData ? friendData->avatar.get() : nullptr;
    if (!avatar) continue;
    if (auto* image = avatar->GetComponent<engine::Image>(); image && image->sprite != friendData->picture)
      image->sprite = friendData->picture;
  }
}

}  // namespace nectar::kit
