/*
 * Turns the lists read from the game server into rows, and the player's accepts into one batch of
 * records for it. A rebuild clears the tab's holder, copies the template once per entry, fills the
 * copy's fields and lets it set itself up. An accept runs the other way: the rows prepare their
 * records first, then SendBatch gathers them from the same list of rows. Gifts take one more step
 * through SendCollections, which holds the records on the device until a write is confirmed; a
 * gifts read sends the held ones again.
 */
#include "screens/requests/PlayerRequestHandler.h"

#include <string>

#include <boost/json.hpp>

#include "platform/engine/InstanceSlot.h"
#include "platform/engine/JsonText.h"
#include "platform/kit/GameStateObject.h"
#include "screens/requests/AcceptedFriendRequests.h"
#include "screens/requests/HeldCollections.h"
#include "screens/requests/FriendPicture.h"
#include "screens/requests/PlayerRequests.h"
#include "server/UpdateDataHelper.h"
#include "social/FacebookManager.h"

namespace nectar {

using engine::SetShown;

namespace json = boost::json;

namespace {

void SetColor(const engine::Ref<engine::Image>& image, const engine::Color& color) {
  if (auto* i = image.get()) i->color = color;
}

// A check-all button's look is the picture of the image on the button's object.
void SetLook(const engine::Ref<engine::Button>& button, const engine::SpriteRef& sprite) {
  if (auto* b = button.get())
    if (auto* image = b->GetComponent<engine::Image>()) image->sprite = sprite;
}

// A copy of `original` under `holder`, shown (templates are kept inactive beside their holder)
// and named after its place in the list, "Row1", "Row2", ..., so that each row has its own path.
engine::GameObject& CopyRow(engine::App& app, const engine::GameObject& original, engine::GameObject& holder,
                            std::size_t index) {
  auto& copy = app.Instantiate(original, &holder);
  copy.SetName("Row" + std::to_string(index + 1));
  copy.SetActive(true);
  return copy;
}

// The sum is made unsigned because a signed one would overflow at the top: 2147483647 goes on to
// -2147483648, and odd and even still alternate.
std::int32_t CountedPress(std::int32_t counter) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
}

}  // namespace

PlayerRequestHandler* PlayerRequestHandler::instance(engine::App& app) {
  return engine::InstanceOf<PlayerRequestHandler>(app);
}

void PlayerRequestHandler::Awake() {
  engine::SetInstance(*this);
  // From here on this object is the registered receiver of the inbox reads, which arrive at
  // MyAppRequests and MyGiftRequests.
  SetReceiver<InboxReceiver>(*this);
  SetLook(requestCheckAllBtn, unCheckedBtnSprite);
  SetLook(giftCheckAllBtn, unCheckedBtnSprite);
}

void PlayerRequestHandler::Update() {
  // The look is set again from the flags on each update, so the check-all methods change only the
  // flag and leave the picture to this.
  SetLook(requestCheckAllBtn, reqBool ? checkedBtnSprite : unCheckedBtnSprite);
  SetLook(giftCheckAllBtn, gifBool ? checkedBtnSprite : unCheckedBtnSprite);
}

// ---- rebuilds ---------------------------------------------------------------------------------

void PlayerRequestHandler::MyAppRequests(const std::vector<RequestRow>& rows) {
  // The pop-up and tabs are switched before the holder and template are checked, so the inbox
  // opens even when no row can be built or the list is empty.
  auto& app = this->app();
  if (auto* gameState = kit::GameStateObject::Instance(app)) SetShown(gameState->loadingIndicator, false);
  SetColor(giftBtnImg, kOtherTab);
  SetColor(reqBtnImg, kSelectedTab);
  SetShown(requestPanel, true);
  SetShown(giftPanel, false);
  SetShown(popUp, true);

  auto* holder = playerRequestHolder.get();
  if (!holder) {
    app.log().Warning("The inbox has no holder for request rows");
    return;
  }
  ClearRows(*holder, appRequestObj);
  const auto* original = playerRowTemplate.get();
  if (!original || !original->GetComponent<PlayerRequests>()) {
    app.log().Warning("The inbox has no request row template");
    return;
  }
  for (const auto& description : rows) {
    auto& copy = CopyRow(app, *original, *holder, appRequestObj.size());
    auto* row = copy.GetComponent<PlayerRequests>();
    row->req_id = description.req_id;
    row->req_data = description.req_data;
    row->friendData = description.friendData;
    // SetUp reads the three fields above, so it must come after them; run earlier, it would find
    // no payload and show the sender as unknown.
    row->SetUp();
    appRequestObj.emplace_back(&copy);
  }
}

