/*
 * Plays the device side of the SDK: it records what the game asks, pairs each dialog with a
 * scripted outcome, works out the result against the shared world and hands it to the callback in
 * a later frame. Each kind of dialog has two queues, one of open dialogs and one of waiting
 * outcomes, and whichever side comes second triggers Answer. Graph calls look for a matching
 * script first and fall back to the world. The token held here decides on whose behalf everything
 * runs, and it is checked with the world through Viewer at each use.
 */
#include "simfacebook/SimFacebookSdk.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <boost/json.hpp>

#include "simfacebook/SimGraph.h"

namespace nectar::fb {
namespace {

namespace json = boost::json;

// Counts frames by posting itself again: 3 posts a step that calls with 2, which posts one that
// calls with 1, which posts `step`. Zero and negative counts are treated as 1, so `step` never
// runs inside the caller's own call.
void PostAfter(engine::App& app, int frames, std::function<void()> step) {
  if (frames <= 1) {
    app.Post(std::move(step));
    return;
  }
  // The lambda is mutable so that `step` can be moved onward; in a const closure the move would
  // silently copy. `app` is held by reference and has to outlive the posted steps.
  app.Post([&app, frames, step = std::move(step)]() mutable { PostAfter(app, frames - 1, std::move(step)); });
}

std::string ErrorRaw(const std::string& error) { return json::serialize(json::object{{"error", error}}); }

std::string CancelledRaw() { return json::serialize(json::object{{"cancelled", true}}); }

std::string_view WithoutSlash(std::string_view path) { return path.starts_with('/') ? path.substr(1) : path; }

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ",") + part;
  return out;
}

json::array ToArray(const std::vector<std::string>& list) {
  json::array out;
  for (const auto& item : list) out.emplace_back(item);
  return out;
}

}  // namespace

// The user is checked before a token is issued, so a bad option throws without touching the world.
// As with an accepted log-in, the user is then marked as using the app, which counts for the
// request filters.
SimFacebookSdk::SimFacebookSdk(engine::App& app, std::shared_ptr<SimFacebookWorld> world, SimSdkOptions options)
    : app_(app), world_(std::move(world)), deliveryFrames_(options.deliveryFrames) {
  if (!options.loggedInAs) return;
  if (!world_->FindUser(*options.loggedInAs))
    throw std::invalid_argument("no Facebook user " + *options.loggedInAs + " to start logged in as");
  token_ = world_->IssueToken(*options.loggedInAs, std::move(options.permissions));
  world_->SetUsesApp(*options.loggedInAs, true);
}

// `alive_` belongs to this object alone, so the weak pointer expires with it. The steps passed in
// capture `this`, which is why the check must come before the call. The frame count is read now:
// after SetDeliveryFrames changes it from 5 to 1, a newer result can arrive before an older one.
void SimFacebookSdk::Deliver(std::function<void()> step) {
  std::weak_ptr<bool> alive = alive_;
  PostAfter(app_, deliveryFrames_, [alive, step = std::move(step)] {
    if (!alive.expired()) step();
  });
}

// The id comes from verifying the token string, not from the stored `userId`. An empty string
// means logged out or a token the world no longer accepts; in the second case `token_` stays set,
// so IsLoggedIn still returns true.
std::string SimFacebookSdk::Viewer() const {
  if (!token_) return {};
  return world_->VerifyToken(token_->tokenString).value_or(std::string());
}

// --- initialisation ------------------------------------------------------------------------

void SimFacebookSdk::Init(std::function<void()> onInitComplete, std::function<void(bool isGameShown)> onHideGame) {
  // The hide handler is in place at once, while `initialized_` turns true only on delivery, just
  // ahead of the callback, so that the callback already sees IsInitialized as true.
  onHideGame_ = std::move(onHideGame);
  Deliver([this, onInitComplete = std::move(onInitComplete)] {
    initialized_ = true;
    if (onInitComplete) onInitComplete();
  });
}

void SimFacebookSdk::ActivateApp() {
  ++activations_;
  world_->RecordActivation(app_.name());
}

void SimFacebookSdk::HideGame(bool isGameShown) {
  // The handler is looked up on delivery, so one given to Init after this call but before the step
  // runs is the one invoked.
  Deliver([this, isGameShown] {
    if (onHideGame_) onHideGame_(isGameShown);
  });
}

