#pragma once
// Gifts this device collected whose "collected" record the game server has not confirmed yet.
// The life (or gems) is given at once, so a collection whose write is lost — no connection, the
// server down, the reply dropped — must neither be offered again by the next gifts read (the
// server still has the record as answered) nor stay answered for good. The records wait in the
// preference "heldCollections" (a JSON array of their JSON texts) until a write of them is taken.
#include <set>
#include <string>

#include <boost/json/array.hpp>

#include "platform/engine/App.h"

namespace nectar::held_collections {

// The request ids held.
std::set<std::string> Ids(const engine::Preferences& prefs);
// The held records, as the bulk update sends them.
boost::json::array Records(const engine::Preferences& prefs);
// Holds the records of `batch` (JSON texts of records, as the bulk update sends them) that are
// collections, by request id; saves the store.
void Hold(engine::App& app, const boost::json::array& batch);
// Releases those of `batch` once the server took it; saves the store.
void Release(engine::App& app, const boost::json::array& batch);

}  // namespace nectar::held_collections
