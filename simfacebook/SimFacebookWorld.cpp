/*
 * Holds the state that the simulated devices share: users, friendships, app requests, links and
 * shares, all keyed by or tagged with user ids in memory. Friendship is stored once on each side,
 * and the methods that change it keep both sides in step. Requests and shares draw their ids from
 * the same NextId. Tokens are signed rather than stored, so checking one needs only the signer and
 * the clock.
 */
#include "simfacebook/SimFacebookWorld.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "simfacebook/ProfilePicture.h"

namespace nectar::fb {
namespace {

// Keeps letters, digits and - _ . ~ and writes other bytes as % and two hex digits: "4,5" becomes
// "4%2C5". The unsigned cast keeps bytes above 127 from giving a negative index into `kHex`.
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_' ||
        u == '.' || u == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0xF]);
    }
  }
  return out;
}

void Erase(std::vector<std::string>& ids, std::string_view id) {
  ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

}  // namespace

// The signer and `nextId_` read `options_`, not the moved-from parameter, so `options_` has to be
// declared ahead of them in the class.
SimFacebookWorld::SimFacebookWorld(SimWorldOptions options)
    : options_(std::move(options)), signer_(options_.tokenSecret), nextId_(options_.firstId) {}

void SimFacebookWorld::AddUser(SimUser user) {
  // Copied first, since the id would otherwise be moved away with the user. Adding an existing id
  // replaces that user but leaves friendships, requests and links as they were.
  std::string id = user.id;
  users_.insert_or_assign(std::move(id), std::move(user));
}

const SimUser* SimFacebookWorld::FindUser(std::string_view id) const {
  auto it = users_.find(id);
  return it == users_.end() ? nullptr : &it->second;
}

bool SimFacebookWorld::SetUsesApp(std::string_view id, bool usesApp) {
  auto it = users_.find(id);
  if (it == users_.end()) return false;
  it->second.usesApp = usesApp;
  return true;
}

bool SimFacebookWorld::MakeFriends(std::string_view a, std::string_view b) {
  if (a == b || !FindUser(a) || !FindUser(b)) return false;
  // Existing friends count as success, and returning here keeps an id from appearing twice in a
  // list. Befriending oneself or an unknown user fails.
  if (AreFriends(a, b)) return true;
  friends_[std::string(a)].emplace_back(b);
  friends_[std::string(b)].emplace_back(a);
  return true;
}

void SimFacebookWorld::Unfriend(std::string_view a, std::string_view b) {
  if (auto it = friends_.find(a); it != friends_.end()) Erase(it->second, b);
  if (auto it = friends_.find(b); it != friends_.end()) Erase(it->second, a);
}

// Looking in one list is enough because MakeFriends and Unfriend update both.
bool SimFacebookWorld::AreFriends(std::string_view a, std::string_view b) const {
  auto it = friends_.find(a);
  return it != friends_.end() && std::find(it->second.begin(), it->second.end(), b) != it->second.end();
}

std::vector<std::string> SimFacebookWorld::FriendsOf(std::string_view id) const {
  auto it = friends_.find(id);
  return it == friends_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> SimFacebookWorld::AppFriendsOf(std::string_view id) const {
  std::vector<std::string> out;
  for (const auto& friendId : FriendsOf(id))
    if (const auto* user = FindUser(friendId); user && user->usesApp) out.push_back(friendId);
  return out;
}

// Stores one entry per recipient under a shared request id. If NextId gives 900, recipients 4 and
// 5 get "900_4" and "900_5", so each can delete their own entry; the bare 900 is returned.
std::string SimFacebookWorld::SendAppRequest(std::string_view from, const std::vector<std::string>& recipients,
                                             std::string message, std::string data, std::string title) {
  std::string requestId = NextId();
  for (const auto& to : recipients)
    requests_.push_back({requestId + "_" + to, requestId, std::string(from), to, message, data, title});
  return requestId;
}

std::vector<SimAppRequest> SimFacebookWorld::RequestsTo(std::string_view recipient) const {
  std::vector<SimAppRequest> out;
  for (const auto& request : requests_)
    if (request.to == recipient) out.push_back(request);
  return out;
}

// Expects the combined id such as "900_4"; the bare request id matches no entry.
bool SimFacebookWorld::DeleteAppRequest(std::string_view fullId) {
  auto it = std::find_if(requests_.begin(), requests_.end(), [&](const auto& r) { return r.id == fullId; });
  if (it == requests_.end()) return false;
  requests_.erase(it);
  return true;
}

std::string SimFacebookWorld::PictureUrl(std::string_view userId, int width, int height) const {
  return options_.pictureHost + "/" + PercentEncode(userId) + "/picture?type=square&height=" + std::to_string(height) +
         "&width=" + std::to_string(width);
}

std::string SimFacebookWorld::PicturePng(std::string_view userId, int width, int height) const {
  return MakeProfilePng(userId, width, height);
}

void SimFacebookWorld::SetAppLink(std::string_view userId, std::string url) {
  appLinks_.insert_or_assign(std::string(userId), std::move(url));
}

void SimFacebookWorld::ClearAppLink(std::string_view userId) {
  if (auto it = appLinks_.find(userId); it != appLinks_.end()) appLinks_.erase(it);
}

std::string SimFacebookWorld::AppLinkFor(std::string_view userId) const {
  auto it = appLinks_.find(userId);
  return it == appLinks_.end() ? std::string() : it->second;
}

void SimFacebookWorld::SetDeferredAppLink(std::string_view userId, std::string url) {
  deferredLinks_.insert_or_assign(std::string(userId), std::move(url));
}

// Reading also removes the link, so it is handed out once; later calls get an empty string until
// another is set.
std::string SimFacebookWorld::TakeDeferredAppLink(std::string_view userId) {
  auto it = deferredLinks_.find(userId);
  if (it == deferredLinks_.end()) return {};
  std::string url = std::move(it->second);
  deferredLinks_.erase(it);
  return url;
}

std::string SimFacebookWorld::AppRequestLink(std::string_view requestIds) const {
  return "https://apps.facebook.com/" + options_.appNamespace + "/?request_ids=" + PercentEncode(requestIds) +
         "&ref=notif&app_request_type=user_to_user";
}

std::string SimFacebookWorld::RecordShare(SimShare share) {
  // Overwrites whatever post id came in. User 4 with next id 77 gives "4_77". It is read back from
  // the stored entry, as `share` has been moved.
  share.postId = share.userId + "_" + NextId();
  shares_.push_back(std::move(share));
  return shares_.back().postId;
}

AccessToken SimFacebookWorld::IssueToken(std::string_view userId, std::vector<std::string> permissions) const {
  // The same expiry goes into the signature and the returned token. At time 1000 with a lifetime
  // of 3600 both say 4600.
  const std::int64_t expires = Now() + options_.tokenLifetimeSeconds;
  return {std::string(userId), signer_.Sign(userId, expires), std::move(permissions), expires};
}

std::optional<std::string> SimFacebookWorld::VerifyToken(std::string_view token) const {
  return signer_.Verify(token, Now());
}

// A supplied clock must count seconds like the fallback, because the token lifetime is added to it
// directly.
std::int64_t SimFacebookWorld::Now() const {
  if (options_.clock) return options_.clock();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace nectar::fb