// --- log-in --------------------------------------------------------------------------------

void SimFacebookSdk::LogInWithReadPermissions(std::vector<std::string> permissions, LoginCallback callback) {
  LogIn(std::move(permissions), false, std::move(callback));
}

void SimFacebookSdk::LogInWithPublishPermissions(std::vector<std::string> permissions, LoginCallback callback) {
  LogIn(std::move(permissions), true, std::move(callback));
}

// The dialog is logged before it is known whether an outcome waits, so loginDialogs also lists
// those still open. Together with ScriptLogin this keeps at most one of `openLogins_` and
// `loginOutcomes_` filled; breaking that would let a new dialog overtake an older one.
void SimFacebookSdk::LogIn(std::vector<std::string> permissions, bool publish, LoginCallback callback) {
  OpenLogin open{{std::move(permissions), publish}, std::move(callback)};
  loginDialogs_.push_back(open.dialog);
  if (loginOutcomes_.empty()) {
    openLogins_.push_back(std::move(open));
    return;
  }
  LoginOutcome outcome = std::move(loginOutcomes_.front());
  loginOutcomes_.pop_front();
  Answer(std::move(open), std::move(outcome));
}

// Oldest first on both sides: with dialogs A and B open, one outcome answers A and B keeps
// waiting. An outcome is queued only when no dialog is open.
void SimFacebookSdk::ScriptLogin(LoginOutcome outcome) {
  if (openLogins_.empty()) {
    loginOutcomes_.push_back(std::move(outcome));
    return;
  }
  OpenLogin open = std::move(openLogins_.front());
  openLogins_.pop_front();
  Answer(std::move(open), std::move(outcome));
}

// Unlike the request and share answers, the outcome itself is evaluated inside the delivered step.
// With a delay of 3 frames, calls made in between still run under the previous token, and an
// accept without a user id looks at the token held on arrival.
void SimFacebookSdk::Answer(OpenLogin open, LoginOutcome outcome) {
  // The token changes when the result arrives, right before the callback sees it.
  Deliver([this, open = std::move(open), outcome = std::move(outcome)] {
    std::shared_ptr<LoginResult> result;
    switch (outcome.kind) {
      case LoginOutcome::Kind::Accept:
        result = Accept(open.dialog, outcome.userId);
        break;
      case LoginOutcome::Kind::Cancel:
        result = std::make_shared<LoginResult>();
        result->cancelled = true;
        result->rawResult = CancelledRaw();
        break;
      case LoginOutcome::Kind::Fail:
        result = std::make_shared<LoginResult>();
        result->error = outcome.error;
        result->rawResult = ErrorRaw(outcome.error);
        break;
      // Empty gives the callback a result object with nothing filled in, whereas NoResult leaves
      // the pointer null, so callbacks can be tried against both.
      case LoginOutcome::Kind::Empty:
        result = std::make_shared<LoginResult>();
        break;
      case LoginOutcome::Kind::NoResult:
        break;
    }
    if (open.callback) open.callback(result);
  });
}

std::shared_ptr<LoginResult> SimFacebookSdk::Accept(const LoginDialog& dialog, const std::string& userId) {
  auto result = std::make_shared<LoginResult>();
  // An empty `userId` falls back to the stored token's user, without verifying that token. With no
  // token either, `who` stays empty. A failed lookup returns before `token_` or the world changes,
  // so an earlier log-in survives it.
  const std::string who = userId.empty() && token_ ? token_->userId : userId;
  if (!world_->FindUser(who)) {
    result->error = who.empty() ? std::string("No user to log in") : "Unknown Facebook user: " + who;
    result->rawResult = ErrorRaw(*result->error);
    return result;
  }
  // Asking for more permissions keeps those the same user granted before.
  std::vector<std::string> granted;
  // Only a publish dialog builds on the old list: holding email and asking for email and
  // publish_actions gives email, publish_actions. A read log-in, or another user, starts from
  // nothing and ends with just what was asked, duplicates dropped.
  if (dialog.publish && token_ && token_->userId == who) granted = token_->permissions;
  for (const auto& permission : dialog.permissions)
    if (!Contains(granted, permission)) granted.push_back(permission);
  token_ = world_->IssueToken(who, std::move(granted));
  world_->SetUsesApp(who, true);

  json::object raw;
  raw["access_token"] = token_->tokenString;
  raw["user_id"] = who;
  raw["granted_permissions"] = ToArray(token_->permissions);
  // Accepting grants everything the dialog asked for, so nothing is ever declined.
  raw["declined_permissions"] = json::array();
  raw["expiration_timestamp"] = token_->expirationTime;
  result->rawResult = json::serialize(raw);
  result->accessToken = token_;
  return result;
}