void PlayerRequestHandler::MyGiftRequests(const std::vector<GiftRow>& rows) {
  auto& app = this->app();
  // Gifts collected here whose write the server has not confirmed are not offered again; the
  // read came back, so the server is reachable: their records go again.
  const auto held = held_collections::Ids(app.prefs());
  // This runs before the holder check, so sending again does not depend on the widgets. The ids in
  // `held` were copied beforehand: even if the write is confirmed during the call, this rebuild
  // still leaves those gifts out.
  if (!held.empty()) SendCollections(held_collections::Records(app.prefs()));
  auto* holder = playerAcceptedRequestHolder.get();
  if (!holder) {
    app.log().Warning("The inbox has no holder for gift rows");
    return;
  }
  ClearRows(*holder, appAcceptedRequestObj);
  const auto* original = giftRowTemplate.get();
  if (!original || !original->GetComponent<AcceptedFriendRequests>()) {
    app.log().Warning("The inbox has no gift row template");
    return;
  }
  for (const auto& description : rows) {
    if (held.contains(description.req_id)) continue;
    // The index counts rows built, not entries read, so names have no gaps: of gifts A, B, C with
    // B held, A becomes "Row1" and C "Row2".
    auto& copy = CopyRow(app, *original, *holder, appAcceptedRequestObj.size());
    auto* row = copy.GetComponent<AcceptedFriendRequests>();
    row->req_id = description.req_id;
    row->req_data = description.req_data;
    row->to_id = description.to_id;
    row->friendData = description.friendData;
    row->SetUp();
    appAcceptedRequestObj.emplace_back(&copy);
  }
}

void PlayerRequestHandler::ClearRows(engine::GameObject& holder, std::vector<engine::ObjectRef>& rows) {
  auto& app = this->app();
  // All children of the holder go, not only those listed in `rows`, so a template must stand
  // beside the holder and never under it. The loop walks its own copy of the list because
  // destroying a child changes the original.
  const auto children = holder.children();  // destroying outside a frame detaches at once
  for (const auto& child : children) {
    app.log().Info("Child ", child->name());
    if (!child->isDestroyed()) app.Destroy(*child);
  }
  rows.clear();
}

// ---- accepts ----------------------------------------------------------------------------------

void PlayerRequestHandler::OnAcceptClick() {
  // Each row decides for itself whether it is ticked and still unanswered; the records are
  // gathered only after all of them have run.
  for (const auto& ref : appRequestObj)
    if (auto* object = ref.get())
      if (auto* row = object->GetComponent<PlayerRequests>()) row->OnSendRequest();
  SendBatch(appRequestObj, "apprequest");
}

void PlayerRequestHandler::OnGiftAcceptClick() {
  for (const auto& ref : appAcceptedRequestObj)
    if (auto* object = ref.get())
      if (auto* row = object->GetComponent<AcceptedFriendRequests>()) row->OnAcceptRequest();
  SendBatch(appAcceptedRequestObj, "giftapprequest", true);
}

