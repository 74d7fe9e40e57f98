/*
 * Runs the pop-up for a request that arrived through a deep link. ShowRequest copies the record
 * into the fields, and ShowReq reads the item from the payload and fills the texts and pictures.
 * For a known friend the panel opens when GetPictureCor ends; for an unknown sender it opens at
 * once. OnSendData then answers with a raised count and closes. An empty itemName is the shared
 * sign that there is nothing to send.
 */
#include "screens/requests/DeepLinkRequest.h"

#include <boost/json/serialize.hpp>

#include "platform/engine/Format.h"
#include "platform/engine/InstanceSlot.h"
#include "platform/kit/KitKeys.h"
#include "screens/requests/FriendPicture.h"
#include "screens/requests/RequestPayload.h"
#include "server/UpdateDataHelper.h"
#include "social/FacebookManager.h"

namespace nectar {

using engine::SetShown;

using engine::Str;

DeepLinkRequest* DeepLinkRequest::instance(engine::App& app) { return engine::InstanceOf<DeepLinkRequest>(app); }

void DeepLinkRequest::Awake() {
  // From here on `instance` finds this pop-up, and it is registered to receive deep-link records.
  engine::SetInstance(*this);
  SetReceiver<DeepLinkReceiver>(*this);
  SetShown(popUp, false);
}

void DeepLinkRequest::ShowRequest(const DeepLinkRecord& record) {
  auto& carrier = gameObject();
  if (!carrier.activeSelf()) {
    // Closed earlier: the carrier shows again, the panel only once this request's picture is in.
    SetShown(popUp, false);
    carrier.SetActive(true);
  }
  req_id = record.req_id;
  req_data = record.req_data;
  to_id = record.to_id;
  fd = record.fd;
  ShowReq();
}

void DeepLinkRequest::ShowReq() {
  auto& app = this->app();
  auto& log = app.log();
  // A download of an earlier request must not put its picture on this one.
  StopPictureDownload();

  // Cleared first, so an item left from an earlier request cannot be sent when this payload holds
  // none.
  itemName.clear();
  // "life" is tried first, so a payload holding both members counts as a life and its gems are
  // ignored.
  if (auto life = WholeNumber(req_data, "life")) {
    data = *life;
    itemName = "Life";
  } else if (auto gems = WholeNumber(req_data, "gems")) {
    data = *gems;
    itemName = "Gems";
  }
  if (itemName.empty()) {
    log.Warning("Deep-link request " + req_id +
                " holds neither a life nor gems, nothing to send: " + boost::json::serialize(req_data));
    SetShown(popUp, false);
    return;
  }

  if (auto* image = dataImage.get()) image->sprite = reqDataSprite;
  if (fd) GetPictureByURL(fd->FacebookID);
  // The friend's stored picture serves until the download replaces it, and remains if the download
  // fails.
  if (auto* image = friendImage.get()) image->sprite = fd ? fd->picture : UnknownFriendPicture(app);
  const std::string name = fd ? fd->userName : kUnknownSender;
  if (auto* text = dataText.get()) text->text = name + "\nSent You " + itemName;
  log.Info(Str("req_id", req_id));
  log.Info(Str("Req_data", boost::json::serialize(req_data)));
  log.Info(Str("req_id", fd ? fd->FacebookID : std::string()));
  if (!fd) {
    // No picture to wait for.
    log.Info("Deep-link request " + req_id + " is from no known friend, shown as " + name);
    SetShown(popUp, true);
  }
}

void DeepLinkRequest::GetPictureByURL(const std::string& facebookId) {
  pictureDownload = StartCoroutine(GetPictureCor(FacebookManager::FriendPictureAddress(app(), facebookId)));
}

engine::Routine DeepLinkRequest::GetPictureCor(std::string url) {
  auto request = app().http().GetTexture(std::move(url));
  co_await engine::WaitFor(request);
  // A failed download keeps the picture the friend record held.
  if (auto picture = PictureFromDownload(app(), *request, fd ? fd->FacebookID : std::string()))
    if (auto* image = friendImage.get()) image->sprite = std::move(picture);
  // Reached after a failed download too, so a missing picture does not keep the panel hidden.
  SetShown(popUp, true);
}

void DeepLinkRequest::StopPictureDownload() {
  if (pictureDownload) StopCoroutine(pictureDownload);
  // Forgetting the id makes another call do nothing until a new download starts.
  pictureDownload = {};
}

void DeepLinkRequest::OnSendData() {
  auto& app = this->app();
  if (itemName.empty()) {
    app.log().Warning("The deep-link pop-up holds no request to send");
    close();
    return;
  }
  // The raised count goes into both the payload held here and the record that is sent.
  data = Raised(data, 1);
  req_data[MemberName(itemName)] = data;
  AppRequest record(req_id, CountPayload(itemName, data), 1);
  // TOID names the one who answers, here this player, whose id comes from the preferences.
  record.TOID = app.prefs().GetString(kit::keys::fbID);
  if (auto* writes = UpdateDataHelper::instance(app)) {
    // The request stays on Facebook: the asker finds the gift through it, and the answered-ids
    // read removes it once the gift was collected. Runs in the write's routine, which `app` owns.
    writes->UpdateApprequest(std::move(record), [app = &app, requestId = req_id](bool taken) {
      if (!taken)
        app->log().Warning("The game server did not take the answer to request " + requestId +
                           ": it can be answered again");
    });
  } else {
    app.log().Warning("No UpdateDataHelper: the answer to request " + req_id + " is not sent");
  }
  // Closes without waiting for the server's reply; a refused answer shows up only as a warning in
  // the log.
  close();
}

void DeepLinkRequest::close() { gameObject().SetActive(false); }

bool DeepLinkRequest::Invoke(std::string_view operation) {
  if (operation == "ShowReq") {
    ShowReq();
    return true;
  }
  if (operation == "OnSendData") {
    OnSendData();
    return true;
  }
  if (operation == "close") {
    close();
    return true;
  }
  return false;
}

}  // namespace nectar
