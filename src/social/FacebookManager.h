#pragma once
// FacebookManager: the player's Facebook log-in, the Graph lookups of the player, and the sign-in
// sequence that fetches, registers or merges the player's record on the game server.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/App.h"
#include "platform/facebook/FacebookSdk.h"
#include "platform/kit/FriendData.h"
#include "server/ReadReceivers.h"

namespace nectar {

// Settings of the Facebook layer, per App.
struct FacebookSettings {
  std::string requestObjectID;  // the app's request object id
  // Where friends' pictures are downloaded from: "<host>/<id>/picture?...". The player's own
  // picture comes from the address the Graph API names, which must be https or on this host.
  std::string pictureHost = "https://graph.facebook.com";
  // The link-share dialog's content (the game's page) and picture addresses.
  std::string shareContentURL = "https://apps.facebook.com/nectarpop/";
  std::string sharePictureURL = "https://nectarpop.example.com/share.png";
};

class FacebookManager final : public engine::ComponentOf<FacebookManager>, public PlayerReadReceiver {
 public:
  static FacebookManager* instance(engine::App& app);
  // Class-wide: the friends known to the game (filled from the server records), kept across scenes.
  static std::vector<FriendRef>& Friends(engine::App& app);
  static std::optional<std::string>& userID(engine::App& app);

  engine::ObjectRef facebookButton;
  bool IsRewardFound = false;
  engine::ObjectRef content;
  engine::ObjectRef friendsTemplate;
  engine::ObjectRef apprequestPopup;
  engine::ObjectRef giftsPopup;
  bool userFriends_id = false;
  bool isUserRegistered = false;
  bool userFriends = false;
  bool leaderboardData = false;
  bool onComplete = false;
  // Set when the record fetch failed (network, HTTP status, "Error", a record set that cannot be
  // merged): the sign-in sequence then ends instead of waiting for onComplete forever.
  bool fetchFailed = false;

  void CallFBInit();
  void OnInitComplete();
  void OnHideGame(bool isGameShown);
  void CallFBLogin();
  void CallFBLoginForPublish();
  void HandleResult(std::shared_ptr<const fb::LoginResult> result);
  void HandleResult(std::shared_ptr<const fb::ShareResult> result);
  void LoggedSuccefull();
  engine::Routine DataHandler();
  void GetUserName();
  void GetUserEmail();
  void GetUserFriends();
  void CallFBLogout();
  void GetRequests();
  void OnTestButtonClick();
  engine::Routine LateCall();
  // Friends list upkeep: adds the record (shared, not copied) unless one with the same name is
  // there.
  void AddFriend(FriendRef friendData);

  // Deep links (FacebookLinks.cpp). The app link that opened the game: the request ids of its
  // "request_ids" parameter go to the deep-link read. A link without them sends nothing; an
  // address that is no web address is logged and sends nothing.
  void DeepLinkCallback(std::shared_ptr<const fb::AppLinkResult> result);
  // The deferred app link (the one that led to the installation) is reported to the game
  // server's log.
  void DeferredDeepLinkCallback(std::shared_ptr<const fb::AppLinkResult> result);

  // Sharing: the link-share dialog with the player's score, whose result goes to HandleResult;
  // nobody signed in, a log-in at the next GUI pass instead (the share is not repeated after it).
  void Share();

  // The player's own picture: the Graph look-up of its address, the download, the game state
  // object's profile picture (the texture's own size, at most 128 x 128) and the player's friend
  // record. A failed download keeps the picture there was and is logged; the network facade is
  // told the picture is loaded either way.
  void GetPicture(const std::string& userId);
  void ProfilePhotoCallback(std::shared_ptr<const fb::GraphResult> result);
  engine::Routine loadPicture(std::string url);
  // A friend's picture, downloaded into the friend's shared record. A failed download keeps the
  // picture the record had and is logged.
  void GetPictureByURL(const std::string& facebookId, FriendRef friendData);
  engine::Routine GetPictureCor(std::string url, FriendRef friendData);
  // Puts `picture` into the first record of Friends whose id is `userId`; no record, or no
  // picture, changes nothing.
  void SetPicture(const std::string& userId, engine::SpriteRef picture);
  // The settings' picture host, "/", the id as one path segment, "/picture?type=square&...".
  static std::string FriendPictureAddress(engine::App& app, std::string_view facebookId);

  // Asking friends (FacebookRequests.cpp). A life request goes to friends who play and is
  // recorded on the game server; a gem request invites friends who do not play yet and marks
  // each of them for a reward. Asking while nobody is logged in starts the log-in and opens the
  // same dialog once that log-in has signed the player in.
  void CreateLifeObject();
  void CreateGemObject();
  void CreateFBLifeCallback(std::shared_ptr<const fb::AppRequestResult> result);
  void CreateFBGemCallback(std::shared_ptr<const fb::AppRequestResult> result);

