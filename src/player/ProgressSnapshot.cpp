/*
 * Copies the progress from the preferences store into plain vectors and keeps one such copy per
 * App in a shared slot. Stars and scores each read the stored level count themselves, so the
 * setters work in any order.
 */
#include "player/ProgressSnapshot.h"

#include <memory>

#include "platform/engine/Format.h"
#include "player/PreferenceKeys.h"
#include "player/StoredLevels.h"

namespace nectar {

namespace {
struct SnapshotSlot {
  std::unique_ptr<ProgressSnapshot> snapshot;
};
}  // namespace

ProgressSnapshot::ProgressSnapshot() : boostersKeyList(keys::boostersKeyList.begin(), keys::boostersKeyList.end()) {}

void ProgressSnapshot::setData(engine::App& app) {
  setBoosts(app);
  setStars(app);
  setScore(app);
}

void ProgressSnapshot::setBoosts(engine::App& app) {
  // push_back appends, so without this a second call would leave twenty values for ten keys.
  boosts.clear();
  for (const auto& key : boostersKeyList) boosts.push_back(app.prefs().GetInt(key));
}

void ProgressSnapshot::setStars(engine::App& app) {
  const auto& prefs = app.prefs();
  level_stars.clear();
  app.log().Info(engine::Str(Read(prefs, keys::LevelsPlayed)));
  LevelsPlayed = Read(prefs, keys::LevelsPlayed);
  level_stars = StoredLevelValues(prefs, "Level", LevelsPlayed);
}

// Leaves the LevelsPlayed member alone; among the setters, setStars updates it.
void ProgressSnapshot::setScore(engine::App& app) {
  const auto& prefs = app.prefs();
  scores = StoredLevelValues(prefs, "Score", Read(prefs, keys::LevelsPlayed));
}

ProgressSnapshot* SharedProgressSnapshot(engine::App& app) { return app.Shared<SnapshotSlot>().snapshot.get(); }

ProgressSnapshot& CreateSharedProgressSnapshot(engine::App& app) {
  auto& slot = app.Shared<SnapshotSlot>();
  // Destroys the former snapshot, so pointers taken from SharedProgressSnapshot before this
  // dangle.
  slot.snapshot = std::make_unique<ProgressSnapshot>();
  return *slot.snapshot;
}

}  // namespace nectar
