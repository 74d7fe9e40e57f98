#pragma once
// The network facade: whether a player is signed in, the Facebook user id, and the friends manager
// that shows friends on the map. Setting the logged-in flag raises the log-in or log-out event.
#include <string>

#include "platform/engine/App.h"
#include "platform/kit/Event.h"

namespace nectar::kit {

class FriendsManager;

class NetworkFacade final : public engine::ComponentOf<NetworkFacade> {
 public:
  static NetworkFacade* Instance(engine::App& app);

  std::string userID;  // the signed-in player's Facebook user id
  engine::Ref<FriendsManager> friendsManager;
  Event onLogIn;
  Event onLogOut;
  Event onPictureLoaded;

  bool IsLoggedIn() const { return loggedIn_; }
  // Log-out first clears the friends manager (avatars and the friends list), then raises the event.
  void SetLoggedIn(bool loggedIn);
  // The player's own picture has been loaded (or its download failed).
  void PlayerPictureLoaded();

 protected:
  void Awake() override;

 private:
  bool loggedIn_ = false;
};

}  // namespace nectar::kit
