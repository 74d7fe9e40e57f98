/*
 * Holds the player's counts and writes each change through to the preferences. Lives belong to the
 * object, while gems and the profile picture sit in App-shared storage; boosts have no copy in
 * memory and are read from the preferences each time. Awake loads the counts, and the changing
 * operations then follow one path: check, change, store, Publish.
 */
#include "platform/kit/GameStateObject.h"

#include <algorithm>
#include <limits>

#include "platform/engine/InstanceSlot.h"
#include "platform/kit/KitKeys.h"
#include "platform/kit/SocialLayer.h"

namespace nectar::kit {

namespace {
struct GameStateShared {
  std::int32_t gems = 0;
  engine::SpriteRef profilePicture;
};

// A negative value turns into a huge std::size_t, so this one comparison rejects both ends of the
// range.
bool Known(RewardedAdsType type) { return static_cast<std::size_t>(type) < 3; }
std::size_t Index(RewardedAdsType type) { return static_cast<std::size_t>(type); }
}  // namespace

GameStateObject* GameStateObject::Instance(engine::App& app) { return engine::InstanceOf<GameStateObject>(app); }
std::int32_t& GameStateObject::gems(engine::App& app) { return app.Shared<GameStateShared>().gems; }
engine::SpriteRef& GameStateObject::profilePicture(engine::App& app) {
  return app.Shared<GameStateShared>().profilePicture;
}

void GameStateObject::Awake() {
  engine::App& app = this->app();
  app.log().SetOutputEnabled(false);
  // Comes before SetInstance, so Instance() does not yet return this object during the call, and
  // before the preferences are read, so counts written to them by then are picked up below.
  Social(app).OnGameStateCreated();
  engine::SetInstance(*this);
  auto& prefs = app.prefs();
  if (prefs.GetInt(keys::Lauched) == 0) {
    prefs.SetInt(keys::Lauched, 1);
    prefs.SetInt(keys::firstLaunch, 0);
    // The starting counts fill in only what is absent: a saved game loaded before this first
    // run (the log-out's reload, a restored device) keeps its own counts.
    if (!prefs.HasKey(keys::Lifes)) prefs.SetInt(keys::Lifes, startLives);
    if (!prefs.HasKey(keys::Gems)) prefs.SetInt(keys::Gems, startGems);
    prefs.Save();
  }
  // Read back from the preferences, not tied to the branch above: later runs also report a first
  // launch while firstLaunch is 0.
  Social(app).SetFirstLaunch(prefs.GetInt(keys::firstLaunch) == 0);
  lives = prefs.GetInt(keys::Lifes);
  gems(app) = prefs.GetInt(keys::Gems);
}

void GameStateObject::StoreLives() {
  app().prefs().SetInt(keys::Lifes, lives);
  app().prefs().Save();
}

void GameStateObject::StoreGems() {
  app().prefs().SetInt(keys::Gems, gems(app()));
  app().prefs().Save();
}

// The offline save happens in either case; `push` decides only whether the boosts are pushed
// before it. Callers store their count first.
void GameStateObject::Publish(bool push) {
  if (push) Social(app()).PushBoosts();
  Social(app()).SaveOfflineGame();
}

void GameStateObject::AddLife(std::int32_t count) {
  // Summed in 64 bits so that a large count cannot overflow. With maxLife 5, 4 + 3 gives 5 and 1 -
  // 3 gives 0. The inner max keeps the upper bound from falling below the lower one, which
  // std::clamp requires.
  const std::int64_t sum = std::int64_t{lives} + count;
  lives = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, 0, std::max(maxLife, 0)));
  StoreLives();
  Publish(true);
}

void GameStateObject::RestoreLifes() {
  lives = maxLife;
  StoreLives();
  Publish(true);
}

bool GameStateObject::SpendLife() {
  if (lives <= 0) return false;
  --lives;
  StoreLives();
  Publish(true);
  return true;
}

void GameStateObject::AddGems(std::int32_t count) {
  std::int32_t& held = gems(app());
  const std::int64_t sum = std::int64_t{held} + count;
  // 10 gems and a count of -15 give -5, hence a reset to 0 without a push; a sum of exactly 0 is
  // an ordinary change and is pushed. Large sums stop at the int32 maximum.
  const bool reset = sum < 0;
  held = reset ? 0 : static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
  StoreGems();
  Publish(!reset);
}

bool GameStateObject::SpendGems(std::int32_t count) {
  std::int32_t& held = gems(app());
  // A negative count is refused because subtracting it would add gems.
  if (count < 0 || held < count) return false;
  held -= count;
  StoreGems();
  Publish(true);
  return true;
}

void GameStateObject::SetGems(std::int32_t count) {
  gems(app()) = count;
  StoreGems();
  Publish(false);
}

std::int32_t GameStateObject::BoostCount(BoostType boost) const { return app().prefs().GetInt(BoostKey(boost)); }

// Takes the price and adds the boosts under a single Save and Publish. With 20 gems and 1 boost
// owned, buying 3 for 15 leaves 5 gems and 4 boosts. A price of 0 is allowed; a refused purchase
// changes nothing.
bool GameStateObject::BuyBoost(BoostType boost, std::int32_t count, std::int32_t price) {
  std::int32_t& held = gems(app());
  if (count <= 0 || price < 0 || held < price) return false;
  held -= price;
  app().prefs().SetInt(keys::Gems, held);
  const std::int64_t owned = std::int64_t{BoostCount(boost)} + count;
  app().prefs().SetInt(BoostKey(boost), static_cast<std::int32_t>(
                                            std::min<std::int64_t>(owned, std::numeric_limits<std::int32_t>::max())));
  app().prefs().Save();
  Publish(true);
  return true;
}

bool GameStateObject::SpendBoost(BoostType boost) {
  const std::int32_t owned = BoostCount(boost);
  if (owned <= 0) return false;
  app().prefs().SetInt(BoostKey(boost), owned - 1);
  app().prefs().Save();
  Publish(true);
  return true;
}

bool GameStateObject::IsRewardedLimitReached(RewardedAdsType type) const {
  // An unknown type counts as used up, which also keeps the index inside the arrays.
  if (!Known(type)) return true;
  return rewardedVideoViews_[Index(type)] >= rewardedVideoLimits[Index(type)];
}

void GameStateObject::RewardedVideoWatched(RewardedAdsType type) {
  // Views are counted in this object only, not in the preferences, so a new object starts from
  // zero.
  if (Known(type)) ++rewardedVideoViews_[Index(type)];
}

}  // namespace nectar::kit
