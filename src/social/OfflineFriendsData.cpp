/*
 * Fills one reward row and pays it out. LoadData takes what the friend record already holds and
 * asks the Graph API for the rest through AskGraph. The answers come back to DisplayPhoto and
 * OnFirstName, which write different widgets and so can arrive in either order. OnCollect waits
 * for neither; like the requests it works from fbid, which has to be set before LoadData runs.
 */
#include "social/OfflineFriendsData.h"

#include <algorithm>

#include "platform/kit/GameStateObject.h"
#include "player/PreferenceKeys.h"
#include "social/FacebookIds.h"

namespace nectar {

namespace {
// The amount is written out here, so it has to change together with kRewardGems, which sets what
// is paid.
constexpr const char* kRewardText = "Sent You 10 Gems!";
}  // namespace

void OfflineFriendsData::LoadData() {
  if (fd) {
    if (fd->picture) {
      if (auto* image = dp.get()) image->sprite = fd->picture;
    } else {
      AskGraph(PathSegment(fbid) + "/picture?type=square&height=128&width=128", &OfflineFriendsData::DisplayPhoto);
    }
    SetCaption(fd->userName + "  " + kRewardText);
    return;
  }
  AskGraph(PathSegment(fbid) + "/picture?type=square&height=128&width=128", &OfflineFriendsData::DisplayPhoto);
  // The reward text goes in before the name is asked for: it stays if no name comes, and it cannot
  // overwrite one that does.
  SetCaption(kRewardText);
  GetUserName();
}

void OfflineFriendsData::GetUserName() {
  AskGraph(PathSegment(fbid) + "?fields=first_name", &OfflineFriendsData::OnFirstName);
}

// A Graph GET whose answer reaches `handler` unless this row is gone by then.
void OfflineFriendsData::AskGraph(std::string path,
                                  void (OfflineFriendsData::*handler)(std::shared_ptr<const fb::GraphResult>)) {
  // Without the Facebook layer no request goes out and no handler runs, so the widgets keep what
  // they show.
  auto* sdk = fb::Facebook(app());
  if (!sdk) return;
  engine::Ref<OfflineFriendsData> self(this);
  sdk->API(std::move(path), fb::HttpMethod::GET, [self, handler](std::shared_ptr<const fb::GraphResult> r) {
    if (auto* row = self.get()) (row->*handler)(std::move(r));
  });
}

// The picture fills the row's 128 x 128 area; a smaller texture gives its own size, so the
// sprite never reaches outside the texture.
void OfflineFriendsData::DisplayPhoto(std::shared_ptr<const fb::GraphResult> result) {
  if (!result || result->error || !result->texture) return;
  const auto& texture = result->texture;
  const engine::Rect area = engine::AreaWithin(*texture, kPictureSide);
  if (area.width <= 0 || area.height <= 0) {
    app().log().Warning("Empty picture for " + fbid);
    return;
  }
  auto* image = dp.get();
  if (!image) return;
  // The pivot at the centre; sprites take it in pixels from the rect's bottom-left corner.
  image->sprite = engine::Sprite::Create(texture, area, engine::Vector2{area.width / 2, area.height / 2}, 100);
}

void OfflineFriendsData::OnFirstName(std::shared_ptr<const fb::GraphResult> result) {
  auto& log = app().log();
  // if_object gives null for JSON of another kind, so a failed result, a non-object answer and a
  // missing name all end in the one branch below.
  const auto* answer = result && !result->error ? result->json.if_object() : nullptr;
  const auto* firstName = answer ? answer->if_contains("first_name") : nullptr;
  if (!firstName || !firstName->is_string()) {
    const std::string error = !result         ? "no result"
                              : result->error ? *result->error
                                              : "no \"first_name\" in the answer";
    log.Info("Error code: " + error);
    log.Info("Can not find name: " + (result ? result->rawResult : std::string()));
    return;
  }
  SetCaption(std::string(firstName->get_string()) + "  " + kRewardText);
}

void OfflineFriendsData::SetCaption(const std::string& text) {
  if (auto* caption = userName.get()) caption->text = text;
}

void OfflineFriendsData::OnCollect() {
  auto& app = this->app();
  // The id becomes part of a settings key, so it is checked before the key is built. A rejected id
  // leaves without a mark or gems, and the row stays visible.
  if (IsInviteMarkId(fbid)) {
    app.prefs().SetInt(keys::InviteMark(fbid), 2);
  } else {
    // Rows are made only for such ids; a row for anything else never writes a setting.
    app.log().Warning("Reward row with an id that cannot name an invite mark: " + fbid);
    return;
  }
  if (auto* gameState = kit::GameStateObject::Instance(app)) gameState->AddGems(kRewardGems);
  gameObject().SetActive(false);
}

bool OfflineFriendsData::Invoke(std::string_view operation) {
  if (operation == "OnCollect") {
    OnCollect();
    return true;
  }
  if (operation == "LoadData") {
    LoadData();
    return true;
  }
  if (operation == "GetUserName") {
    GetUserName();
    return true;
  }
  return false;
}

void OfflineFriendsData::RemapReferences(const engine::ReferenceMap& map) {
  map.Remap(dp);
  map.Remap(userName);
}

}  // namespace nectar
