#pragma once
// DeepLinkRequest: the pop-up for an app request that opened the game through a Facebook deep
// link. It shows the friend who sent the request, their picture and the item, and offers one
// action: send the item, which marks the game server's record answered (FLAG 1, the count raised
// by 1 for a life and for gems alike) and then removes the request from Facebook.
//
// Layout: the component sits on an object that stays active while deep links can arrive; `popUp`
// is a panel below it, shown once the friend's picture has arrived. close() hides the carrier; a
// later request shows it again (with `popUp` hidden until that request's picture has arrived).
#include <cstdint>
#include <string>

#include <boost/json/object.hpp>

#include "platform/engine/App.h"
#include "platform/engine/Widgets.h"
#include "platform/kit/FriendData.h"
#include "server/ReadReceivers.h"

namespace nectar {

class DeepLinkRequest final : public engine::ComponentOf<DeepLinkRequest>, public DeepLinkReceiver {
 public:
  // The name shown when the request's sender is not among the player's friends.
  static constexpr const char* kUnknownSender = "Someone";

  engine::ObjectRef popUp;  // hidden at creation, shown when the friend's picture has arrived
  // Class-wide: the live pop-up, set when it is created.
  static DeepLinkRequest* instance(engine::App& app);
  engine::Ref<engine::Image> dataImage;    // the item picture
  engine::Ref<engine::Image> friendImage;  // the friend's picture
  engine::Ref<engine::Text> dataText;
  FriendRef fd;  // the sender's shared record; null when no friend matched
  boost::json::object req_data;
  std::string req_id;
  std::string to_id;                // as the deep-link read found it; not used here
  engine::SpriteRef reqDataSprite;  // the item picture (set in the scene)

  // The deep-link read hands its record over: the fields are replaced (the friend cleared when
  // the record names none), then ShowReq.
  void ShowRequest(const DeepLinkRecord& record) override;

  // Fills the pop-up and starts the friend's picture download, which then shows the pop-up. A
  // sender who is no known friend shows as "Someone" with a blank picture, and the pop-up opens
  // at once. A payload with neither a whole-number "life" nor "gems" has nothing to send: it is
  // logged and the pop-up stays hidden.
  void ShowReq();
  void GetPictureByURL(const std::string& facebookId);
  engine::Routine GetPictureCor(std::string url);

  // Sends the record and closes; the Facebook request is deleted only once the game server took
  // the record, so that an answer the server lost can still be given again.
  void OnSendData();
  // Hides the object that carries this component.
  void close();

  bool Invoke(std::string_view operation) override;

  const std::string& ItemName() const { return itemName; }
  std::int32_t Count() const { return data; }

 protected:
  void Awake() override;

 private:
  void StopPictureDownload();

  std::int32_t data = 0;  // the count read from the payload
  std::string itemName;   // "Life" or "Gems" once the payload has been read
  engine::RoutineId pictureDownload;
};

}  // namespace nectar
