#pragma once
// The privacy-policy button: opens the game's privacy-policy document in the device's browser.
#include <string>
#include <string_view>

#include "platform/engine/App.h"

namespace nectar {

// Settings of the privacy-policy button, kept per App.
struct PrivacyPolicySettings {
  std::string address;  // the HTTPS address of the privacy-policy document; empty: none
};

class PrivacyPolicy final : public engine::ComponentOf<PrivacyPolicy> {
 public:
  static PrivacyPolicySettings& Settings(engine::App& app) { return app.Shared<PrivacyPolicySettings>(); }

  // From the button's control. Without an address nothing is opened.
  void PolicyButton();

  bool Invoke(std::string_view operation) override;
};

}  // namespace nectar
