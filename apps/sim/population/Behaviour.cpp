/*
 * Turns the visible state of one simulated device into a weighted random choice of the player's
 * next action, and draws the scores and levels that go with playing. Next settles the states that
 * leave little choice first, in a fixed order, and hands the rest to Pick as a table of weights.
 * The draws share the one random_ the object owns, so adding, dropping or reordering a draw shifts
 * what follows for the same seed.
 */
#include "population/Behaviour.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace nectar::sim::population {

std::string_view ActionName(Action action) {
  // Indexed by the enum's value, so the order must match Action; too few names would still compile
  // and leave empty ones at the end.
  static constexpr std::array<std::string_view, kActionCount> names = {
      "none",         "start",          "restart",      "log-in",         "log-out",       "play-level",
      "win-level",    "lose-level",     "ask-for-life", "invite",         "open-requests", "answer",
      "collect-gift", "collect-reward", "open-link",    "send-from-link", "go-offline",    "go-online"};
  return names[static_cast<std::size_t>(action)];
}

namespace {

// Picks one action by weight; None when every weight is zero.
Action Pick(Random& random, const std::vector<std::pair<Action, double>>& weights) {
  double total = 0;
  for (const auto& [action, weight] : weights) total += weight;
  if (total <= 0) return Action::None;
  // Treats the weights as adjoining stretches of one line. With weights 3 and 1 and a draw of 0.8,
  // at is 3.2; past the first stretch 0.2 is left, which falls in the second.
  double at = random.Uniform() * total;
  for (const auto& [action, weight] : weights) {
    if (at < weight) return action;
    at -= weight;
  }
  return weights.back().first;
}

}  // namespace

Action Behaviour::Next(const PlayerView& v) {
  if (!v.running) return Action::Start;
  if (v.offline) return Pick(random_, {{Action::GoOnline, 3}, {Action::PlayLevel, v.lives > 0 ? 1 : 0}});
  if (v.playingLevel) return random_.Chance(options_.winChance) ? Action::WinLevel : Action::LoseLevel;
  if (v.linkPopUpShown) return Action::SendFromLink;
  if (!v.signedIn) return Pick(random_, {{Action::LogIn, 8}, {Action::PlayLevel, v.lives > 0 ? 1 : 0}});
  const bool roomForLife = v.lives < v.maxLives;
  // Weights are relative: with no lives, friends, rows or Facebook requests and a closed inbox,
  // 2.5 + 0.3 + 0.5 + 0.1 = 3.4 remains, so OpenRequests comes up about 74% of the time.
  return Pick(random_, {
                           {Action::PlayLevel, v.lives > 0 ? 10 : 0},
                           {Action::AskForLife, v.friendsPlaying > 0 ? (v.lives == 0  ? 6
                                                                        : roomForLife ? 1.5
                                                                                      : 0.2)
                                                                     : 0},
                           {Action::Invite, v.friendsToInvite > 0 ? 0.4 : 0},
                           {Action::OpenRequests, v.inboxOpen ? 0.3 : 2.5},
                           {Action::Answer, v.requestRows > 0 ? 5 : 0},
                           {Action::CollectGift, v.giftRows > 0 && roomForLife ? 5 : 0},
                           {Action::CollectReward, v.rewardRows > 0 ? 4 : 0},
                           {Action::OpenLink, v.facebookRequests > 0 ? 0.8 : 0},
                           {Action::GoOffline, 0.3},
                           {Action::Restart, 0.5},
                           {Action::LogOut, 0.1},
                       });
}

std::int32_t Behaviour::Score(std::int32_t level) {
  // Level 10 gives 2300, the median of the draw below.
  const double typical = 800.0 + 150.0 * level;
  return std::max<std::int32_t>(1, static_cast<std::int32_t>(random_.LogNormal(std::log(typical), 0.35)));
}

// Mostly the newest open level, sometimes an earlier one again.
std::int32_t Behaviour::LevelToPlay(std::int32_t highestOpen) {
  if (highestOpen <= 1 || random_.Chance(0.6)) return std::max(1, highestOpen);
  // The newest level can come up here too: with 4 open its chance is 0.6 + 0.4 / 4 = 0.7.
  return 1 + static_cast<std::int32_t>(random_.Below(static_cast<std::uint64_t>(highestOpen)));
}

}  // namespace nectar::sim::population
