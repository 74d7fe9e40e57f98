#pragma once
// The Facebook SDK of one simulated device, over the world shared by every device of a run.
//
// The SDK keeps its own token store (a device may start logged in). Dialogs (log-in, app
// request, share) are answered by the scenario: an outcome scripted before the dialog opens
// answers it at once; a dialog opened with no outcome waiting stays open until one is scripted.
// Every result reaches its callback through App::Post, `deliveryFrames` frames later (at least
// the next frame); results of an SDK that was destroyed meanwhile are dropped.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/App.h"
#include "platform/facebook/FacebookSdk.h"
#include "simfacebook/SimFacebookWorld.h"

namespace nectar::fb {

// How a log-in dialog ends.
struct LoginOutcome {
  enum class Kind { Accept, Cancel, Fail, Empty, NoResult };
  Kind kind = Kind::Accept;
  std::string userId;  // Accept: who logs in; empty: the user already logged in
  std::string error;   // Fail

  static LoginOutcome AcceptAs(std::string userId) { return {Kind::Accept, std::move(userId), {}}; }
  static LoginOutcome Cancel() { return {Kind::Cancel, {}, {}}; }
  static LoginOutcome Fail(std::string error) { return {Kind::Fail, {}, std::move(error)}; }
  static LoginOutcome Empty() { return {Kind::Empty, {}, {}}; }
  static LoginOutcome NoResult() { return {Kind::NoResult, {}, {}}; }
};

// How an app-request dialog ends. Recipients the dialog would not offer (not a friend, refused
// by the filter, excluded, beyond the maximum, outside the fixed list) fail the dialog.
struct AppRequestOutcome {
  enum class Kind { Send, Cancel, Fail, NoResult };
  Kind kind = Kind::Send;
  std::vector<std::string> recipients;  // Send
  std::string error;                    // Fail

  static AppRequestOutcome Send(std::vector<std::string> recipients) { return {Kind::Send, std::move(recipients), {}}; }
  static AppRequestOutcome Cancel() { return {Kind::Cancel, {}, {}}; }
  static AppRequestOutcome Fail(std::string error) { return {Kind::Fail, {}, std::move(error)}; }
  static AppRequestOutcome NoResult() { return {Kind::NoResult, {}, {}}; }
};

// How a share dialog ends.
struct ShareOutcome {
  enum class Kind { Post, Cancel, Fail, NoResult };
  Kind kind = Kind::Post;
  std::string error;  // Fail

  static ShareOutcome Post() { return {Kind::Post, {}}; }
  static ShareOutcome Cancel() { return {Kind::Cancel, {}}; }
  static ShareOutcome Fail(std::string error) { return {Kind::Fail, std::move(error)}; }
  static ShareOutcome NoResult() { return {Kind::NoResult, {}}; }
};

// Replaces the world's answer to the next Graph call on `path` (leading "/" ignored) with `method`.
struct GraphScript {
  enum class Kind { Error, RawResult, NoResult };
  std::string path;
  HttpMethod method = HttpMethod::GET;
  Kind kind = Kind::Error;
  std::string text;  // Error: the error text; RawResult: the answer's text

  static GraphScript Error(std::string path, std::string error, HttpMethod method = HttpMethod::GET) {
    return {std::move(path), method, Kind::Error, std::move(error)};
  }
  static GraphScript Raw(std::string path, std::string rawResult, HttpMethod method = HttpMethod::GET) {
    return {std::move(path), method, Kind::RawResult, std::move(rawResult)};
  }
  static GraphScript Drop(std::string path, HttpMethod method = HttpMethod::GET) {
    return {std::move(path), method, Kind::NoResult, {}};
  }
};

// What the game asked of the SDK, in order.
struct LoginDialog {
  std::vector<std::string> permissions;
  bool publish = false;
};
struct AppRequestDialog {
  std::string message;
  std::optional<std::vector<std::string>> to;
  std::vector<std::string> filters;
  std::vector<std::string> excludeIds;
  std::optional<int> maxRecipients;
  std::string data;
  std::string title;
};
struct ShareDialog {
  std::string contentURL;
  std::string title;
  std::string description;
  std::string photoURL;
};
struct GraphCall {
  std::string path;
  HttpMethod method = HttpMethod::GET;
  FormFields form;
};

struct SimSdkOptions {
  std::optional<std::string> loggedInAs;  // start with this user's token (the user must exist)
  std::vector<std::string> permissions = {"public_profile", "email", "user_friends"};
  int deliveryFrames = 1;
};

class SimFacebookSdk final : public FacebookSdk {
 public:
  // Throws std::invalid_argument when `options.loggedInAs` names no user of the world.
  SimFacebookSdk(engine::App& app, std::shared_ptr<SimFacebookWorld> world, SimSdkOptions options = {});

