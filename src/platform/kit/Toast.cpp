/*
 * Shows one message at a time and keeps an app-wide record of them. No timer hides a message:
 * visible() compares the clock with the stored end time.
 */
#include "platform/kit/Toast.h"

namespace nectar::kit {

namespace {
struct ToastHistory {
  std::vector<ShownToast> shown;
};
}  // namespace

void Toast::ShowMessage(std::string text) {
  engine::App& app = this->app();
  // Recorded first, while `text` still holds the message that the next line moves away.
  app.Shared<ToastHistory>().shown.push_back({text, app.frameCount(), app.time()});
  message_ = std::move(text);
  // A new message replaces the old one and restarts the time: shown at 10 with a duration of 2.5,
  // it is visible until 12.5.
  hideAt_ = app.time() + duration;
}

bool Toast::visible() const { return !message_.empty() && app().time() < hideAt_; }

const std::vector<ShownToast>& Toast::Shown(engine::App& app) { return app.Shared<ToastHistory>().shown; }

bool ShowToast(engine::App& app, std::string text) {
  auto* camera = app.Find("Main Camera");
  auto* toast = camera ? camera->GetComponent<Toast>() : nullptr;
  if (!toast) return false;
  toast->ShowMessage(std::move(text));
  return true;
}

}  // namespace nectar::kit
