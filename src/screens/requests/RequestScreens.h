#pragma once
// The requests and gifts inbox and the deep-link request pop-up, built under the scene's canvas.
//
// Objects (paths from the canvas; "*" buttons carry a Button the player taps):
//
//   Canvas/InboxHandler                      PlayerRequestHandler; always active, so its picture
//                                            downloads run while the pop-up is hidden
//   Canvas/Inbox                             the inbox pop-up (`popUp`), hidden until requests arrive
//   Canvas/Inbox/RequestTab *                requests tab (Image `reqBtnImg`): shows "Request",
//                                            hides "Gift"
//   Canvas/Inbox/GiftTab *                   gifts tab (Image `giftBtnImg`): shows "Gift", hides
//                                            "Request"
//   Canvas/Inbox/Close *                     hides the inbox pop-up
//   Canvas/Inbox/Request                     requests panel (`requestPanel`)
//   Canvas/Inbox/Request/CheckAll *          CheckAll (its Image shows the check-all look)
//   Canvas/Inbox/Request/Accept *            OnAcceptClick
//   Canvas/Inbox/Request/Rows                `playerRequestHolder`; the rows are Row1, Row2, ...
//   Canvas/Inbox/Request/RowTemplate         inactive PlayerRequests row: Check (Toggle
//                                            `checkMark`, and a Button * that calls ToggleCheck),
//                                            Name (Text), Item (Image), Picture (Image)
//   Canvas/Inbox/Gift                        gifts panel (`giftPanel`), hidden at first
//   Canvas/Inbox/Gift/CheckAll *             CheckAllGift
//   Canvas/Inbox/Gift/Accept *               OnGiftAcceptClick
//   Canvas/Inbox/Gift/Rows                   `playerAcceptedRequestHolder`; rows Row1, Row2, ...
//   Canvas/Inbox/Gift/RowTemplate            inactive AcceptedFriendRequests row, children as above
//
//   Canvas/DeepLink                          DeepLinkRequest; active, close() hides it
//   Canvas/DeepLink/PopUp                    `popUp`, shown once the friend's picture has arrived
//   Canvas/DeepLink/PopUp/Item               Image `dataImage`
//   Canvas/DeepLink/PopUp/Picture            Image `friendImage`
//   Canvas/DeepLink/PopUp/Text               Text `dataText`
//   Canvas/DeepLink/PopUp/Send *             OnSendData
//   Canvas/DeepLink/PopUp/Close *            close
//
// So a row's check mark is tapped at "Canvas/Inbox/Request/Rows/Row1/Check".
#include "platform/engine/App.h"

namespace nectar {

void BuildRequestScreens(engine::App& app, engine::GameObject& canvas);

}  // namespace nectar
