/*
 * Opens the address kept in the per-App settings, which is read at each press; an empty one is
 * ignored.
 */
#include "screens/PrivacyPolicy.h"

namespace nectar {

void PrivacyPolicy::PolicyButton() {
  const std::string& address = Settings(app()).address;
  if (!address.empty()) app().OpenURL(address);
}

bool PrivacyPolicy::Invoke(std::string_view operation) {
  if (operation != "PolicyButton") return false;
  PolicyButton();
  return true;
}

}  // namespace nectar
