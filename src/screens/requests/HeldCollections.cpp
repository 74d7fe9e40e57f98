/*
 * Keeps the unconfirmed records as one JSON text in the preferences and rewrites that text whole
 * when it changes. Records is the reader the rest go through: a text that does not parse or
 * belongs to another player reads as an empty list, and entries that are not collections are
 * filtered out. Hold and Release start from that list, add or drop entries by request id, and
 * write back through Store only when the number of entries changed.
 */
#include "screens/requests/HeldCollections.h"

#include <boost/json.hpp>

#include "player/PreferenceKeys.h"

namespace nectar::held_collections {

namespace json = boost::json;

namespace {

// The request id of a collection's record text; empty for anything else (an answer, a bad text).
std::string CollectionId(const json::value& element) {
  if (!element.is_string()) return {};
  boost::system::error_code ec;
  const json::value record = json::parse(element.get_string(), ec);
  if (ec || !record.is_object()) return {};
  const auto* flag = record.get_object().if_contains("FLAG");
  const auto* id = record.get_object().if_contains("REQID");
  // FLAG must be the number 2, so the FLAG 1 record of an answered request gets an empty id and is
  // not held.
  if (!flag || !flag->is_int64() || flag->get_int64() != 2 || !id || !id->is_string()) return {};
  return std::string(id->get_string());
}

void Store(engine::App& app, const json::array& held) {
  if (held.empty())
    app.prefs().DeleteKey(keys::heldCollections.name);
  else
    Write(app.prefs(), keys::heldCollections,
          json::serialize(json::object{{"owner", Read(app.prefs(), keys::fbID)}, {"records", held}}));
  app.prefs().Save();
}

}  // namespace

json::array Records(const engine::Preferences& prefs) {
  boost::system::error_code ec;
  json::value held = json::parse(Read(prefs, keys::heldCollections), ec);
  json::array out;
  if (ec || !held.is_object()) return out;
  const auto* owner = held.get_object().if_contains("owner");
  auto* records = held.get_object().if_contains("records");
  const std::string player = Read(prefs, keys::fbID);
  // The empty player id is refused on its own, so with no one signed in even a store whose owner
  // is empty reads as empty.
  if (!owner || !owner->is_string() || player.empty() || owner->get_string() != player || !records ||
      !records->is_array())
    return out;
  for (auto& element : records->get_array())
    if (!CollectionId(element).empty()) out.push_back(std::move(element));
  return out;
}

std::set<std::string> Ids(const engine::Preferences& prefs) {
  std::set<std::string> ids;
  for (const auto& element : Records(prefs)) ids.insert(CollectionId(element));
  return ids;
}

void Hold(engine::App& app, const json::array& batch) {
  auto held = Records(app.prefs());
  auto ids = Ids(app.prefs());
  const auto before = held.size();
  // The insert fails for an id already held or met earlier in the batch: with A held, a batch of
  // A, B, B adds one B.
  for (const auto& element : batch)
    if (auto id = CollectionId(element); !id.empty() && ids.insert(id).second) held.push_back(element);
  if (held.size() != before) Store(app, held);
}

void Release(engine::App& app, const json::array& batch) {
  std::set<std::string> taken;
  for (const auto& element : batch)
    if (auto id = CollectionId(element); !id.empty()) taken.insert(std::move(id));
  auto held = Records(app.prefs());
  const auto before = held.size();
  json::array kept;
  for (auto& element : held)
    if (!taken.contains(CollectionId(element))) kept.push_back(std::move(element));
  if (kept.size() != before) Store(app, kept);
}

}  // namespace nectar::held_collections
