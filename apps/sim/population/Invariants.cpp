/*
 * Checks at the end of a run that nothing players earned was lost or handed out twice. During the
 * run the Ledger collects what devices saw: best progress, collected lives and paid rewards.
 * CheckInvariants then holds that against the server's store, the simulated Facebook and the
 * devices' files, with one result per rule. The checks gather failures as text and carry on, so
 * one run shows as many problems as it can. A problem noted during the run ends up in the result
 * of the matching check.
 */
#include "population/Invariants.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <boost/json.hpp>

#include "ServerRecords.h"
#include "platform/engine/Format.h"
#include "player/NrbfSnapshot.h"
#include "player/StorageHandler.h"

namespace nectar::sim::population {

namespace json = boost::json;
using engine::Str;

// --- the ledger -----------------------------------------------------------------------------------

void Ledger::SawProgress(const std::string& player, const std::vector<LevelBest>& levels) {
  // Score and stars are raised separately, so they may come from different plays: 900 points with
  // 2 stars, then 700 with 3, leaves 900 and 3.
  auto& best = best_[player];
  // Only ever grows: a report with fewer levels must not erase the bests already seen for later
  // ones.
  if (best.size() < levels.size()) best.resize(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    best[i].score = std::max(best[i].score, levels[i].score);
    best[i].stars = std::max(best[i].stars, levels[i].stars);
  }
}

void Ledger::Collected(const std::string& requestId, const std::string& asker, const std::string& why) {
  // Each collection is appended, repeats included, because LivesOnce reads the length as the
  // number of times the life was collected.
  collections_[requestId].push_back(asker);
  // An empty why means the collection went as expected.
  if (!why.empty()) deliveryProblems_.push_back(why);
}

void Ledger::RewardPaid(const std::string& player, const std::string& friendId, const std::string& why) {
  // The key is ordered, so a reward to A for B and one to B for A are counted apart.
  ++rewards_[{player, friendId}];
  if (!why.empty()) rewardProblems_.push_back(why);
}

// --- the checks -----------------------------------------------------------------------------------

namespace {

// Compares the ledger's bests with two places in turn: the server's record of each player, then
// each signed-in device. checked therefore counts players plus devices, not levels.
InvariantResult ProgressKept(const Ledger& ledger, gameserver::Store& store, const std::vector<DeviceAtEnd>& devices) {
  InvariantResult r{"progress-kept",
                    "no score or star on the server, or on a signed-in device at the end, below what "
                    "any device of that player ever had",
                    0,
                    {}};
  for (const auto& [player, best] : ledger.best()) {
    ++r.checked;
    const auto record = ReadPlayer(store, player);
    if (!record) {
      r.failures.push_back("player " + player + ": no record on the server");
      continue;
    }
    for (std::size_t i = 0; i < best.size(); ++i) {
      // A level missing from the record counts as 0, so it fails as soon as a device had any
      // points or stars there.
      const auto score = i < record->scores.size() ? record->scores[i] : 0;
      const auto stars = i < record->stars.size() ? record->stars[i] : 0;
      if (score < best[i].score || stars < best[i].stars)
        r.failures.push_back(Str("player ", player, " level ", i + 1, ": the server has ", score, " points and ", stars,
                                 " stars; a device had ", best[i].score, " and ", best[i].stars));
    }
  }
  for (const auto& device : devices) {
    // No player means nobody is signed in, so there is no one whose bests the device could be held
    // to.
    if (device.player.empty()) continue;
    const auto it = ledger.best().find(device.player);
    if (it == ledger.best().end()) continue;
    ++r.checked;
    for (std::size_t i = 0; i < it->second.size(); ++i) {
      // A level the device doesn't list is taken as an empty LevelBest, so lost levels show up
      // like lowered ones.
      const LevelBest now = i < device.progress.size() ? device.progress[i] : LevelBest{};
      if (now.score < it->second[i].score || now.stars < it->second[i].stars)
        r.failures.push_back(Str(device.folder.filename().string(), " (", device.player, ") level ", i + 1,
                                 ": the device ends with ", now.score, " points and ", now.stars, " stars; it had ",
                                 it->second[i].score, " and ", it->second[i].stars));
    }
  }
  return r;
}

// Every request of the run: those the ledger saw sent and those still on Facebook.
std::set<std::string> RequestIds(const Ledger& ledger, const fb::SimFacebookWorld& facebook) {
  // Starts from a copy of the sent ids, since a request may already be gone from Facebook. The set
  // merges ids found in both places and those waiting for several recipients.
  std::set<std::string> ids = ledger.sent();
  for (const auto& request : facebook.appRequests()) ids.insert(request.requestId);
  return ids;
}

// Judges each request by its flag on the server, where below 1 means not answered, and by the list
// of collectors in the ledger. One request can add several failures: collected once by its asker
// and once by someone else, it is reported both as collected 2 times and as collected by the wrong
// player.
InvariantResult LivesOnce(const Ledger& ledger, gameserver::Store& store, const fb::SimFacebookWorld& facebook) {
  InvariantResult r{"life-reaches-asker-once",
                    "every life a friend sent (an answered life request) was collected by its asker exactly once, "
                    "and the collection gave the life",
                    0,
                    {}};
  // Begins with the problems noted at collection time, which cover whether the life was really
  // given; the loop can only judge how often and by whom.
  r.failures = ledger.deliveryProblems();
  for (const auto& id : RequestIds(ledger, facebook)) {
    const auto record = ReadAppRequest(store, id);
    const auto it = ledger.collections().find(id);
    const std::size_t collected = it == ledger.collections().end() ? 0 : it->second.size();
    if (!record) {
      // A missing record alone is no failure, as nothing shows that a life was sent; it becomes
      // one once somebody collected.
      if (collected > 0)
        r.failures.push_back(Str("request ", id, ": collected ", collected, "x, but the server has no record"));
      continue;
    }
    if (record->flag < 1 && collected == 0) continue;  // never answered
    ++r.checked;
    if (record->flag >= 1 && collected == 0)
      r.failures.push_back(Str("request ", id, " (asked by ", record->asker, ", answered by ", record->answerer,
                               "): the life never reached the asker"));
    if (collected > 1)
      r.failures.push_back(
          Str("request ", id, " (asked by ", record->asker, "): its life was collected ", collected, " times"));
    // The opposite mismatch: a life turned up although the server holds no answer for it.
    if (record->flag < 1 && collected > 0)
      r.failures.push_back(Str("request ", id, ": collected, but the server says it was never answered"));
    if (it != ledger.collections().end())
      for (const auto& who : it->second)
        if (who != record->asker)
          r.failures.push_back(Str("request ", id, ": collected by ", who, ", not by its asker ", record->asker));
  }
  return r;
}

InvariantResult RewardsOnce(const Ledger& ledger) {
  InvariantResult r{"invite-reward-once",
                    "no invite reward paid twice for the same friend, and each payment gave "
                    "its gems",
                    0,
                    {}};
  // Payments that didn't give their gems were noted by RewardPaid; the loop adds the repeated
  // ones.
  r.failures = ledger.rewardProblems();
  for (const auto& [pair, count] : ledger.rewards()) {
    ++r.checked;
    if (count > 1)
      r.failures.push_back(Str(pair.first, " was paid the invite reward for ", pair.second, " ", count, " times"));
  }
  return r;
}

// Looks at Facebook as it stands and triggers no look-up itself, so it has to run after the
// recipients' devices have looked again.
InvariantResult AnsweredLeaveFacebook(const Ledger& ledger, gameserver::Store& store,
                                      const fb::SimFacebookWorld& facebook) {
  InvariantResult r{"answered-leave-facebook",
                    "every answered request whose gift was collected is gone from its recipients' Facebook inboxes "
                    "after their next look-up",
                    0,
                    {}};
  for (const auto& id : RequestIds(ledger, facebook)) {
    const auto record = ReadAppRequest(store, id);
    // Below 2 the gift hasn't been collected, and the request may rightly still be waiting.
    if (!record || record->flag < 2) continue;
    ++r.checked;
    // Goes through the whole list without stopping, because one request id can wait for several
    // recipients, each reported separately.
    for (const auto& request : facebook.appRequests())
      if (request.requestId == id)
        r.failures.push_back(
            Str("request ", id, " (collected by ", record->asker, ") still waits for ", request.to, " on Facebook"));
  }
  return r;
}

// Binary mode keeps the bytes as they are on platforms that translate line endings. A file that
// can't be opened gives an empty string, not an exception.
std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

InvariantResult SavedGamesReadable(const std::vector<DeviceAtEnd>& devices) {
  InvariantResult r{"saved-games-readable", "every saved-game file a device holds reads back whole", 0, {}};
  for (const auto& device : devices)
    for (const char* name : {"SavedGame.bin", "SavedOfflineGame.bin"}) {
      const auto file = device.folder / "data" / name;
      std::error_code ec;
      // A device needn't have both files; an absent one is skipped and not counted.
      if (!std::filesystem::exists(file, ec)) continue;
      ++r.checked;
      try {
        // Decoding and the load check report damage by throwing. Catching it per file turns it
        // into a failure and lets the remaining files be read.
        StorageHandler::CheckLoadable(nrbf::DecodeProgressSnapshot(ReadWhole(file)));
      } catch (const std::exception& e) {
        r.failures.push_back(file.string() + ": " + e.what());
      }
    }
  return r;
}

}  // namespace

std::vector<InvariantResult> CheckInvariants(const Ledger& ledger, gameserver::Store& store,
                                             const fb::SimFacebookWorld& facebook,
                                             const std::vector<DeviceAtEnd>& devices) {
  std::vector<InvariantResult> results;
  // Keeps one broken check from taking the others down: an exception becomes a result with a
  // failure in it, so a check that couldn't finish isn't mistaken for one that found nothing.
  // Failures it had gathered before the throw are lost with its local result. The name passed here
  // should equal the one inside the check, so the rule is reported under the same name either way.
  auto guarded = [&](const char* name, auto check) {
    try {
      results.push_back(check());
    } catch (const std::exception& e) {
      results.push_back({name, "", 0, {std::string("could not be checked: ") + e.what()}});
    }
  };
  guarded("progress-kept", [&] { return ProgressKept(ledger, store, devices); });
  guarded("life-reaches-asker-once", [&] { return LivesOnce(ledger, store, facebook); });
  guarded("invite-reward-once", [&] { return RewardsOnce(ledger); });
  guarded("answered-leave-facebook", [&] { return AnsweredLeaveFacebook(ledger, store, facebook); });
  guarded("saved-games-readable", [&] { return SavedGamesReadable(devices); });
  return results;
}

json::object ToJson(const InvariantResult& result, std::size_t shown) {
  json::array failures;
  // Only the first shown texts are listed, while failureCount keeps the full number: 5 failures
  // with shown at 2 give a count of 5 and two texts.
  for (std::size_t i = 0; i < result.failures.size() && i < shown; ++i) failures.emplace_back(result.failures[i]);
  return {{"name", result.name},       {"description", result.description},      {"held", result.held()},
          {"checked", result.checked}, {"failureCount", result.failures.size()}, {"failures", std::move(failures)}};
}

}  // namespace nectar::sim::population