// --- Graph ---------------------------------------------------------------------------------

void SimFacebookSdk::ScriptGraph(GraphScript script) { graphScripts_.push_back(std::move(script)); }

// The answer is worked out during the call, with the viewer and world of that moment; only the
// callback waits. The earliest script with the same method and path wins and is used up. The whole
// path is compared, query included: "/me?fields=id" matches "me?fields=id" but not "me".
void SimFacebookSdk::API(std::string path, HttpMethod method, GraphCallback callback, FormFields formData) {
  graphCalls_.push_back({path, method, formData});
  auto result = std::make_shared<GraphResult>();
  auto script = std::find_if(graphScripts_.begin(), graphScripts_.end(), [&](const GraphScript& s) {
    return s.method == method && WithoutSlash(s.path) == WithoutSlash(path);
  });
  if (script != graphScripts_.end()) {
    // Moved out before the erase, which invalidates `script`. A scripted call never reaches
    // AnswerGraph, so a scripted POST or DELETE leaves the world unchanged.
    GraphScript taken = std::move(*script);
    graphScripts_.erase(script);
    if (taken.kind == GraphScript::Kind::NoResult) {
      // A null result also skips the JSON parsing below and reaches the callback as null.
      result.reset();
    } else if (taken.kind == GraphScript::Kind::Error) {
      result->error = taken.text;
      result->rawResult = json::serialize(
          json::object{{"error", json::object{{"message", taken.text}, {"type", "OAuthException"}, {"code", 1}}}});
    } else {
      result->rawResult = std::move(taken.text);
    }
  } else {
    GraphAnswer answer = AnswerGraph(*world_, Viewer(), path, method, formData);
    result->error = std::move(answer.error);
    result->rawResult = std::move(answer.body);
    // A picture that cannot be decoded just leaves `texture` unset; the call does not become an
    // error.
    if (!answer.picture.empty())
      if (auto texture = engine::Texture2D::Decode(answer.picture))
        result->texture = std::make_shared<const engine::Texture2D>(std::move(*texture));
  }
  if (result && !result->rawResult.empty()) {
    boost::system::error_code ec;
    // The error_code overload does not throw, so a scripted text that is not JSON is allowed:
    // `json` becomes null and `rawResult` keeps the text as scripted.
    result->json = json::parse(result->rawResult, ec);
    if (ec) result->json = nullptr;
  }
  Deliver([callback = std::move(callback), result = std::shared_ptr<const GraphResult>(result)] {
    if (callback) callback(result);
  });
}

// --- app requests --------------------------------------------------------------------------

void SimFacebookSdk::AppRequest(std::string message, std::optional<std::vector<std::string>> to,
                                std::vector<std::string> filters, std::vector<std::string> excludeIds,
                                std::optional<int> maxRecipients, std::string data, std::string title,
                                AppRequestCallback callback) {
  OpenRequest open{{std::move(message), std::move(to), std::move(filters), std::move(excludeIds), maxRecipients,
                    std::move(data), std::move(title)},
                   std::move(callback)};
  // Copied before `open` is moved away, so the log keeps the dialog whichever branch follows.
  appRequestDialogs_.push_back(open.dialog);
  if (requestOutcomes_.empty()) {
    openRequests_.push_back(std::move(open));
    return;
  }
  AppRequestOutcome outcome = std::move(requestOutcomes_.front());
  requestOutcomes_.pop_front();
  Answer(std::move(open), std::move(outcome));
}

// Same pairing as ScriptLogin, but here the outcome takes effect in the world during this call
// when a dialog is open.
void SimFacebookSdk::ScriptAppRequest(AppRequestOutcome outcome) {
  if (openRequests_.empty()) {
    requestOutcomes_.push_back(std::move(outcome));
    return;
  }
  OpenRequest open = std::move(openRequests_.front());
  openRequests_.pop_front();
  Answer(std::move(open), std::move(outcome));
}

