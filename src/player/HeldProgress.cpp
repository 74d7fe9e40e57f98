/*
 * Carries progress whose push was not confirmed over a sign-out. NotePush keeps a flag each for
 * scores and stars, KeepAtSignOut packs the levels into JSON text when either flag is set, and
 * RestoreAfterMerge later raises the stored values from that record if the same player is signed
 * in.
 */
#include "player/HeldProgress.h"

#include <algorithm>

#include <boost/json.hpp>

#include "platform/engine/Format.h"
#include "player/PreferenceKeys.h"

namespace nectar::held_progress {

namespace json = boost::json;

namespace {

// The most levels a held record carries (the server's level limit).
constexpr std::int32_t kMaxLevels = 100000;

// A confirmed push removes the key instead of storing 0.
void Mark(engine::Preferences& prefs, IntPref flag, bool unconfirmed) {
  if (unconfirmed)
    Write(prefs, flag, 1);
  else if (prefs.HasKey(flag.name))
    prefs.DeleteKey(flag.name);
}

json::array LevelArray(const engine::Preferences& prefs, std::string (*key)(std::int32_t), std::int32_t levels) {
  json::array out;
  // Level 1 lands at index 0, which the restore relies on.
  for (std::int32_t k = 1; k <= levels; ++k) out.emplace_back(prefs.GetInt(key(k)));
  return out;
}

}  // namespace

void NotePush(engine::Preferences& prefs, Form form, bool taken) {
  if (Read(prefs, keys::fbID).empty()) return;
  // A form that is neither Stars nor Scores updates both flags.
  if (form != Form::Stars) Mark(prefs, keys::unconfirmedScores, !taken);
  if (form != Form::Scores) Mark(prefs, keys::unconfirmedStars, !taken);
}

std::string KeepAtSignOut(const engine::Preferences& prefs) {
  const std::string owner = Read(prefs, keys::fbID);
  // An empty result means there is nothing to keep. One set flag is enough for both arrays to be
  // packed.
  if (owner.empty() || (Read(prefs, keys::unconfirmedScores) == 0 && Read(prefs, keys::unconfirmedStars) == 0))
    return {};
  const std::int32_t levels = std::clamp(Read(prefs, keys::LevelsPlayed), 0, kMaxLevels);
  return json::serialize(json::object{{"owner", owner},
                                      {"scores", LevelArray(prefs, &keys::Score, levels)},
                                      {"stars", LevelArray(prefs, &keys::Level, levels)}});
}

int RestoreAfterMerge(engine::App& app) {
  auto& prefs = app.prefs();
  if (!prefs.HasKey(keys::heldProgress.name)) return 0;
  boost::system::error_code ec;
  // With the error code, malformed text is reported through `ec` instead of an exception.
  const json::value held = json::parse(Read(prefs, keys::heldProgress), ec);
  const auto* record = !ec ? held.if_object() : nullptr;
  const auto* owner = record ? record->if_contains("owner") : nullptr;
  // A record of another player returns before the delete below, so it stays for its owner.
  if (!owner || !owner->is_string() || owner->get_string() != Read(prefs, keys::fbID)) return 0;
  int raised = 0;
  auto raise = [&](const char* member, std::string (*key)(std::int32_t)) {
    const auto* values = record->if_contains(member);
    if (!values || !values->is_array()) return;
    const auto& array = values->get_array();
    const auto levels = static_cast<std::int32_t>(std::min<std::size_t>(array.size(), kMaxLevels));
    for (std::int32_t k = 1; k <= levels; ++k) {
      const auto& value = array[static_cast<std::size_t>(k - 1)];
      // Only higher values are taken: a held 1500 replaces a stored 1200, a held 900 does not.
      // Entries that are not integers or exceed 32 bits are skipped.
      if (!value.is_int64() || value.get_int64() <= prefs.GetInt(key(k)) || value.get_int64() > INT32_MAX) continue;
      prefs.SetInt(key(k), static_cast<std::int32_t>(value.get_int64()));
      ++raised;
    }
    // Depends on the array's length, not on raised values: 12 held levels lift a stored 9 to 12.
    if (levels > Read(prefs, keys::LevelsPlayed)) Write(prefs, keys::LevelsPlayed, levels);
  };
  raise("scores", &keys::Score);
  raise("stars", &keys::Level);
  // Removed once applied, so the record is not restored twice.
  prefs.DeleteKey(keys::heldProgress.name);
  prefs.Save();
  app.log().Info(engine::Str("Progress kept at sign-out restored: ", raised, " values raised"));
  return raised;
}

}  // namespace nectar::held_progress
