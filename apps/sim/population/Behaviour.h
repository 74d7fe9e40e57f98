#pragma once
// What a simulated player does next, from what their device shows: start the game, sign in,
// play levels (won with a score drawn from a distribution, or lost), ask friends for lives,
// answer and collect from the inbox or from a deep link, invite friends who do not play, go
// offline and back, restart the game, sign out. Each player draws from their own seeded
// sequence, so a player's choices do not depend on the others'.
#include <cstdint>
#include <string_view>

#include "population/Random.h"

namespace nectar::sim::population {

enum class Action {
  None,
  Start,
  Restart,
  LogIn,
  LogOut,
  PlayLevel,
  WinLevel,
  LoseLevel,
  AskForLife,
  Invite,
  OpenRequests,
  Answer,
  CollectGift,
  CollectReward,
  OpenLink,
  SendFromLink,
  GoOffline,
  GoOnline,
};
std::string_view ActionName(Action action);
inline constexpr int kActionCount = static_cast<int>(Action::GoOnline) + 1;

// The device as the player sees it.
struct PlayerView {
  bool running = false;
  bool signedIn = false;
  bool offline = false;
  bool playingLevel = false;
  bool inboxOpen = false;
  bool linkPopUpShown = false;
  std::int32_t lives = 0;
  std::int32_t maxLives = 5;
  std::size_t requestRows = 0;
  std::size_t giftRows = 0;
  std::size_t rewardRows = 0;
  std::size_t friendsPlaying = 0;
  std::size_t friendsToInvite = 0;
  std::size_t facebookRequests = 0;  // app requests waiting for the player on Facebook
};

struct BehaviourOptions {
  double thinkSeconds = 3;  // mean pause between two actions
  double winChance = 0.6;
};

class Behaviour {
 public:
  Behaviour(std::uint64_t seed, BehaviourOptions options) : random_(seed), options_(options) {}

  Action Next(const PlayerView& view);
  // Simulated seconds until the player acts again.
  double Pause() { return 0.3 + random_.Exponential(options_.thinkSeconds); }
  // A won level's score: log-normal around a level's typical score.
  std::int32_t Score(std::int32_t level);
  std::int32_t LevelToPlay(std::int32_t highestOpen);
  Random& random() { return random_; }

 private:
  Random random_;
  BehaviourOptions options_;
};

}  // namespace nectar::sim::population
