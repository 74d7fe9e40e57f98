/*
 * Turns a tap into one social-layer call chosen by `action`, after checking reachability. Invoke
 * lets a caller trigger the same tap by operation name.
 */
#include "platform/kit/FacebookButton.h"

#include "platform/kit/SocialLayer.h"
#include "platform/kit/Toast.h"

namespace nectar::kit {

void FacebookButton::OnClick() {
  engine::App& app = this->app();
  if (app.internetReachability() == engine::NetworkReachability::NotReachable) {
    ShowToast(app, "Please Connect to Internet.");
    return;
  }
  switch (action) {
    case FacebookAction::LogIn:
      Social(app).LogIn();
      break;
    case FacebookAction::LogOut:
      Social(app).LogOut();
      break;
    case FacebookAction::Share:
      Social(app).Share();
      break;
  }
}

// True means the name was recognised, even when the tap only showed the toast.
bool FacebookButton::Invoke(std::string_view operation) {
  if (operation != "OnClick") return false;
  OnClick();
  return true;
}

}  // namespace nectar::kit
