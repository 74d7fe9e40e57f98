/*
 * Holds the sign-in flag and announces changes to it. The flag is set before an event is raised,
 * so listeners already read the new value.
 */
#include "platform/kit/NetworkFacade.h"

#include "platform/kit/FriendsManager.h"
#include "platform/engine/InstanceSlot.h"

namespace nectar::kit {

NetworkFacade* NetworkFacade::Instance(engine::App& app) { return engine::InstanceOf<NetworkFacade>(app); }

void NetworkFacade::Awake() { engine::SetInstance(*this); }

void NetworkFacade::SetLoggedIn(bool loggedIn) {
  loggedIn_ = loggedIn;
  if (loggedIn) {
    onLogIn.Raise(*this);
    return;
  }
  // Cleared before the event, so log-out listeners find the friends already gone.
  if (auto* manager = friendsManager.get()) manager->ClearFriends();
  onLogOut.Raise(*this);
}

void NetworkFacade::PlayerPictureLoaded() { onPictureLoaded.Raise(*this); }

}  // namespace nectar::kit
