#pragma once
// The simulated Facebook shared by every device of a run: users and their friendships, the app
// requests between them, their pictures, the app links waiting for them, and a record of what
// the devices did (shares, app activations). Its Graph answers are in SimGraph.h; each device
// reaches it through a SimFacebookSdk.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/facebook/FacebookSdk.h"
#include "platform/facebook/TokenSigner.h"

namespace nectar::fb {

struct SimUser {
  std::string id;
  std::string firstName;
  std::string email;     // empty: the user shares none
  bool usesApp = false;  // has logged in to the game's Facebook app
};

// One app request as one recipient sees it.
struct SimAppRequest {
  std::string id;         // requestId + "_" + to
  std::string requestId;  // shared by every recipient of one dialog
  std::string from;
  std::string to;
  std::string message;
  std::string data;
  std::string title;
};

struct SimShare {
  std::string userId;
  std::string contentURL;
  std::string title;
  std::string description;
  std::string photoURL;
  std::string postId;
};

struct SimWorldOptions {
  std::string tokenSecret;                // signs the access tokens; required
  std::uint64_t firstId = 1000000000001;  // request and post ids count up from here
  std::int64_t tokenLifetimeSeconds = 60LL * 24 * 3600;
  std::function<std::int64_t()> clock;                     // seconds since the epoch; default: system clock
  std::string pictureHost = "https://graph.facebook.com";  // where picture addresses point
  std::string appNamespace = "nectarpop";                  // in app-request links
};

class SimFacebookWorld {
 public:
  explicit SimFacebookWorld(SimWorldOptions options);

  // --- users and friendships ----------------------------------------------------------------
  // Adds a user, or replaces the fields of the user with that id.
  void AddUser(SimUser user);
  const SimUser* FindUser(std::string_view id) const;
  bool SetUsesApp(std::string_view id, bool usesApp);
  // Symmetric; false when either user is unknown or both are the same.
  bool MakeFriends(std::string_view a, std::string_view b);
  void Unfriend(std::string_view a, std::string_view b);
  bool AreFriends(std::string_view a, std::string_view b) const;
  // Every friend, in the order the friendships were made.
  std::vector<std::string> FriendsOf(std::string_view id) const;
  // Only the friends who use the app, as Graph lists them.
  std::vector<std::string> AppFriendsOf(std::string_view id) const;

  // --- app requests -------------------------------------------------------------------------
  // One request id for the dialog; one request per recipient. Returns the request id.
  std::string SendAppRequest(std::string_view from, const std::vector<std::string>& recipients, std::string message,
                             std::string data, std::string title);
  // The requests waiting for `recipient`, oldest first.
  std::vector<SimAppRequest> RequestsTo(std::string_view recipient) const;
  const std::vector<SimAppRequest>& appRequests() const { return requests_; }
  bool DeleteAppRequest(std::string_view fullId);

  // --- pictures -----------------------------------------------------------------------------
  // The address a picture answer points at: pictureHost "/<id>/picture?type=square&...".
  std::string PictureUrl(std::string_view userId, int width, int height) const;
  std::string PicturePng(std::string_view userId, int width, int height) const;

  // --- app links ----------------------------------------------------------------------------
  // The link that opened the game for this user; stays until cleared (every look-up sees it).
  void SetAppLink(std::string_view userId, std::string url);
  void ClearAppLink(std::string_view userId);
  std::string AppLinkFor(std::string_view userId) const;  // empty: none
  // A link that led to the installation; handed out once.
  void SetDeferredAppLink(std::string_view userId, std::string url);
  std::string TakeDeferredAppLink(std::string_view userId);  // empty: none
  // The address a notification of these app requests opens ("111,222" URL-encoded).
  std::string AppRequestLink(std::string_view requestIds) const;

  // --- what the devices did -----------------------------------------------------------------
  std::string RecordShare(SimShare share);  // returns the new post id
  const std::vector<SimShare>& shares() const { return shares_; }
  void RecordActivation(std::string device) { activations_.push_back(std::move(device)); }
  const std::vector<std::string>& activations() const { return activations_; }

  // --- access tokens ------------------------------------------------------------------------
  AccessToken IssueToken(std::string_view userId, std::vector<std::string> permissions) const;
  std::optional<std::string> VerifyToken(std::string_view token) const;
  std::int64_t Now() const;
  const TokenSigner& signer() const { return signer_; }

 private:
  std::string NextId() { return std::to_string(nextId_++); }

  SimWorldOptions options_;
  TokenSigner signer_;
  std::uint64_t nextId_;
  std::map<std::string, SimUser, std::less<>> users_;
  std::map<std::string, std::vector<std::string>, std::less<>> friends_;
  std::vector<SimAppRequest> requests_;
  std::map<std::string, std::string, std::less<>> appLinks_;
  std::map<std::string, std::string, std::less<>> deferredLinks_;
  std::vector<SimShare> shares_;
  std::vector<std::string> activations_;
};

}  // namespace nectar::fb
