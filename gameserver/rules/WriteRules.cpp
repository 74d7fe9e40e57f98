#include "gameserver/rules/WriteRules.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "gameserver/rules/AppRequestBatch.h"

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

// The name and e-mail a write sends replace the row's; an empty one keeps it.
bool SendsNewName(const PlayerRow& row, const PlayerWrite& w) { return !w.name.empty() && w.name != row.name; }
bool SendsNewEmail(const PlayerRow& row, const PlayerWrite& w) { return !w.email.empty() && w.email != row.email; }

// True when the name or the e-mail changed.
bool ApplyProfile(PlayerRow& row, const PlayerWrite& w) {
  bool changed = false;
  if (SendsNewName(row, w)) {
    row.name = w.name;
    changed = true;
  }
  if (SendsNewEmail(row, w)) {
    row.email = w.email;
    changed = true;
  }
  return changed;
}

// A level part of a player as the batch sees it: its text is the locked row's (`stored`, not
// copied) until a merge or the batch's encoding gives it one of its own (`text`); `parsed` holds
// its values once parsed (the text is then behind them until the batch encodes them).
struct LevelPart {
  const std::string*& stored;
  std::string& text;
  std::shared_ptr<const LevelIndex>& index;
  std::optional<LevelValues>& parsed;

  const std::string& current() const { return stored ? *stored : text; }
  // The part's text as its own, to be written.
  std::string& own() {
    if (stored) {
      text = *stored;
      stored = nullptr;
    }
    return text;
  }
};

// Merges `sent` into a level part. A merge prepared against the text as it still stands is taken
// without parsing, with the index of the text it made: a merge against the locked row's very text
// is known to be so by its address, any other by comparing the texts. True when the part changed.
bool MergeLevels(LevelPart part, const LevelValues& sent, const std::optional<PreparedLevels>& prepared) {
  if (!part.parsed && prepared && prepared->base &&
      ((part.stored && prepared->base.get() == part.stored) || *prepared->base == part.current())) {
    if (!prepared->changed) return false;
    part.stored = nullptr;
    part.text = prepared->merged;
    part.index = prepared->index;
    return true;
  }
  if (!part.parsed) part.parsed = ParseStoredLevels(part.current());
  const bool changed = MergeMax(*part.parsed, sent);
  if (changed) part.index.reset();
  return changed;
}

// A client sends its whole progress, merged with the server's at its last sync, against a stored
// text that the server wrote in its canonical form: the text's index where it is known, or one
// walk over the text, merges them without parsing it; a text of another form is parsed and merged
// in full.
PreparedLevels PrepareLevels(std::shared_ptr<const std::string> base, const LevelIndex* index,
                             const LevelValues& sent) {
  auto merged = index ? MergeIndexedLevels(*base, *index, sent) : std::nullopt;
  if (!merged) merged = MergeLevelsText(*base, sent);
  if (merged)
    return PreparedLevels{std::move(base), std::move(merged->text), merged->changed, std::move(merged->index)};
  auto values = ParseStoredLevels(*base);
  PreparedLevels prepared{std::move(base), {}, MergeMax(values, sent), nullptr};
  if (prepared.changed) prepared.merged = LevelsJson(values);
  return prepared;
}

// The row without its level texts: the profile, the counters, the times and the texts' indexes.
PlayerRow WithoutLevelTexts(const PlayerRow& row) {
  static_assert(sizeof(PlayerRow) ==
                    6 * sizeof(std::string) + 2 * sizeof(std::int64_t) + 2 * sizeof(std::shared_ptr<const LevelIndex>),
                "a member added to PlayerRow must be copied here");
  PlayerRow copy;
  copy.fbId = row.fbId;
  copy.name = row.name;
  copy.email = row.email;
  copy.scores.clear();
  copy.stars.clear();
  copy.counters = row.counters;
  copy.createdAt = row.createdAt;
  copy.updatedAt = row.updatedAt;
  copy.scoresIndex = row.scoresIndex;
  copy.starsIndex = row.starsIndex;
  return copy;
}

// A player as the batch sees it: the locked row, its level texts shared with the locked row
// until they change, its parts parsed on first use.
struct PlayerState {
  PlayerRow row;
  std::shared_ptr<const PlayerRow> locked;  // holds the texts `scoresStored` and `starsStored` point at
  const std::string* scoresStored = nullptr;
  const std::string* starsStored = nullptr;
  bool exists = false;
  bool dirty = false;
  unsigned changed = 0;  // PlayerChange bits
  std::optional<LevelValues> scores, stars;
  std::optional<Counters> counters;
  std::optional<std::vector<std::string>> friends;  // loaded for the owners whose list is written
  bool friendsDirty = false;

  LevelPart Scores() { return {scoresStored, row.scores, row.scoresIndex, scores}; }
  LevelPart Stars() { return {starsStored, row.stars, row.starsIndex, stars}; }
};

class Batch {
 public:
  Batch(WriteTransaction& tx, std::int64_t now) : tx_(tx), now_(now), requests_(tx, now) {}

