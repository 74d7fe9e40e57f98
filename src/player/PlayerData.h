#pragma once
// PlayerData: the player record sent to the game server, built fresh from the preferences store
// for every send. Its form (which JSON texts it carries) is chosen with Enums::PlayerData, or it is
// the friends form built from a friends text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/App.h"

namespace nectar {

// Only scopes the enumeration of the record's forms.
class Enums {
 public:
  enum class PlayerData : std::int32_t {
    All = 0,        // full form: scores, stars and boosts
    ScoreData = 1,  // scores form
    Stars = 2,      // stars form
    Boosters = 3,   // boosts form
  };
};

class PlayerData {
 public:
  // NAME, FBID and FBEMAIL from the preferences, then the texts `playerData` selects (for All:
  // setScore, setStars, setBoosters, in that order). A value outside 0..3 selects none.
  PlayerData(engine::App& app, Enums::PlayerData playerData);
  // The friends form: NAME, FBID and FRIEND = `friends_ids`.
  PlayerData(engine::App& app, std::string friends_ids);
  // SCORE_DATA (setScore logs it), then NAME, FBID and FBEMAIL; then logs "LevelsPlayed" + L and
  // "SCORE_DATA: " + the text.
  explicit PlayerData(engine::App& app);
  // FBID; LEVELSTARS when `levelStars`, BOOSTS when `boosts`.
  PlayerData(engine::App& app, bool levelStars, bool boosts);

  // Unset fields are null (empty optionals); the body writes them as "".
  std::optional<std::string> NAME;
  std::optional<std::string> FBID;
  std::optional<std::string> SCORE_DATA;
  std::optional<std::string> LEVELSTARS;
  std::optional<std::string> BOOSTS;
  std::optional<std::string> FRIEND;
  std::optional<std::string> FBEMAIL;

  // The JSON texts, built from the preferences store at the moment of the call, each logged once.
  // Levels run from 1 to "LevelsPlayed" as the level controller reports it, read at every step.
  std::string setScore(engine::App& app) const;     // {"1":"120",...}; logs "SCORE_DATA: " + text
  std::string setStars(engine::App& app) const;     // {"1":3,...};     logs "STARS_DATA: " + text
  std::string setBoosters(engine::App& app) const;  // the ten counters; logs "BOOSTS_DATA: " + text

  // The request body: one compact JSON object with the seven fields above, in that order, every
  // value a JSON string (a null field as "").
  std::string ToJson() const;

 private:
  std::vector<std::string> boostersKeyList;  // the ten counter names, in the order of the boosts text
};

}  // namespace nectar
