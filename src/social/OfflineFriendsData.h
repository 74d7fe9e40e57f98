#pragma once
// OfflineFriendsData: one reward row of the gifts pop-up, for a friend whom the player invited
// with a gem request and who has joined since. The row shows the friend's picture and name and
// collects the reward of 10 gems.
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/App.h"
#include "platform/engine/Widgets.h"
#include "platform/facebook/FacebookSdk.h"
#include "platform/kit/FriendData.h"

namespace nectar {

class OfflineFriendsData final : public engine::ComponentOf<OfflineFriendsData> {
 public:
  // The side of the row's picture area, in pixels.
  static constexpr int kPictureSide = 128;
  static constexpr std::int32_t kRewardGems = 10;

  std::string fbid;                    // the invited friend's Facebook id
  engine::Ref<engine::Image> dp;       // the friend's picture
  engine::Ref<engine::Text> userName;  // the caption: the friend's name and the reward
  FriendRef fd;                        // the friend's record from the friends list; null if none

  // Shows the known picture or asks for it, and writes the caption (asking for the first name
  // when the friend is not in the friends list).
  void LoadData();
  // The friend's first name from the Graph API, into the caption.
  void GetUserName();
  // The answer to the picture look-up.
  void DisplayPhoto(std::shared_ptr<const fb::GraphResult> result);
  // Collects the reward: invite mark 2, 10 gems, the row hidden.
  void OnCollect();

  bool Invoke(std::string_view operation) override;
  void RemapReferences(const engine::ReferenceMap& map) override;

 protected:
  void Start() override { LoadData(); }

 private:
  void SetCaption(const std::string& text);
  void OnFirstName(std::shared_ptr<const fb::GraphResult> result);
  void AskGraph(std::string path, void (OfflineFriendsData::*handler)(std::shared_ptr<const fb::GraphResult>));
};

}  // namespace nectar