  void Lock(std::span<const WriteOp> ops) {
    std::vector<std::string> players, owners;
    for (const auto& op : ops) {
      std::visit(Overloaded{[&](const PlayerWrite& w) {
                              players.push_back(w.fbId);
                              if (w.friends) owners.push_back(w.fbId);
                            },
                            [](const auto&) {}},
                 op);
    }
    players = SortedUnique(std::move(players));
    owners = SortedUnique(std::move(owners));
    if (!players.empty()) {
      for (auto& locked : tx_.LockSharedPlayers(players)) {
        auto& state = players_[locked->fbId];
        state.row = WithoutLevelTexts(*locked);
        state.scoresStored = &locked->scores;
        state.starsStored = &locked->stars;
        state.locked = std::move(locked);
        state.exists = true;
      }
    }
    if (!owners.empty()) {
      for (const auto& owner : owners) players_[owner].friends.emplace();
      for (auto& [owner, list] : tx_.LoadFriends(owners)) players_[owner].friends = std::move(list);
    }
    requests_.Lock(ops);
  }

  WriteResult Apply(const WriteOp& op) {
    return std::visit(Overloaded{[&](const PlayerWrite& w) { return Player(w); },
                                 [&](const AppRequestCreate& w) { return requests_.Create(w); },
                                 [&](const AppRequestUpdate& w) { return requests_.Update(w); },
                                 [&](const LogWrite& w) { return Log(w); }},
                      op);
  }

  void Flush() {
    std::vector<const PlayerRow*> inserts;
    std::vector<PlayerUpdate> updates;
    std::vector<std::pair<std::string, const std::vector<std::string>*>> friendLists;
    for (auto& [id, state] : players_) {
      if (state.dirty) {
        // Parts merged here are encoded once; a part taken from a prepared merge already is; a
        // part left as it was locked is copied.
        if (state.scores && (state.changed & kScoresChanged))
          state.Scores().own() = LevelsJson(*state.scores);
        else
          state.Scores().own();
        if (state.stars && (state.changed & kStarsChanged))
          state.Stars().own() = LevelsJson(*state.stars);
        else
          state.Stars().own();
        if (state.counters) state.row.counters = CountersJson(*state.counters);
        if (state.exists) {
          // The row is done with here: the store may keep it as it is instead of a copy.
          auto shared = std::make_shared<const PlayerRow>(std::move(state.row));
          updates.push_back(PlayerUpdate{shared.get(), state.changed, std::move(shared)});
        } else
          inserts.push_back(&state.row);
      }
      if (state.friendsDirty) friendLists.emplace_back(id, &*state.friends);
    }
    if (!inserts.empty()) tx_.InsertPlayers(inserts);
    if (!updates.empty()) tx_.UpdatePlayers(updates);
    if (!friendLists.empty()) tx_.ReplaceFriends(friendLists);

    requests_.Flush();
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
    changed = ApplyProfile(state.row, w) || changed;
    if (w.scores && MergeLevels(state.Scores(), *w.scores, w.preparedScores)) {
      state.changed |= kScoresChanged;
      changed = true;
    }
    if (w.stars && MergeLevels(state.Stars(), *w.stars, w.preparedStars)) {
      state.changed |= kStarsChanged;
      changed = true;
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

  WriteResult Log(const LogWrite& w) {
    logs_.push_back(LogRow{w.fbId, w.text, now_});
    return {WriteOutcome::Applied, 200, {}};
  }

  WriteTransaction& tx_;
  std::int64_t now_;
  std::map<std::string, PlayerState> players_;
  AppRequestBatch requests_;
  std::vector<LogRow> logs_;
};

}  // namespace

bool PrepareWrite(PlayerWrite& w, const std::shared_ptr<const PlayerRow>& stored) {
  bool changed = SendsNewName(*stored, w) || SendsNewEmail(*stored, w);
  // The bases share the stored row's texts (which stay as they are) rather than copy them.
  if (w.scores) {
    w.preparedScores = PrepareLevels(std::shared_ptr<const std::string>(stored, &stored->scores),
                                     stored->scoresIndex.get(), *w.scores);
    changed = w.preparedScores->changed || changed;
  }
  if (w.stars) {
    w.preparedStars =
        PrepareLevels(std::shared_ptr<const std::string>(stored, &stored->stars), stored->starsIndex.get(), *w.stars);
    changed = w.preparedStars->changed || changed;
  }
  if (w.counters) {
    auto counters = ParseStoredCounters(stored->counters);
    changed = ReplaceCounters(counters, *w.counters) || changed;
  }
  // The stored friends list is not part of the row, so a write that sends one is not known to
  // change nothing.
  return !changed && !w.friends;
}

void IndexLevelTexts(PlayerRow& row) {
  const auto indexOf = [](std::string_view text) -> std::shared_ptr<const LevelIndex> {
    auto index = IndexLevels(text);
    return index ? std::make_shared<const LevelIndex>(std::move(*index)) : nullptr;
  };
  row.scoresIndex = indexOf(row.scores);
  row.starsIndex = indexOf(row.stars);
}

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
