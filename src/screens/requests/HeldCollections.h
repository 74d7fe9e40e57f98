#pragma once
// Gifts this device collected whose "collected" record the game server has not confirmed yet.
// The life (or gems) is given at once, so a collection whose write is lost — no connection, the
// server down, the reply dropped — must neither be offered again by the next gifts read (the
// server still has the record as answered) nor stay answered for good. The records wait in the
// preference "heldCollections" — {"owner": the player's id, "records": [their JSON texts]} — until a
// write of them is taken. Sign-out keeps them (the server may be down then); they count only while
// their owner is the player signed in.
#include <set>
#include <string>

#include <boost/json/array.hpp>

#include "platform/engine/App.h"

namespace nectar::held_collections {

// The request ids held for the player signed in ("fbID").
std::set<std::string> Ids(const engine::Preferences& prefs);
// Their records, as the bulk update sends them.
boost::json::array Records(const engine::Preferences& prefs);
// Holds the records of `batch` (JSON texts of records, as the bulk update sends them) that are
// collections, by request id, for the player signed in (another player's are dropped); saves the
// store.
void Hold(engine::App& app, const boost::json::array& batch);
// Releases those of `batch` once the server took it; saves the store.
void Release(engine::App& app, const boost::json::array& batch);

}  // namespace nectar::held_collections
