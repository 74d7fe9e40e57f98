#pragma once
// What the population's devices were seen to have and do (the ledger), and the checks made at the
// end of a run against the devices and the game server's store: progress never below what a
// device had, every life sent reaching its asker exactly once, no invite reward paid twice,
// collected requests gone from Facebook after the recipients' next look-up, every saved game
// readable. Each check names what it found wrong.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>

#include "gameserver/store/Store.h"
#include "simfacebook/SimFacebookWorld.h"

namespace nectar::sim::population {

struct LevelBest {
  std::int32_t score = 0;
  std::int32_t stars = 0;
};

class Ledger {
 public:
  // A device signed in as `player` holds these scores and stars (level n at index n - 1).
  void SawProgress(const std::string& player, const std::vector<LevelBest>& levels);
  // The asker's device collected the gift of `requestId`; `why` is empty when its life (or gems)
  // arrived, else what went wrong.
  void Collected(const std::string& requestId, const std::string& asker, const std::string& why);
  // `player` was paid the invite reward for `friendId`; `why` as above.
  void RewardPaid(const std::string& player, const std::string& friendId, const std::string& why);
  void Answered(const std::string& requestId) { answered_.insert(requestId); }
  // A request the simulated Facebook created (it leaves Facebook once done with, the ledger keeps it).
  void Sent(const std::string& requestId) { sent_.insert(requestId); }
  const std::set<std::string>& sent() const { return sent_; }

  const std::map<std::string, std::vector<LevelBest>>& best() const { return best_; }
  const std::map<std::string, std::vector<std::string>>& collections() const { return collections_; }
  const std::map<std::pair<std::string, std::string>, int>& rewards() const { return rewards_; }
  const std::vector<std::string>& deliveryProblems() const { return deliveryProblems_; }
  const std::vector<std::string>& rewardProblems() const { return rewardProblems_; }
  std::size_t answered() const { return answered_.size(); }

 private:
  std::map<std::string, std::vector<LevelBest>> best_;
  std::map<std::string, std::vector<std::string>> collections_;  // request id -> who collected
  std::map<std::pair<std::string, std::string>, int> rewards_;
  std::vector<std::string> deliveryProblems_;
  std::vector<std::string> rewardProblems_;
  std::set<std::string> answered_;
  std::set<std::string> sent_;
};

struct InvariantResult {
  std::string name;
  std::string description;
  std::size_t checked = 0;
  std::vector<std::string> failures;  // every one; the report shows the first few
  bool held() const { return failures.empty(); }
};

// The end of a run: each device's folder and the player signed in on it ("" when none).
struct DeviceAtEnd {
  std::string player;
  std::filesystem::path folder;
  std::vector<LevelBest> progress;  // what its preferences hold, when signed in
};

std::vector<InvariantResult> CheckInvariants(const Ledger& ledger, gameserver::Store& store,
                                             const fb::SimFacebookWorld& facebook,
                                             const std::vector<DeviceAtEnd>& devices);

boost::json::object ToJson(const InvariantResult& result, std::size_t shown);

}  // namespace nectar::sim::population
