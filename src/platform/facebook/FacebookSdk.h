#pragma once
// The Facebook platform SDK as the game calls it, and the results it hands back.
//
// Every result reaches its callback in a later frame (through App::Post), never inside the call
// that asked for it. A callback may also receive no result at all: a null pointer.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "platform/engine/App.h"
#include "platform/engine/Texture.h"

namespace nectar::fb {

enum class HttpMethod { GET, POST, DELETE };

// The signed-in user's token as the SDK keeps it.
struct AccessToken {
  std::string userId;
  std::string tokenString;               // opaque; a game server verifies it
  std::vector<std::string> permissions;  // granted, in the order asked
  std::int64_t expirationTime = 0;       // seconds since the Unix epoch
};

// In every result, an absent error means none; a present one (even empty) says what failed.
struct LoginResult {
  std::optional<std::string> error;
  bool cancelled = false;
  std::string rawResult;
  std::optional<AccessToken> accessToken;  // set when the log-in succeeded
};

struct GraphResult {
  std::optional<std::string> error;
  std::string rawResult;                             // the answer's text (JSON); empty for a picture
  boost::json::value json;                           // rawResult parsed; null when it is not JSON
  std::shared_ptr<const engine::Texture2D> texture;  // set when the answer was a picture
};

struct AppRequestResult {
  std::optional<std::string> error;
  bool cancelled = false;
  std::string rawResult;  // a JSON object text
  std::optional<std::string> requestId;
  std::vector<std::string> to;  // the chosen recipients
};

struct AppLinkResult {
  std::string Url;  // empty when no link opened the game
  std::string rawResult;
  std::optional<std::string> error;
  // The SDK's own text form of the result.
  std::string ToString() const;
};

struct ShareResult {
  std::optional<std::string> error;
  bool cancelled = false;
  std::string rawResult;
  std::optional<std::string> postId;
};

template <typename Result>
using ResultCallback = std::function<void(std::shared_ptr<const Result>)>;
using LoginCallback = ResultCallback<LoginResult>;
using GraphCallback = ResultCallback<GraphResult>;
using AppRequestCallback = ResultCallback<AppRequestResult>;
using AppLinkCallback = ResultCallback<AppLinkResult>;
using ShareCallback = ResultCallback<ShareResult>;

using FormFields = std::map<std::string, std::string>;

class FacebookSdk {
 public:
  virtual ~FacebookSdk() = default;

  virtual void Init(std::function<void()> onInitComplete, std::function<void(bool isGameShown)> onHideGame) = 0;
  virtual bool IsInitialized() const = 0;
  // Records an app activation (an app-events "launch").
  virtual void ActivateApp() = 0;

  virtual bool IsLoggedIn() const = 0;
  virtual void LogInWithReadPermissions(std::vector<std::string> permissions, LoginCallback callback) = 0;
  virtual void LogInWithPublishPermissions(std::vector<std::string> permissions, LoginCallback callback) = 0;
  virtual void LogOut() = 0;
  virtual std::optional<AccessToken> CurrentAccessToken() const = 0;

  // A Graph API call; `path` with or without its leading "/".
  virtual void API(std::string path, HttpMethod method, GraphCallback callback, FormFields formData = {}) = 0;

  // The app-request dialog. `filters` holds "app_users" or "app_non_users".
  virtual void AppRequest(std::string message, std::optional<std::vector<std::string>> to,
                          std::vector<std::string> filters, std::vector<std::string> excludeIds,
                          std::optional<int> maxRecipients, std::string data, std::string title,
                          AppRequestCallback callback) = 0;

  virtual void GetAppLink(AppLinkCallback callback) = 0;
  virtual void FetchDeferredAppLinkData(AppLinkCallback callback) = 0;

  // The link-share dialog.
  virtual void ShareLink(std::string contentURL, std::string title, std::string description, std::string photoURL,
                         ShareCallback callback) = 0;
};

// The SDK of one App (one device); null until installed.
void InstallFacebook(engine::App& app, std::shared_ptr<FacebookSdk> sdk);
FacebookSdk* Facebook(engine::App& app);

}  // namespace nectar::fb
