#pragma once
// PlayerRequestHandler: the requests and gifts inbox. Two tabs, each a list of rows with a
// check-all button and an accept control:
//   - requests ("Request" panel): friends asked the player for a life or gems; accepting sends
//     the item (the records are marked answered);
//   - gifts ("Gift" panel): friends answered the player's own requests; accepting collects the
//     item (the records are marked collected).
// The game server's app-request reads fill the lists (InboxReceiver); an accept ends in one bulk
// update of the records that the tab's rows hold. The inbox makes no Facebook call.
#include <cstdint>

#include <boost/json/array.hpp>
#include <string>
#include <vector>

#include "platform/engine/App.h"
#include "platform/engine/Widgets.h"
#include "server/ReadReceivers.h"

namespace nectar {

class PlayerRequestHandler final : public engine::ComponentOf<PlayerRequestHandler>, public InboxReceiver {
 public:
  // Class-wide: the live inbox, set when it is created.
  static PlayerRequestHandler* instance(engine::App& app);

  engine::ObjectRef playerRequestHolder;          // parent of the request rows
  engine::ObjectRef playerAcceptedRequestHolder;  // parent of the gift rows
  engine::ObjectRef playerRowTemplate;            // a PlayerRequests row, kept inactive
  engine::ObjectRef giftRowTemplate;              // an AcceptedFriendRequests row, kept inactive
  engine::ObjectRef popUp;
  engine::Ref<engine::Button> requestCheckAllBtn;  // its look: the Image on the button's object
  engine::Ref<engine::Button> giftCheckAllBtn;
  engine::SpriteRef checkedBtnSprite;
  engine::SpriteRef unCheckedBtnSprite;
  std::int32_t reqcounter = 0;  // presses of the requests check-all since the inbox was created
  std::int32_t gifcounter = 0;
  bool reqBool = false;  // the requests check-all shows as on
  bool gifBool = false;
  engine::Ref<engine::Image> reqBtnImg;                  // the requests tab button
  engine::Ref<engine::Image> giftBtnImg;                 // the gifts tab button
  engine::ObjectRef requestPanel;                        // named "Request"
  engine::ObjectRef giftPanel;                           // named "Gift"
  std::vector<engine::ObjectRef> appRequestObj;          // the request rows of the last rebuild
  std::vector<engine::ObjectRef> appAcceptedRequestObj;  // the gift rows of the last rebuild

  static constexpr engine::Color kSelectedTab{1, 1, 1, 1};
  static constexpr engine::Color kOtherTab{0.76f, 0.76f, 0.76f, 1};

  // The pending requests arrived: opens the pop-up on the requests tab and rebuilds its rows.
  void MyAppRequests(const std::vector<RequestRow>& rows) override;
  // The answered requests arrived: rebuilds the gift rows only; nothing else changes on screen.
  void MyGiftRequests(const std::vector<GiftRow>& rows) override;

  // Answers the ticked rows, then sends the records of every row that holds one, including rows
  // answered by earlier presses; an empty batch sends nothing.
  void OnAcceptClick();
  void OnGiftAcceptClick();

  // Turns over the mark of every shown row of the tab (it inverts, it does not set); the button's
  // look follows the number of presses: on after an odd number.
  void CheckAll();
  void CheckAllGift();

  // Tabs, by the panel's name ("Request", "Gift").
  void EnableMyList(engine::GameObject* panel);
  void DisableOtherList(engine::GameObject* panel);

  // Downloads a friend's profile picture into `image`. A failed download keeps the image's
  // picture (and is logged); an image gone by then is left alone.
  void GetPictureByURL(const std::string& facebookId, engine::Ref<engine::Image> image);

 protected:
  void Awake() override;
  void Update() override;

 private:
  engine::Routine GetPictureCor(std::string url, std::string facebookId, engine::Ref<engine::Image> image);
  void ClearRows(engine::GameObject& holder, std::vector<engine::ObjectRef>& rows);
  // `collections`: the gifts tab's records, held until the server takes them (HeldCollections.h).
  void SendBatch(const std::vector<engine::ObjectRef>& rows, const char* logName, bool collections = false);
  void SendCollections(boost::json::array batch);
  void SetTabColor(engine::GameObject* panel, const engine::Color& color);
};

}  // namespace nectar