  // Incoming app requests: the player's own and the friends' received requests, looked up on
  // the Graph API and handed to the game server's reads; removing answered requests.
  void GetAppRequests();
  void AppRequestssCallback(std::shared_ptr<const fb::GraphResult> result);
  void GetFriendsAppRequests();
  void FriendsAppRequestssCallback(std::shared_ptr<const fb::GraphResult> result);
  void DeleteAppRequest(std::string requestId);
  void BatchDeleteAppRequest(const std::vector<std::string>& requestIds);
  // Invite rewards: friends with a pending invite mark get a reward row in the gifts pop-up.
  // A "friends" preference that cannot be read is logged ("Exception:" + the reason).
  void CheckForReward();
  void ShowReward(const std::vector<std::string>& rewardIds);
  void CollectAll();

  // What the game server's reads report (PlayerReadReceiver): the flags the sign-in sequence
  // waits on, and the friends list.
  void OnFetchStarted() override { fetchFailed = false; }
  void OnFetchFailed() override { fetchFailed = true; }
  void OnPlayerRegistered(bool registered) override { isUserRegistered = registered; }
  bool PlayerRegistered() const override { return isUserRegistered; }
  void OnFetchComplete() override { onComplete = true; }
  void OnFriendsCleared() override;
  void OnFriendLoaded(const FriendRef& friendData) override;
  void OnFriendsLoaded(bool loaded) override;
  const std::vector<FriendRef>& KnownFriends() override { return Friends(app()); }
  void OnAnsweredRequests(const std::vector<std::string>& requestIds) override;

  const std::string& LastResponse() const { return lastResponse; }
  void SetLastResponse(std::string value) { lastResponse = std::move(value); }
  const std::string& Status() const { return status; }
  void SetStatus(std::string value) { status = std::move(value); }
  bool loginOnceForTest() const { return loginOnce; }
  bool loginEnableForTest() const { return LoginEnable; }
  bool userNameArrived() const { return userName; }

 protected:
  void Awake() override;
  void OnGUI() override;

 private:
  struct ResultView;
  // The request dialog to open once a log-in started by asking has signed the player in.
  enum class PendingAsk { None, Life, Gem };
  // Both return whether the signed-in steps ran (LoggedSuccefull).
  bool Handle(const ResultView& result);
  bool ChooseSignedInPath();
  void ShowLoginButtons(bool shown);
  using GraphHandler = void (FacebookManager::*)(std::shared_ptr<const fb::GraphResult>);
  void AskGraph(const char* path, GraphHandler handler);
  // A Graph call whose answer reaches `handler` unless this component is gone by then.
  void CallGraph(std::string path, fb::HttpMethod method, GraphHandler handler, fb::FormFields form = {});
  void OnDeleteAppRequest(std::shared_ptr<const fb::GraphResult> result);
  void OnBatchDeleteAppRequest(std::shared_ptr<const fb::GraphResult> result);
  void OnUserName(std::shared_ptr<const fb::GraphResult> result);
  void OnUserEmail(std::shared_ptr<const fb::GraphResult> result);
  void OnUserFriends(std::shared_ptr<const fb::GraphResult> result);
  void OpenRequestDialog(PendingAsk ask);
  void OpenPendingAsk(bool signedIn);
  void CheckRewards();
  void SetRequestsMarkerShown(bool shown);
  bool AppLaunchRaised() const;
  fb::FacebookSdk* Sdk() const;
  bool Online() const;
  std::string CurrentUserId() const;

  bool LoginEnable = false;
  std::string lastResponse;
  std::string status = "Ready";
  bool loginForSharing = false;
  bool loginOnce = false;
  bool userName = false;
  std::string requestMessage = "Ask for A Life";
  std::string requestTo;
  std::string requestFilter;
  std::string requestExcludes;
  std::string requestMax;
  std::string requestData;
  std::string requestTitle = "Life";
  std::string requestObjectID;
  std::string actionString = "ASKFOR";
  std::string data;
  std::vector<std::string> filter{"app_users"};
  std::string requestGemMessage = "Ask for A Gem";
  std::string requestGemTo;
  std::string requestGemFilter;
  std::string requestGemExcludes;
  std::string requestGemMax;
  std::string requestGemData;
  std::string requestGemTitle = "Gems";
  std::string requestGemObjectID;
  std::string actionGemString = "ASKFOR";
  std::string dataGem;
  std::vector<std::string> filterGem{"app_non_users"};
  PendingAsk pendingAsk = PendingAsk::None;
};

}  // namespace nectar
