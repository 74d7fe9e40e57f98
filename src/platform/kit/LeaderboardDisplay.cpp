/*
 * Fetches the scores of the open level, joins them with friend records and shows them as row
 * objects. Request starts a coroutine that waits for the log-in, then runs Clear, Fill and Show
 * without suspending again. `rows` and `rowObjects_` run in parallel by index, and Update relies
 * on this to bring late pictures to the right row.
 */
#include "platform/kit/LeaderboardDisplay.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/engine/Format.h"
#include "platform/engine/Widgets.h"
#include "platform/engine/InstanceSlot.h"
#include "platform/kit/KitKeys.h"
#include "platform/kit/NetworkFacade.h"

namespace nectar::kit {

namespace {
FriendRef FindFriend(const std::vector<FriendRef>* friends, const std::string& id) {
  if (!friends) return nullptr;
  auto it =
      std::find_if(friends->begin(), friends->end(), [&](const FriendRef& f) { return f && f->FacebookID == id; });
  return it == friends->end() ? nullptr : *it;
}

// The friends list by id, the first record of an id winning as in FindFriend: one pass instead
// of one search of the list per row.
std::unordered_map<std::string_view, FriendRef> FriendsById(const std::vector<FriendRef>* friends) {
  // The keys view the FacebookID inside each record. The mapped FriendRef keeps that record alive,
  // but its id must not change while the map is in use.
  std::unordered_map<std::string_view, FriendRef> byId;
  if (!friends) return byId;
  byId.reserve(friends->size());
  for (const auto& f : *friends)
    if (f) byId.try_emplace(f->FacebookID, f);
  return byId;
}
}  // namespace

LeaderboardDisplay* LeaderboardDisplay::Instance(engine::App& app) {
  return engine::InstanceOf<LeaderboardDisplay>(app);
}

void LeaderboardDisplay::Awake() { engine::SetInstance(*this); }

void LeaderboardDisplay::Request() {
  // Drops a request still waiting for the log-in, so that two of them don't both fill the board.
  StopCoroutine(pending_);
  pending_ = StartCoroutine(ShowLevelRows());
}

engine::Routine LeaderboardDisplay::ShowLevelRows() {
  // Checks once per frame, with no time limit; until the log-in, the previous rows stay on show.
  for (;;) {
    auto* facade = NetworkFacade::Instance(app());
    if (facade && facade->IsLoggedIn()) break;
    co_await engine::NextFrame();
  }
  // Read after the wait, so the level is the one open when the log-in is there, not when Request
  // was called.
  const std::int32_t level = app().prefs().GetInt(keys::OpenLevel);
  Clear();
  // Without a result the board stays empty, since Clear has already run.
  if (auto fetched = Social(app()).LevelRows(level)) Fill(std::move(*fetched));
  Show();
}

void LeaderboardDisplay::Fill(std::vector<LeaderboardEntry> fetched) {
  auto& social = Social(app());
  std::unordered_set<std::string> seen;
  const auto friends = FriendsById(social.Friends());
  for (auto& row : fetched) {
    // The first row of a user id wins; later ones are dropped.
    if (!seen.insert(row.userID).second) continue;
    const auto found = friends.find(row.userID);
    if (FriendRef record = found == friends.end() ? nullptr : found->second) {
      // The load is asked for before the picture is copied. If the picture is still empty then,
      // Update brings it to the row later.
      if (!record->picture) social.LoadFriendPicture(record);
      row.picture = record->picture;
      row.friendData = std::move(record);
    }
    rows.push_back(std::move(row));
  }
  // Highest score first, with ties in the order fetched: 50, 80, 80 becomes 80, 80, 50. Positions
  // are given after sorting and count from 0; Show adds 1 for display.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].position = static_cast<std::int32_t>(i);
}

void LeaderboardDisplay::Show() {
  engine::GameObject* parent = content ? content.get() : &gameObject();
  for (const auto& row : rows) {
    auto& object = app().CreateObject(engine::Str("Row", row.position + 1), parent);
    object.AddComponent<engine::Text>().text = engine::Str(row.position + 1, ". ", row.name, " ", row.score);
    object.AddComponent<engine::Image>().sprite = row.picture;
    rowObjects_.emplace_back(&object);
  }
}

void LeaderboardDisplay::Clear() {
  rows.clear();
  for (auto& row : rowObjects_)
    if (auto* object = row.get()) app().Destroy(*object);
  rowObjects_.clear();
}

// A row shows its friend record's picture once one is there. A row whose record has none yet
// also looks the friend up again: the friends list may have been rebuilt since the row was made.
void LeaderboardDisplay::Update() {
  const std::vector<FriendRef>* friends = nullptr;
  // Bounded by both lists because the index is used in each.
  for (std::size_t i = 0; i < rows.size() && i < rowObjects_.size(); ++i) {
    auto& row = rows[i];
    engine::SpriteRef picture = row.friendData ? row.friendData->picture : nullptr;
    if (!picture && !row.picture) {
      // The friends list is fetched at most once per frame while it is non-null, and only when
      // some row still has no picture.
      if (!friends) friends = Social(app()).Friends();
      const FriendRef record = FindFriend(friends, row.userID);
      picture = record ? record->picture : nullptr;
    }
    // An empty picture never replaces one already shown, and an unchanged one leaves the image
    // untouched.
    if (!picture || picture == row.picture) continue;
    row.picture = picture;
    if (auto* object = rowObjects_[i].get())
      if (auto* image = object->GetComponent<engine::Image>()) image->sprite = std::move(picture);
  }
}

}  // namespace nectar::kit