// One JSON string per row that holds a record (its compact JSON form), in list order.
void PlayerRequestHandler::SendBatch(const std::vector<engine::ObjectRef>& rows, const char* logName,
                                     bool collections) {
  auto& app = this->app();
  json::array batch;
  // Rows hidden by an earlier accept still count, since they keep their record: if one press
  // answers Row1 and the next Row2, the second batch holds both. References to destroyed rows are
  // skipped.
  for (const auto& ref : rows)
    if (auto* object = ref.get())
      if (auto* row = object->GetComponent<InboxRow>(); row && row->req)
        batch.emplace_back(json::string(row->req->ToJson()));
  // Logging comes before the empty check, so a press that answers nothing still leaves a line in
  // the log.
  app.log().Info(logName + engine::IndentedJson(batch));
  if (batch.empty()) return;
  if (collections) return SendCollections(std::move(batch));
  auto* writes = UpdateDataHelper::instance(app);
  if (!writes) {
    app.log().Warning("No UpdateDataHelper: the answered requests are not sent");
    return;
  }
  writes->UpdateBulkApprequest(std::move(batch));
}

// Collections are held until the server takes a write of them.
void PlayerRequestHandler::SendCollections(json::array batch) {
  auto& app = this->app();
  // Holding comes before anything that can fail, so the records survive a missing helper or a
  // reply that never comes. Records sent again are already held and are not added twice.
  held_collections::Hold(app, batch);
  auto* writes = UpdateDataHelper::instance(app);
  if (!writes) {
    app.log().Warning("No UpdateDataHelper: the answered requests are not sent");
    return;
  }
  // The batch is copied into the callback and not moved into the call, because both arguments need
  // it. The callback does not use the inbox itself, so it still works if the inbox is gone when
  // the answer comes. When the write is not taken, the records stay held for the next gifts read.
  writes->UpdateBulkApprequest(batch, [&app, batch](bool taken) {
    if (taken) held_collections::Release(app, batch);
  });
}

// ---- check-all and tabs -----------------------------------------------------------------------

void PlayerRequestHandler::CheckAll() {
  reqcounter = CountedPress(reqcounter);
  // The test is against 0 and not 1 because an odd negative count, reached after the counter
  // wraps, leaves -1.
  reqBool = reqcounter % 2 != 0;
  // The message reaches each row's Invoke by this name. With Row1 ticked and Row2 not, a press
  // leaves only Row2 ticked.
  if (auto* holder = playerRequestHolder.get()) holder->BroadcastMessage("ToggleCheck");
}

void PlayerRequestHandler::CheckAllGift() {
  gifcounter = CountedPress(gifcounter);
  gifBool = gifcounter % 2 != 0;
  if (auto* holder = playerAcceptedRequestHolder.get()) holder->BroadcastMessage("ToggleCheck");
}

void PlayerRequestHandler::EnableMyList(engine::GameObject* panel) {
  if (!panel) return;
  panel->SetActive(true);
  SetTabColor(panel, kSelectedTab);
}

void PlayerRequestHandler::DisableOtherList(engine::GameObject* panel) {
  if (!panel) return;
  panel->SetActive(false);
  SetTabColor(panel, kOtherTab);
}

void PlayerRequestHandler::SetTabColor(engine::GameObject* panel, const engine::Color& color) {
  // The names must match those the panels are built with; a panel with another name changes no tab
  // colour.
  if (panel->name() == "Request") SetColor(reqBtnImg, color);
  if (panel->name() == "Gift") SetColor(giftBtnImg, color);
}

// ---- pictures ---------------------------------------------------------------------------------

void PlayerRequestHandler::GetPictureByURL(const std::string& facebookId, engine::Ref<engine::Image> image) {
  StartCoroutine(GetPictureCor(FacebookManager::FriendPictureAddress(app(), facebookId), facebookId, std::move(image)));
}

// The parameters are taken by value because the routine goes on after its caller has returned,
// when references to the caller's strings could be dangling.
engine::Routine PlayerRequestHandler::GetPictureCor(std::string url, std::string facebookId,
                                                    engine::Ref<engine::Image> image) {
  auto request = app().http().GetTexture(std::move(url));
  co_await engine::WaitFor(request);
  auto* target = image.get();
  if (!target) co_return;  // its row was destroyed by a rebuild
  if (auto picture = PictureFromDownload(app(), *request, facebookId)) target->sprite = std::move(picture);
}

}  // namespace nectar
