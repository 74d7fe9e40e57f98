#pragma once
// The kit's log-in, log-out and share buttons. A tap without internet reachability shows the toast
// "Please Connect to Internet." instead of calling the social layer.
#include <string_view>

#include "platform/engine/App.h"

namespace nectar::kit {

enum class FacebookAction { LogIn, LogOut, Share };

class FacebookButton final : public engine::ComponentOf<FacebookButton> {
 public:
  FacebookAction action = FacebookAction::LogIn;

  void OnClick();
  bool Invoke(std::string_view operation) override;
};

}  // namespace nectar::kit
