#include "screens/SecureKeysManager.h"

#include "platform/kit/EncryptedPreferences.h"

namespace nectar {

void SecureKeysManager::Awake() {
  engine::App& app = this->app();
  kit::EncryptedPreferences::Of(app).SetKeys(keys);
  // The engine has no editor, so the component always goes. Inside a frame its removal waits
  // for the frame's end; outside one (a scene being built) it is posted to the next frame, as a
  // component is never taken apart while it is being attached.
  if (app.inFrame()) {
    app.Destroy(*this);
    return;
  }
  app.Post([self = engine::Ref<SecureKeysManager>(this)] {
    if (auto* manager = self.get()) manager->app().Destroy(*manager);
  });
}

}  // namespace nectar