// Returns the first reason to refuse, or nullopt when the whole selection is acceptable. Rules
// about the dialog come first, then each recipient in order, so the reported reason is predictable
// when several apply.
std::optional<std::string> SimFacebookSdk::RefusedRecipient(const AppRequestDialog& dialog,
                                                            const std::vector<std::string>& recipients) const {
  const std::string sender = Viewer();
  if (recipients.empty()) return "No recipients were chosen";
  bool appUsers = false, appNonUsers = false;
  // Both filters may be given together; no recipient can then pass, since a user either uses the
  // app or does not.
  for (const auto& filter : dialog.filters) {
    if (filter == "app_users")
      appUsers = true;
    else if (filter == "app_non_users")
      appNonUsers = true;
    else
      return "Unsupported filter: " + filter;
  }
  // A negative maximum is raised to 0 before the cast, which would otherwise turn it into a huge
  // unsigned limit. With a maximum of 2, three recipients are refused and two pass.
  if (dialog.maxRecipients && recipients.size() > static_cast<std::size_t>(std::max(0, *dialog.maxRecipients)))
    return "Too many recipients: at most " + std::to_string(*dialog.maxRecipients);
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    const std::string& id = recipients[i];
    const std::string refused = "The dialog does not offer " + id + ": ";
    const SimUser* user = world_->FindUser(id);
    // Has to precede the filter checks, which dereference `user`. An unknown id is reported as not
    // being a friend.
    if (!user || !world_->AreFriends(sender, id)) return refused + "not a friend of " + sender;
    if (appUsers && !user->usesApp) return refused + "refused by the filter app_users";
    if (appNonUsers && user->usesApp) return refused + "refused by the filter app_non_users";
    if (Contains(dialog.excludeIds, id)) return refused + "excluded";
    // Without `to` any friend may be picked; a list that is present but empty refuses everybody.
    if (dialog.to && !Contains(*dialog.to, id)) return refused + "not among the fixed recipients";
    // Searches only the part before index i. For 4, 5, 4 the first 4 passes and the one at index 2
    // is refused.
    if (std::find(recipients.begin(), recipients.begin() + static_cast<std::ptrdiff_t>(i), id) !=
        recipients.begin() + static_cast<std::ptrdiff_t>(i))
      return refused + "chosen twice";
  }
  return std::nullopt;
}

// The request is sent while answering and only the callback is delayed, so it exists in the world
// even if this SDK is destroyed before delivery. `result` stays null for NoResult, and no branch
// may touch it in that case.
void SimFacebookSdk::Answer(OpenRequest open, AppRequestOutcome outcome) {
  std::shared_ptr<AppRequestResult> result;
  if (outcome.kind != AppRequestOutcome::Kind::NoResult) result = std::make_shared<AppRequestResult>();
  const std::string sender = Viewer();
  std::optional<std::string> error;
  switch (outcome.kind) {
    case AppRequestOutcome::Kind::Send:
      // The sender is checked first because the friend test needs one. One refused recipient fails
      // the whole dialog: nobody receives the request.
      error = sender.empty() ? std::optional<std::string>("An active access token must be used to send app requests.")
                             : RefusedRecipient(open.dialog, outcome.recipients);
      if (!error) {
        std::string requestId = world_->SendAppRequest(sender, outcome.recipients, open.dialog.message,
                                                       open.dialog.data, open.dialog.title);
        // The raw text carries the recipients as one comma-separated string, "4,5", while `to`
        // keeps them as a list.
        result->rawResult = json::serialize(json::object{{"request", requestId}, {"to", Join(outcome.recipients)}});
        result->requestId = std::move(requestId);
        result->to = outcome.recipients;
      }
      break;
    case AppRequestOutcome::Kind::Cancel:
      result->cancelled = true;
      result->rawResult = CancelledRaw();
      break;
    case AppRequestOutcome::Kind::Fail:
      error = outcome.error;
      break;
    case AppRequestOutcome::Kind::NoResult:
      break;
  }
  // Shared by a refused Send and a scripted Fail, so both look alike to the callback.
  if (error) {
    result->error = *error;
    result->rawResult = ErrorRaw(*error);
  }
  Deliver([callback = std::move(open.callback), result = std::shared_ptr<const AppRequestResult>(result)] {
    if (callback) callback(result);
  });
}