  void Init(std::function<void()> onInitComplete, std::function<void(bool isGameShown)> onHideGame) override;
  bool IsInitialized() const override { return initialized_; }
  void ActivateApp() override;
  bool IsLoggedIn() const override { return token_.has_value(); }
  void LogInWithReadPermissions(std::vector<std::string> permissions, LoginCallback callback) override;
  void LogInWithPublishPermissions(std::vector<std::string> permissions, LoginCallback callback) override;
  void LogOut() override { token_.reset(); }
  std::optional<AccessToken> CurrentAccessToken() const override { return token_; }
  void API(std::string path, HttpMethod method, GraphCallback callback, FormFields formData = {}) override;
  void AppRequest(std::string message, std::optional<std::vector<std::string>> to, std::vector<std::string> filters,
                  std::vector<std::string> excludeIds, std::optional<int> maxRecipients, std::string data,
                  std::string title, AppRequestCallback callback) override;
  void GetAppLink(AppLinkCallback callback) override;
  void FetchDeferredAppLinkData(AppLinkCallback callback) override;
  void ShareLink(std::string contentURL, std::string title, std::string description, std::string photoURL,
                 ShareCallback callback) override;

  // --- scripting ----------------------------------------------------------------------------
  // Each answers the oldest open dialog of its kind, or else the next one to open.
  void ScriptLogin(LoginOutcome outcome);
  void ScriptAppRequest(AppRequestOutcome outcome);
  void ScriptShare(ShareOutcome outcome);
  void ScriptGraph(GraphScript script);
  void FailNextAppLink(std::string error) { appLinkErrors_.push_back(std::move(error)); }
  void FailNextDeferredAppLink(std::string error) { deferredLinkErrors_.push_back(std::move(error)); }
  // The platform hides or shows the game: the hide callback given to Init runs later.
  void HideGame(bool isGameShown);
  void SetDeliveryFrames(int frames) { deliveryFrames_ = frames; }

  // --- what happened ------------------------------------------------------------------------
  const std::vector<LoginDialog>& loginDialogs() const { return loginDialogs_; }
  const std::vector<AppRequestDialog>& appRequestDialogs() const { return appRequestDialogs_; }
  const std::vector<ShareDialog>& shareDialogs() const { return shareDialogs_; }
  const std::vector<GraphCall>& graphCalls() const { return graphCalls_; }
  int activations() const { return activations_; }
  std::size_t openDialogs() const { return openLogins_.size() + openRequests_.size() + openShares_.size(); }
  std::size_t openLoginDialogs() const { return openLogins_.size(); }
  SimFacebookWorld& world() { return *world_; }

 private:
  struct OpenLogin {
    LoginDialog dialog;
    LoginCallback callback;
  };
  struct OpenRequest {
    AppRequestDialog dialog;
    AppRequestCallback callback;
  };
  struct OpenShare {
    ShareDialog dialog;
    ShareCallback callback;
  };

  void LogIn(std::vector<std::string> permissions, bool publish, LoginCallback callback);
  void Answer(OpenLogin open, LoginOutcome outcome);
  void Answer(OpenRequest open, AppRequestOutcome outcome);
  void Answer(OpenShare open, ShareOutcome outcome);
  std::shared_ptr<LoginResult> Accept(const LoginDialog& dialog, const std::string& userId);
  std::optional<std::string> RefusedRecipient(const AppRequestDialog& dialog,
                                              const std::vector<std::string>& recipients) const;
  std::string Viewer() const;
  // Runs `step` in a later frame unless this SDK is gone by then.
  void Deliver(std::function<void()> step);

  engine::App& app_;
  std::shared_ptr<SimFacebookWorld> world_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int deliveryFrames_;
  bool initialized_ = false;
  std::function<void(bool)> onHideGame_;
  std::optional<AccessToken> token_;
  int activations_ = 0;

  std::deque<OpenLogin> openLogins_;
  std::deque<OpenRequest> openRequests_;
  std::deque<OpenShare> openShares_;
  std::deque<LoginOutcome> loginOutcomes_;
  std::deque<AppRequestOutcome> requestOutcomes_;
  std::deque<ShareOutcome> shareOutcomes_;
  std::deque<GraphScript> graphScripts_;
  std::deque<std::string> appLinkErrors_;
  std::deque<std::string> deferredLinkErrors_;

  std::vector<LoginDialog> loginDialogs_;
  std::vector<AppRequestDialog> appRequestDialogs_;
  std::vector<ShareDialog> shareDialogs_;
  std::vector<GraphCall> graphCalls_;
};

}  // namespace nectar::fb
