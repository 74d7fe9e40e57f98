#include "gameserver/rules/WriteRules.h"

#include <algorithm>
#include <map>
#include <string>

#include "gameserver/rules/AppRequestRules.h"

namespace nectar::gameserver {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::vector<std::string> SortedUnique(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// A player as the batch sees it: the stored row, its parts parsed on first use.
struct PlayerState {
  PlayerRow row;
  bool exists = false;
  bool dirty = false;
  unsigned changed = 0;  // PlayerChange bits
  std::optional<LevelValues> scores, stars;
  std::optional<Counters> counters;
  std::optional<std::vector<std::string>> friends;  // loaded for the owners whose list is written
  bool friendsDirty = false;
};

struct RequestState {
  AppRequestRow row;
  bool exists = false;
  bool dirty = false;
};

class Batch {
 public:
  Batch(WriteTransaction& tx, std::int64_t now) : tx_(tx), now_(now) {}

  void Lock(std::span<const WriteOp> ops) {
    std::vector<std::string> players, owners, requests;
    for (const auto& op : ops) {
      std::visit(Overloaded{[&](const PlayerWrite& w) {
                              players.push_back(w.fbId);
                              if (w.friends) owners.push_back(w.fbId);
                            },
                            [&](const AppRequestCreate& w) { requests.push_back(w.reqId); },
                            [&](const AppRequestUpdate& w) { requests.push_back(w.reqId); }, [](const LogWrite&) {}},
                 op);
    }
    players = SortedUnique(std::move(players));
    owners = SortedUnique(std::move(owners));
    requests = SortedUnique(std::move(requests));
    if (!players.empty()) {
      for (auto& row : tx_.LockPlayers(players)) {
        auto& state = players_[row.fbId];
        state.row = std::move(row);
        state.exists = true;
      }
    }
    if (!owners.empty()) {
      for (const auto& owner : owners) players_[owner].friends.emplace();
      for (auto& [owner, list] : tx_.LoadFriends(owners)) players_[owner].friends = std::move(list);
    }
    if (!requests.empty()) {
      for (auto& row : tx_.LockAppRequests(requests)) {
        auto& state = requests_[row.reqId];
        state.row = std::move(row);
        state.exists = true;
      }
    }
  }

  WriteResult Apply(const WriteOp& op) {
    return std::visit(
        Overloaded{[&](const PlayerWrite& w) { return Player(w); },
                   [&](const AppRequestCreate& w) { return Create(w); },
                   [&](const AppRequestUpdate& w) { return Update(w); }, [&](const LogWrite& w) { return Log(w); }},
        op);
  }

  void Flush() {
    std::vector<const PlayerRow*> inserts;
    std::vector<PlayerUpdate> updates;
    std::vector<std::pair<std::string, const std::vector<std::string>*>> friendLists;
    for (auto& [id, state] : players_) {
      if (state.dirty) {
        if (state.changed & kScoresChanged) state.row.scores = LevelsJson(*state.scores);
        if (state.changed & kStarsChanged) state.row.stars = LevelsJson(*state.stars);
        if (state.counters) state.row.counters = CountersJson(*state.counters);
        if (state.exists)
          updates.push_back(PlayerUpdate{&state.row, state.changed});
        else
          inserts.push_back(&state.row);
      }
      if (state.friendsDirty) friendLists.emplace_back(id, &*state.friends);
    }
    if (!inserts.empty()) tx_.InsertPlayers(inserts);
    if (!updates.empty()) tx_.UpdatePlayers(updates);
    if (!friendLists.empty()) tx_.ReplaceFriends(friendLists);

    std::vector<const AppRequestRow*> requestInserts, requestUpdates;
    for (auto& [id, state] : requests_)
      if (state.dirty) (state.exists ? requestUpdates : requestInserts).push_back(&state.row);
    if (!requestInserts.empty()) tx_.InsertAppRequests(requestInserts);
    if (!requestUpdates.empty()) tx_.UpdateAppRequests(requestUpdates);
    if (!logs_.empty()) tx_.InsertLogs(logs_);
  }

 private:
  WriteResult Player(const PlayerWrite& w) {
    auto& state = players_[w.fbId];
    bool changed = false;
    if (!state.exists && !state.dirty) {
      state.row.fbId = w.fbId;
      state.row.createdAt = now_;
      changed = true;
    }
    if (!w.name.empty() && w.name != state.row.name) {
      state.row.name = w.name;
      changed = true;
    }
    if (!w.email.empty() && w.email != state.row.email) {
      state.row.email = w.email;
      changed = true;
    }
    if (w.scores) {
      if (!state.scores) state.scores = ParseStoredLevels(state.row.scores);
      if (MergeMax(*state.scores, *w.scores)) {
        state.changed |= kScoresChanged;
        changed = true;
      }
    }
    if (w.stars) {
      if (!state.stars) state.stars = ParseStoredLevels(state.row.stars);
      if (MergeMax(*state.stars, *w.stars)) {
        state.changed |= kStarsChanged;
        changed = true;
      }
    }
    if (w.counters) {
      if (!state.counters) state.counters = ParseStoredCounters(state.row.counters);
      changed = ReplaceCounters(*state.counters, *w.counters) || changed;
    }
    if (w.friends && *state.friends != *w.friends) {
      state.friends = *w.friends;
      state.friendsDirty = true;
      changed = true;
    }
    if (!changed) return {WriteOutcome::Unchanged, 200, {}};
    state.row.updatedAt = now_;
    state.dirty = true;
    return {WriteOutcome::Applied, 200, {}};
  }

  WriteResult Create(const AppRequestCreate& w) {
    auto& state = requests_[w.reqId];
    const bool known = state.exists || state.dirty;
    AppRequestRow row;
    auto result = DecideCreate(known ? &state.row : nullptr, w, row);
    if (result.outcome == WriteOutcome::Applied) {
      row.createdAt = row.updatedAt = now_;
      state.row = std::move(row);
      state.dirty = true;
    }
    return result;
  }

  WriteResult Update(const AppRequestUpdate& w) {
    auto& state = requests_[w.reqId];
    const bool known = state.exists || state.dirty;
    AppRequestRow row = state.row;
    auto result = DecideUpdate(known ? &state.row : nullptr, w, row);
    if (result.outcome == WriteOutcome::Applied) {
      row.updatedAt = now_;
      state.row = std::move(row);
      state.dirty = true;
    }
    return result;
  }

  WriteResult Log(const LogWrite& w) {
    logs_.push_back(LogRow{w.fbId, w.text, now_});
    return {WriteOutcome::Applied, 200, {}};
  }

  WriteTransaction& tx_;
  std::int64_t now_;
  std::map<std::string, PlayerState> players_;
  std::map<std::string, RequestState> requests_;
  std::vector<LogRow> logs_;
};

}  // namespace

std::vector<WriteResult> ApplyWrites(WriteTransaction& tx, std::span<const WriteOp> ops, std::int64_t now) {
  Batch batch(tx, now);
  batch.Lock(ops);
  std::vector<WriteResult> results;
  results.reserve(ops.size());
  for (const auto& op : ops) results.push_back(batch.Apply(op));
  batch.Flush();
  return results;
}

}  // namespace nectar::gameserver
