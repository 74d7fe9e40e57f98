#pragma once
// Every key of the preferences store that the game kit and the social layer share, with the type
// of its value. Absent integers read as 0, absent texts as "".
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/engine/Format.h"
#include "platform/engine/Preferences.h"
#include "platform/kit/Boosts.h"

namespace nectar {

template <typename T>
struct PrefKey {
  std::string_view name;
};
using IntPref = PrefKey<std::int32_t>;
using TextPref = PrefKey<std::string>;

namespace keys {

inline constexpr TextPref fbID{"fbID"};                       // the signed-in player's Facebook user id
inline constexpr IntPref Facebook_Logged{"Facebook_Logged"};  // 1 after an online sign-in
inline constexpr TextPref playerName{"playerName"};           // the player's Facebook first name
inline constexpr TextPref playerEmail{"playerEmail"};
inline constexpr TextPref friends{"friends"};  // JSON array of {"id": friend id}

inline constexpr IntPref Lifes{"Lifes"};
inline constexpr IntPref Gems{"Gems"};
inline constexpr IntPref ExtraMoves{"ExtraMoves"};
inline constexpr IntPref Stripes{"Stripes"};
inline constexpr IntPref ExtraTime{"ExtraTime"};
inline constexpr IntPref Bomb{"Bomb"};
inline constexpr IntPref Colorful_bomb{"Colorful_bomb"};
inline constexpr IntPref Hand{"Hand"};
inline constexpr IntPref Random_color{"Random_color"};
inline constexpr IntPref Packages{"Packages"};

inline constexpr IntPref LevelsPlayed{"LevelsPlayed"};
// Life-request records accepted while offline, not yet on the game server: a JSON array of their
// JSON forms' texts.
inline constexpr TextPref pendingAppRequests{"pendingAppRequests"};  // the upper bound of the per-level keys
// Gifts collected whose "collected" record the game server has not confirmed, with their player:
// {"owner": id, "records": [JSON texts]} (screens/requests/HeldCollections.h); kept at sign-out.
inline constexpr TextPref heldCollections{"heldCollections"};
// Progress the server has not confirmed (player/HeldProgress.h): a form's push was not taken, and
// the levels kept at a sign-out while one was not.
inline constexpr IntPref unconfirmedScores{"unconfirmedScores"};
inline constexpr IntPref unconfirmedStars{"unconfirmedStars"};
inline constexpr TextPref heldProgress{"heldProgress"};
inline constexpr IntPref OpenLevel{"OpenLevel"};      // the level last opened on the map
inline constexpr IntPref firstLaunch{"firstLaunch"};  // 1 once a fetch of the player record finished
inline constexpr IntPref Music{"Music"};
inline constexpr IntPref Sound{"Sound"};
inline constexpr IntPref Lauched{"Lauched"};  // the game kit's first-run mark

// The ten counters of the progress, in the order every list of them uses.
inline constexpr const std::array<std::string_view, 10>& boostersKeyList = kit::kCounterKeys;

// Integer keys made from a level or an id.
inline std::string Score(std::int32_t level) { return engine::Str("Score", level); }  // best score
inline std::string Level(std::int32_t level) { return engine::Str("Level", level); }  // stars
inline std::string LevelCount(std::string_view fbId) { return engine::Str(fbId, "_level_count"); }
// A friend's invite mark: 1 invited with a gem request, 2 reward collected.
inline std::string InviteMark(std::string_view friendId) { return std::string(friendId); }

}  // namespace keys

inline std::int32_t Read(const engine::Preferences& prefs, IntPref key) { return prefs.GetInt(key.name); }
inline std::string Read(const engine::Preferences& prefs, TextPref key) { return prefs.GetString(key.name); }
inline void Write(engine::Preferences& prefs, IntPref key, std::int32_t value) { prefs.SetInt(key.name, value); }
inline void Write(engine::Preferences& prefs, TextPref key, std::string value) {
  prefs.SetString(key.name, std::move(value));
}

}  // namespace nectar
