/*
 * Builds the inbox and the deep-link pop-up as trees of objects under a canvas and connects their
 * buttons to the components that act on them. Both follow the same order: the component is added
 * to an inactive object, the widgets are built and stored in its fields, and the object is
 * activated last, because waking uses those fields. Buttons and fields keep engine references and
 * not plain pointers, so a press whose target is gone does nothing. The object names matter in
 * places, since the inbox handler tells its tabs apart by them.
 */
#include "screens/requests/RequestScreens.h"

#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/Widgets.h"
#include "screens/requests/AcceptedFriendRequests.h"
#include "screens/requests/DeepLinkRequest.h"
#include "screens/requests/PlayerRequestHandler.h"
#include "screens/requests/PlayerRequests.h"

namespace nectar {

namespace {

using engine::App;
using engine::GameObject;

// The object is active unless told otherwise; the templates, the inbox and the two carriers of
// components start inactive.
GameObject& Child(App& app, std::string_view name, GameObject& parent, bool active = true) {
  auto& object = app.CreateObject(std::string(name), &parent);
  object.SetActive(active);
  return object;
}

template <typename T, typename F>
engine::Button& OnClick(GameObject& object, T& target, F action) {
  auto& button = object.AddComponent<engine::Button>();
  // The target is looked up at each press, not when the button is built, so the button may outlive
  // the component it calls.
  button.onClick.push_back([ref = engine::Ref<T>(&target), action] {
    if (auto* t = ref.get()) action(*t);
  });
  return button;
}

// A small opaque picture with a name, for the screens' fixed pictures.
engine::SpriteRef NamedSprite(std::string name) {
  auto texture = std::make_shared<const engine::Texture2D>(engine::Texture2D::Placeholder());
  auto sprite = engine::Sprite::Create(texture, engine::Rect{0, 0, 8, 8}, engine::Vector2{0, 0}, 100);
  sprite->name = std::move(name);
  return sprite;
}

// Creates a child that carries one widget and returns a reference to the widget, not to the child,
// ready to be stored in a field.
template <typename Image>
engine::Ref<Image> Widget(App& app, std::string_view name, GameObject& parent) {
  return engine::Ref<Image>(&Child(app, name, parent).AddComponent<Image>());
}

// An inactive row template with its check control and widgets.
template <typename Row>
GameObject& RowTemplate(App& app, GameObject& panel, const engine::SpriteRef& itemSprite) {
  // The template goes under the panel, beside the "Rows" holder, because a rebuild destroys
  // everything under the holder. It stays inactive, and each copy is activated when it is made.
  auto& object = Child(app, "RowTemplate", panel, false);
  auto& row = object.AddComponent<Row>();
  auto& check = Child(app, "Check", object);
  row.checkMark = engine::Ref<engine::Toggle>(&check.AddComponent<engine::Toggle>());
  check.AddComponent<engine::Button>();
  auto& toggle = check.AddComponent<engine::ClickSends>();
  // A click sends the operation to the row's object, not to the check's own. The name must be the
  // one InboxRow::Invoke knows; check-all broadcasts the same one.
  toggle.target = engine::ObjectRef(&object);
  toggle.operation = "ToggleCheck";
  row.playerNameText = Widget<engine::Text>(app, "Name", object);
  row.reqDataImage = Widget<engine::Image>(app, "Item", object);
  row.reqPlayerImage = Widget<engine::Image>(app, "Picture", object);
  // This is the picture a row shows at first; SetUp replaces it once the payload tells a life from
  // gems.
  row.reqDataSprite = itemSprite;
  return object;
}

// What BuildPanel hands back to BuildInbox. The plain pointers serve only while the screen is
// built; BuildInbox turns them into references before it returns.
struct Panel {
  GameObject* panel = nullptr;
  GameObject* holder = nullptr;
  GameObject* rowTemplate = nullptr;
  engine::Button* checkAll = nullptr;
};

// Builds one tab's panel. The tabs differ in the row class, the name, whether they start shown,
// and the two handler methods passed as member pointers, so a single body serves both.
template <typename Row>
Panel BuildPanel(App& app, GameObject& inbox, std::string_view name, bool shown, PlayerRequestHandler& handler,
                 void (PlayerRequestHandler::*checkAll)(), void (PlayerRequestHandler::*accept)(),
                 const engine::SpriteRef& itemSprite) {
  Panel out;
  out.panel = &Child(app, name, inbox, shown);
  auto& checkAllObject = Child(app, "CheckAll", *out.panel);
  // The handler looks for an Image on the check-all button's own object to change its look, so the
  // image must be added here and not on a child.
  checkAllObject.AddComponent<engine::Image>();
  out.checkAll = &OnClick(checkAllObject, handler, [checkAll](PlayerRequestHandler& h) { (h.*checkAll)(); });
  OnClick(Child(app, "Accept", *out.panel), handler, [accept](PlayerRequestHandler& h) { (h.*accept)(); });
  out.holder = &Child(app, "Rows", *out.panel);
  out.rowTemplate = &RowTemplate<Row>(app, *out.panel, itemSprite);
  return out;
}

void BuildInbox(App& app, GameObject& canvas, const engine::SpriteRef& itemSprite) {
  // Woken only once its fields are set: waking gives the check-all buttons their look.
  auto& handlerObject = Child(app, "InboxHandler", canvas, false);
  // The handler exists before the panels because their buttons take a reference to it.
  auto& handler = handlerObject.AddComponent<PlayerRequestHandler>();

  // The pop-up starts hidden and is shown when pending requests arrive. The handler sits beside it
  // and not inside it, so closing the pop-up leaves the handler active to receive reads and
  // update.
  auto& inbox = Child(app, "Inbox", canvas, false);
  auto& requestTab = Child(app, "RequestTab", inbox);
  auto& requestTabImage = requestTab.AddComponent<engine::Image>();
  auto& giftTab = Child(app, "GiftTab", inbox);
  auto& giftTabImage = giftTab.AddComponent<engine::Image>();
  // Matches the starting state, where the requests panel is shown and the gifts panel hidden;
  // later switches recolour both tabs.
  giftTabImage.color = PlayerRequestHandler::kOtherTab;
  auto& close = Child(app, "Close", inbox).AddComponent<engine::Button>();
  // Closing only hides the pop-up: the rows and the records they hold remain until a rebuild.
  close.onClick.push_back([popUp = engine::ObjectRef(&inbox)] {
    if (auto* p = popUp.get()) p->SetActive(false);
  });

  const Panel requests =
      BuildPanel<PlayerRequests>(app, inbox, "Request", true, handler, &PlayerRequestHandler::CheckAll,
                                 &PlayerRequestHandler::OnAcceptClick, itemSprite);
  const Panel gifts =
      BuildPanel<AcceptedFriendRequests>(app, inbox, "Gift", false, handler, &PlayerRequestHandler::CheckAllGift,
                                         &PlayerRequestHandler::OnGiftAcceptClick, itemSprite);
  // Each tab button shows its own panel and hides the other, and the handler recolours the tabs
  // along the way. The lambda keeps references to the panels, since the local Panel values end
  // with this function.
  OnClick(
      requestTab, handler,
      [shown = engine::ObjectRef(requests.panel), hidden = engine::ObjectRef(gifts.panel)](PlayerRequestHandler& h) {
        h.EnableMyList(shown.get());
        h.DisableOtherList(hidden.get());
      });
  OnClick(
      giftTab, handler,
      [shown = engine::ObjectRef(gifts.panel), hidden = engine::ObjectRef(requests.panel)](PlayerRequestHandler& h) {
        h.EnableMyList(shown.get());
        h.DisableOtherList(hidden.get());
      });

  handler.playerRequestHolder = engine::ObjectRef(requests.holder);
  handler.playerAcceptedRequestHolder = engine::ObjectRef(gifts.holder);
  handler.playerRowTemplate = engine::ObjectRef(requests.rowTemplate);
  handler.giftRowTemplate = engine::ObjectRef(gifts.rowTemplate);
  handler.popUp = engine::ObjectRef(&inbox);
  handler.requestCheckAllBtn = engine::Ref<engine::Button>(requests.checkAll);
  handler.giftCheckAllBtn = engine::Ref<engine::Button>(gifts.checkAll);
  handler.checkedBtnSprite = NamedSprite("CheckAllOn");
  handler.unCheckedBtnSprite = NamedSprite("CheckAllOff");
  handler.reqBtnImg = engine::Ref<engine::Image>(&requestTabImage);
  handler.giftBtnImg = engine::Ref<engine::Image>(&giftTabImage);
  handler.requestPanel = engine::ObjectRef(requests.panel);
  handler.giftPanel = engine::ObjectRef(gifts.panel);
  handlerObject.SetActive(true);
}

void BuildDeepLinkPopUp(App& app, GameObject& canvas, const engine::SpriteRef& itemSprite) {
  // Woken once its fields are set: waking hides the panel.
  auto& carrier = Child(app, "DeepLink", canvas, false);
  // The component sits on the carrier and not on the panel, so hiding the panel leaves the
  // component active.
  auto& popUp = carrier.AddComponent<DeepLinkRequest>();
  auto& panel = Child(app, "PopUp", carrier);
  popUp.popUp = engine::ObjectRef(&panel);
  popUp.dataImage = Widget<engine::Image>(app, "Item", panel);
  popUp.friendImage = Widget<engine::Image>(app, "Picture", panel);
  popUp.dataText = Widget<engine::Text>(app, "Text", panel);
  popUp.reqDataSprite = itemSprite;
  // Both buttons target the component, which decides what sending and closing do.
  OnClick(Child(app, "Send", panel), popUp, [](DeepLinkRequest& p) { p.OnSendData(); });
  OnClick(Child(app, "Close", panel), popUp, [](DeepLinkRequest& p) { p.close(); });
  carrier.SetActive(true);
}

}  // namespace

// Both screens share one item picture, which serves as the first picture of the inbox rows and is
// also handed to the deep-link pop-up.
void BuildRequestScreens(App& app, GameObject& canvas) {
  const auto itemSprite = NamedSprite("RequestItem");
  BuildInbox(app, canvas, itemSprite);
  BuildDeepLinkPopUp(app, canvas, itemSprite);
}

}  // namespace nectar