// --- app links -----------------------------------------------------------------------------

namespace {

// Uses up one scripted error, if any, per call. An error does not suppress the link: both can be
// set in the same result. Without either, the raw text is an empty JSON object.
std::shared_ptr<const AppLinkResult> LinkResult(std::string url, std::deque<std::string>& errors) {
  auto result = std::make_shared<AppLinkResult>();
  json::object raw;
  // Copies `url`, which is moved into the result only further down.
  if (!url.empty()) raw["url"] = url;
  if (!errors.empty()) {
    result->error = std::move(errors.front());
    errors.pop_front();
    raw["error"] = *result->error;
  }
  result->Url = std::move(url);
  result->rawResult = json::serialize(raw);
  return result;
}

}  // namespace

void SimFacebookSdk::GetAppLink(AppLinkCallback callback) {
  const std::string viewer = Viewer();
  auto result = LinkResult(viewer.empty() ? std::string() : world_->AppLinkFor(viewer), appLinkErrors_);
  Deliver([callback = std::move(callback), result] {
    if (callback) callback(result);
  });
}

void SimFacebookSdk::FetchDeferredAppLinkData(AppLinkCallback callback) {
  const std::string viewer = Viewer();
  // The link is taken from the world at the time of the call, so a second fetch finds none, even
  // when the first one also carried a scripted error.
  auto result = LinkResult(viewer.empty() ? std::string() : world_->TakeDeferredAppLink(viewer), deferredLinkErrors_);
  Deliver([callback = std::move(callback), result] {
    if (callback) callback(result);
  });
}

// --- sharing -------------------------------------------------------------------------------

void SimFacebookSdk::ShareLink(std::string contentURL, std::string title, std::string description, std::string photoURL,
                               ShareCallback callback) {
  OpenShare open{{std::move(contentURL), std::move(title), std::move(description), std::move(photoURL)},
                 std::move(callback)};
  shareDialogs_.push_back(open.dialog);
  // Follows the pairing rule of LogIn: an outcome already waiting answers at once, otherwise the
  // dialog stays open.
  if (shareOutcomes_.empty()) {
    openShares_.push_back(std::move(open));
    return;
  }
  ShareOutcome outcome = std::move(shareOutcomes_.front());
  shareOutcomes_.pop_front();
  Answer(std::move(open), std::move(outcome));
}

void SimFacebookSdk::ScriptShare(ShareOutcome outcome) {
  if (openShares_.empty()) {
    shareOutcomes_.push_back(std::move(outcome));
    return;
  }
  OpenShare open = std::move(openShares_.front());
  openShares_.pop_front();
  Answer(std::move(open), std::move(outcome));
}

// The share is recorded now and reported later, as with app requests. Without a valid viewer a
// Post outcome turns into an error and nothing is recorded.
void SimFacebookSdk::Answer(OpenShare open, ShareOutcome outcome) {
  std::shared_ptr<ShareResult> result;
  if (outcome.kind != ShareOutcome::Kind::NoResult) result = std::make_shared<ShareResult>();
  const std::string viewer = Viewer();
  switch (outcome.kind) {
    case ShareOutcome::Kind::Post:
      if (viewer.empty()) {
        result->error = "An active access token must be used to share links.";
        result->rawResult = ErrorRaw(*result->error);
      } else {
        const auto& d = open.dialog;
        result->postId = world_->RecordShare({viewer, d.contentURL, d.title, d.description, d.photoURL, {}});
        result->rawResult = json::serialize(json::object{{"postId", *result->postId}});
      }
      break;
    case ShareOutcome::Kind::Cancel:
      result->cancelled = true;
      result->rawResult = CancelledRaw();
      break;
    case ShareOutcome::Kind::Fail:
      result->error = outcome.error;
      result->rawResult = ErrorRaw(outcome.error);
      break;
    case ShareOutcome::Kind::NoResult:
      break;
  }
  Deliver([callback = std::move(open.callback), result = std::shared_ptr<const ShareResult>(result)] {
    if (callback) callback(result);
  });
}

}  // namespace nectar::fb
