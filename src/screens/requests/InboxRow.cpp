/*
 * Fills a row's widgets from the fields its creator has set, and runs the row's actions by name.
 * SetUp settles the other player's name and picture first, then reads the kind and count of the
 * item from the payload, and writes the line of text last because it needs both. A picture that is
 * not at hand is asked for through the inbox and replaces the shown one later.
 */
#include "screens/requests/InboxRow.h"

#include <boost/json/serialize.hpp>

#include "platform/kit/GameStateObject.h"
#include "screens/requests/FriendPicture.h"
#include "screens/requests/PlayerRequestHandler.h"
#include "screens/requests/RequestPayload.h"

namespace nectar {

void InboxRow::SetUp() {
  auto& app = this->app();
  if (auto* image = reqDataImage.get()) image->sprite = reqDataSprite;
  std::string name;
  if (friendData) {
    name = friendData->userName;
    if (auto* image = reqPlayerImage.get()) image->sprite = friendData->picture;
    if (!friendData->picture) DownloadPicture(friendData->FacebookID);
  } else {
    const std::string id = UnknownFriendId();
    name = id.empty() ? kUnknownSender : id;
    if (auto* image = reqPlayerImage.get()) image->sprite = UnknownFriendPicture(app);
    if (!id.empty()) DownloadPicture(id);
    app.log().Info("Request " + req_id + " is from no known friend, shown as " + name);
  }

  // SetUp can run again by name, so the kind found by an earlier run is cleared before the payload
  // is read.
  itemName.clear();
  lifeData = false;
  gemData = false;
  auto* gameState = kit::GameStateObject::Instance(app);
  // "life" is looked up first, so {"life":0,"gems":10} makes a life row with a count of 0.
  if (auto life = WholeNumber(req_data, "life")) {
    data = *life;
    itemName = "Life";
    if (auto* image = reqDataImage.get(); image && gameState) image->sprite = gameState->lifeSprite;
    lifeData = true;
  } else if (auto gems = WholeNumber(req_data, "gems")) {
    data = *gems;
    itemName = "Gems";
    if (auto* image = reqDataImage.get(); image && gameState) image->sprite = gameState->gemSprite;
    gemData = true;
  } else {
    app.log().Warning("Request " + req_id +
                      " holds neither a life nor gems, nothing to accept: " + boost::json::serialize(req_data));
  }
  // For a friend named Ann this gives "Ann Asked for Life" on a request row; without an item the
  // line ends after the middle text.
  if (auto* text = playerNameText.get()) text->text = name + std::string(MiddleText()) + itemName;
}

void InboxRow::DownloadPicture(const std::string& facebookId) {
  if (auto* inbox = PlayerRequestHandler::instance(app())) inbox->GetPictureByURL(facebookId, reqPlayerImage);
}

void InboxRow::ToggleCheck() {
  if (auto* mark = checkMark.get()) mark->Set(!mark->isOn);
}

void InboxRow::close() { gameObject().SetActive(false); }

bool InboxRow::Checked() const {
  const auto* mark = checkMark.get();
  return mark && mark->isOn;
}

bool InboxRow::Invoke(std::string_view operation) {
  if (operation == "ToggleCheck") {
    ToggleCheck();
    return true;
  }
  if (operation == "close") {
    close();
    return true;
  }
  if (operation == "SetUp") {
    SetUp();
    return true;
  }
  return false;
}

void InboxRow::RemapReferences(const engine::ReferenceMap& map) {
  // These widgets sit inside the row's own object, so a copy of the template must point to its own
  // ones, or it would fill the template's.
  map.Remap(checkMark);
  map.Remap(playerNameText);
  map.Remap(reqDataImage);
  map.Remap(reqPlayerImage);
}

}  // namespace nectar
