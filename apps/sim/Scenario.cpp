/*
 * Turns the JSON text of a scenario into a checked Scenario, or throws a ScenarioError saying
 * where the first problem sits and what was expected there. LoadScenario reads the file and hands
 * its text to ParseScenario, which parses it to a JSON tree and lets Parser copy the tree into its
 * Scenario part by part. The order of the parts matters: friendships, devices and steps look up
 * users by id, and steps look up devices by name, so those must have been read before. Place
 * carries the position for error messages down the tree, the As... functions check one value each,
 * and Fields remembers which members were read so that a misspelled one is reported instead of
 * ignored. No step is carried out here.
 */
#include "Scenario.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <boost/json.hpp>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "gameserver/endpoints/Ids.h"
#include "gameserver/endpoints/Payload.h"
#include "gameserver/rules/Progress.h"
#include "gameserver/endpoints/RequestError.h"

namespace nectar::sim {

namespace json = boost::json;

// The base class is initialised before where_, so the message is built from `where` while it still
// holds its text; only then is it moved into where_. With an empty `where` the message is `what`
// alone, without a leading colon.
ScenarioError::ScenarioError(std::string where, std::string what)
    : std::runtime_error(where.empty() ? what : where + ": " + what), where_(std::move(where)) {}

// Returns a pointer into `users`, or null when nobody has the id. The pointer stops being valid
// once `users` grows, so the parser only tests it or copies the id and does not keep it.
const FacebookUser* Scenario::FindUser(std::string_view id) const {
  auto it = std::find_if(users.begin(), users.end(), [&](const FacebookUser& u) { return u.id == id; });
  return it == users.end() ? nullptr : &*it;
}

// True when at least one expect step looks at the server, as told by its onServer(). Other kinds
// of step are passed over because get_if gives null for them.
bool Scenario::readsServer() const {
  return std::any_of(steps.begin(), steps.end(), [](const Step& s) {
    const auto* expect = std::get_if<ExpectStep>(&s.action);
    return expect && expect->onServer();
  });
}

// Gives the same three words that Parser::Reachability accepts in a scenario, so the two have to
// change together.
std::string_view ReachabilityName(engine::NetworkReachability reachability) {
  switch (reachability) {
    case engine::NetworkReachability::NotReachable:
      return "none";
    case engine::NetworkReachability::ReachableViaCarrierDataNetwork:
      return "carrier";
    case engine::NetworkReachability::ReachableViaLocalAreaNetwork:
      return "wifi";
  }
  // Reached only by a value outside the enumerators above. The switch has no default, so that a
  // compiler can warn when an enumerator is added without a name.
  return "wifi";
}

namespace {

// Quotes text for a message by writing it as a JSON string, so quotes, backslashes and line breaks
// inside it come out escaped and the message stays on one line: a"b is shown as "a\"b".
std::string Quoted(std::string_view text) { return json::serialize(json::string(text)); }

// Works on any range of names, here both std::array and std::initializer_list. The comma is added
// before each name except the first, which is recognised by `out` still being empty.
template <typename Names>
std::string JoinQuoted(const Names& names) {
  std::string out;
  for (auto name : names) out += (out.empty() ? "" : ", ") + Quoted(name);
  return out;
}

// Words a JSON kind so that it fits after "got" in the messages. The three number kinds share one
// wording because the difference between them is the parser's, not the scenario's.
std::string_view TypeName(const json::value& v) {
  switch (v.kind()) {
    case json::kind::null:
      return "null";
    case json::kind::bool_:
      return "a boolean";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
      return "a number";
    case json::kind::string:
      return "a text";
    case json::kind::array:
      return "an array";
    case json::kind::object:
      return "an object";
  }
  return "a value";
}

// Shows a number with at most six significant digits and no trailing zeros: 2.5 stays "2.5" and
// 1234567 becomes "1.23457e+06". It is meant for messages, not for values that are kept.
// std::to_string would show 2.5 as "2.500000".
std::string NumberText(double n) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", n);
  return text;
}

// Where a value sits: inside which step (empty outside the steps) and under which field path.
struct Place {
  std::string step;  // "step 4 (login)"
  std::string path;  // "devices[1].reachability"

  // Returns a new Place one level deeper and leaves this one as it is. The dot is left out at the
  // top, so "devices" comes from an empty path and "devices[1].name" from "devices[1]".
  Place Member(std::string_view key) const {
    return {step, path.empty() ? std::string(key) : path + "." + std::string(key)};
  }
  // The index counts from 0, as in JSON paths, while step numbers count from 1.
  Place Element(std::size_t index) const { return {step, path + "[" + std::to_string(index) + "]"}; }
  // Ends the parse by throwing. For step "step 4 (login)" and path "user" the position reads: step
  // 4 (login), field "user". Outside the steps it is just the field, and with both parts empty the
  // message stands alone. Being [[noreturn]], it lets callers go on after a failed check without
  // an else.
  [[noreturn]] void Fail(std::string what) const {
    std::string where = step;
    if (!path.empty()) where += (where.empty() ? "" : ", ") + std::string("field ") + Quoted(path);
    throw ScenarioError(std::move(where), std::move(what));
  }
};

// --- values -------------------------------------------------------------------------------------

const json::object& AsObject(const json::value& v, const Place& at) {
  // The reference returned here, as in AsArray, points into the parsed tree, so it must not be
  // used after the tree is gone.
  if (!v.is_object()) at.Fail("expected an object, got " + std::string(TypeName(v)));
  return v.get_object();
}
const json::array& AsArray(const json::value& v, const Place& at) {
  if (!v.is_array()) at.Fail("expected an array, got " + std::string(TypeName(v)));
  return v.get_array();
}
std::string AsString(const json::value& v, const Place& at) {
  if (!v.is_string()) at.Fail("expected a text, got " + std::string(TypeName(v)));
  return std::string(v.get_string());
}
bool AsBool(const json::value& v, const Place& at) {
  if (!v.is_bool()) at.Fail("expected true or false, got " + std::string(TypeName(v)));
  return v.get_bool();
}
// Accepts a whole number from `low` to `high`, both included. The JSON parser keeps the way a
// number was written: 3 arrives as an integer, but 3.0 arrives as a double and is refused.
std::int64_t AsInteger(const json::value& v, const Place& at, std::int64_t low, std::int64_t high) {
  std::optional<std::int64_t> n;
  if (v.is_int64()) n = v.get_int64();
  // The parser uses the unsigned kind for values too large for int64. The comparison comes before
  // the cast so that such a value leaves `n` empty and is refused, rather than wrapping round to a
  // negative number.
  if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    n = static_cast<std::int64_t>(v.get_uint64());
  if (!n) {
    if (v.is_number()) at.Fail("expected a whole number, got " + NumberText(v.to_number<double>()));
    at.Fail("expected a whole number, got " + std::string(TypeName(v)));
  }
  if (*n < low || *n > high)
    at.Fail("expected a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", got " +
            std::to_string(*n));
  return *n;
}
// The upper limit is the largest int32, so the cast cannot lose anything. Negative numbers are
// refused unless the caller passes a lower `low`.
std::int32_t AsInt32(const json::value& v, const Place& at, std::int32_t low = 0) {
  return static_cast<std::int32_t>(AsInteger(v, at, low, std::numeric_limits<std::int32_t>::max()));
}
// Takes whole and fractional numbers, so 1 and 0.25 are both good.
double AsSeconds(const json::value& v, const Place& at) {
  if (!v.is_number()) at.Fail("expected a number of seconds, got " + std::string(TypeName(v)));
  const double s = v.to_number<double>();
  // Zero is refused and 86400 itself is accepted. Written as a negated range, the test would also
  // refuse a NaN, for which each comparison is false.
  if (!(s > 0 && s <= 86400)) at.Fail("expected more than 0 and at most 86400 seconds, got " + NumberText(s));
  return s;
}
// The rule is the game server's own IsValidId, so an id accepted here has the form the server
// uses. The text in brackets repeats that rule by hand.
std::string AsId(const json::value& v, const Place& at) {
  auto id = AsString(v, at);
  if (!gameserver::IsValidId(id)) at.Fail("not a valid id: " + Quoted(id) + " (1 to 64 letters, digits, '_' or '-')");
  return id;
}
// Checks the form of the ids only; whether they belong to someone is not looked up. A bad one is
// reported with its index, such as friends[2].
std::vector<std::string> AsIds(const json::value& v, const Place& at) {
  std::vector<std::string> ids;
  const auto& array = AsArray(v, at);
  for (std::size_t i = 0; i < array.size(); ++i) ids.push_back(AsId(array[i], at.Element(i)));
  return ids;
}
// One number per level, by position, each 0 or more. The length is tested before the loop, so an
// overlong list is refused without reading its elements.
std::vector<std::int32_t> AsLevels(const json::value& v, const Place& at) {
  const auto& array = AsArray(v, at);
  if (array.size() > gameserver::kMaxLevels) at.Fail("more than " + std::to_string(gameserver::kMaxLevels) + " levels");
  std::vector<std::int32_t> levels;
  for (std::size_t i = 0; i < array.size(); ++i) levels.push_back(AsInt32(array[i], at.Element(i)));
  return levels;
}
// Keeps the counters as name and value pairs in the order of the document. Counters that are not
// named are left out rather than set to 0, and values are 0 or more.
std::vector<std::pair<std::string, std::int32_t>> AsCounters(const json::value& v, const Place& at) {
  std::vector<std::pair<std::string, std::int32_t>> counters;
  for (const auto& member : AsObject(v, at)) {
    const std::string key(member.key());
    const auto& names = gameserver::kCounterNames;
    // The message spells the names out by hand, so a change to kCounterNames has to be repeated
    // there.
    if (std::find(names.begin(), names.end(), key) == names.end())
      at.Member(key).Fail(
          "unknown counter; the counters are Lifes, Gems, ExtraMoves, Stripes, ExtraTime, Bomb, "
          "Colorful_bomb, Hand, Random_color, Packages");
    counters.emplace_back(key, AsInt32(member.value(), at.Member(key)));
  }
  return counters;
}
// A preference is a text or an int32. Unlike the other numbers here it may be negative, so the
// whole int32 range is passed. Booleans are refused by the test above the cast, fractions by
// AsInteger.
engine::PrefValue AsPrefValue(const json::value& v, const Place& at) {
  if (v.is_string()) return std::string(v.get_string());
  if (!v.is_number()) at.Fail("expected a whole number or a text, got " + std::string(TypeName(v)));
  return static_cast<std::int32_t>(
      AsInteger(v, at, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// An object whose members are read one by one; whatever is left unread is an unknown field.
class Fields {
 public:
  // object_ is declared before at_ and so is initialised first: AsObject still sees the full
  // position in `at` before it is moved away. Changing the order of the two members would break
  // the message for a value that is not an object.
  Fields(const json::value& v, Place at) : object_(AsObject(v, at)), at_(std::move(at)) {}

  const Place& at() const { return at_; }
  Place Member(std::string_view key) const { return at_.Member(key); }
  // Only looks; the member does not count as read. A field tested with Has and then not fetched is
  // still reported by Finish.
  bool Has(std::string_view key) const { return object_.contains(key); }

  // Returns null when the member is absent, and otherwise marks it as read. A member written as
  // null is present: the caller gets a pointer to a JSON null, which the type checks then refuse.
  const json::value* Optional(std::string_view key) {
    const auto* v = object_.if_contains(key);
    if (v) used_.insert(std::string(key));
    return v;
  }
  // `what` says what the field is for and completes the message, as in "missing: the device's
  // name".
  const json::value& Required(std::string_view key, std::string_view what) {
    const auto* v = Optional(key);
    if (!v) Member(key).Fail("missing: " + std::string(what));
    return *v;
  }

  // An empty text counts as present and passes; callers that need more than that check it
  // themselves.
  std::string String(std::string_view key, std::string_view what) { return AsString(Required(key, what), Member(key)); }
  std::optional<std::string> OptString(std::string_view key) {
    const auto* v = Optional(key);
    return v ? std::optional(AsString(*v, Member(key))) : std::nullopt;
  }
  std::optional<bool> OptBool(std::string_view key) {
    const auto* v = Optional(key);
    return v ? std::optional(AsBool(*v, Member(key))) : std::nullopt;
  }
  std::int32_t Int32(std::string_view key, std::string_view what, std::int32_t low = 0) {
    return AsInt32(Required(key, what), Member(key), low);
  }
  // One of `choices`; `fallback` when the field is absent (required when there is no fallback).
  std::string Choice(std::string_view key, std::initializer_list<std::string_view> choices,
                     std::optional<std::string_view> fallback = std::nullopt) {
    // With a fallback the field may be absent; without one, Required throws and lists the choices.
    // So `v` is null only when there is a fallback, which is what makes reading *fallback on the
    // next line valid.
    const auto* v = fallback ? Optional(key) : &Required(key, "one of " + JoinQuoted(choices));
    if (!v) return std::string(*fallback);
    // The fallback applies only to an absent field. A value that is present but not among the
    // choices is an error and does not fall back.
    auto text = AsString(*v, Member(key));
    if (std::find(choices.begin(), choices.end(), text) == choices.end())
      Member(key).Fail("expected one of " + JoinQuoted(choices) + ", got " + Quoted(text));
    return text;
  }

  // Every member must have been read.
  void Finish() const {
    // Must come after the last read, since a member not yet fetched would look unknown. It reports
    // the first such member in document order, and it does not run by itself: each object that
    // should refuse stray fields needs its own call.
    for (const auto& member : object_)
      if (!used_.count(std::string(member.key()))) Member(member.key()).Fail("unknown field");
  }

 private:
  // Refers to the parsed tree and does not own it, so a Fields must not outlive the JSON value it
  // was made from.
  const json::object& object_;
  Place at_;
  // The names found by Optional or Required. Absent ones are not added.
  std::set<std::string, std::less<>> used_;
};

// --- the scenario's parts -----------------------------------------------------------------------

struct Parser {
  // Filled part by part and moved out at the end. Lookups during the parse see what has been read
  // so far, which is why the parts are read in a fixed order.
  Scenario s;

  // Reads the users completely before the friendships, so a friendship may name users in any order
  // but not one missing from the list.
  void Facebook(const json::value& v) {
    Fields f(v, {{}, "facebook"});
    const auto& users = f.Required("users", "the simulated Facebook's users");
    const auto& list = AsArray(users, f.Member("users"));
    for (std::size_t i = 0; i < list.size(); ++i) {
      Fields u(list[i], f.Member("users").Element(i));
      FacebookUser user;
      user.id = AsId(u.Required("id", "the user's Facebook id"), u.Member("id"));
      // This user is not in the list yet, so a match can only be an earlier one, and the error
      // points at the second of the two.
      if (s.FindUser(user.id)) u.Member("id").Fail("a second user with the id " + Quoted(user.id));
      user.firstName = u.String("firstName", "the user's first name");
      user.email = u.OptString("email").value_or("");
      // A user has the app unless the scenario says "usesApp": false.
      user.usesApp = u.OptBool("usesApp").value_or(true);
      u.Finish();
      s.users.push_back(std::move(user));
    }
    if (const auto* friendships = f.Optional("friendships")) {
      const auto& pairs = AsArray(*friendships, f.Member("friendships"));
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Place at = f.Member("friendships").Element(i);
        const auto& pair = AsArray(pairs[i], at);
        // The length is checked before elements 0 and 1 are read below.
        if (pair.size() != 2) at.Fail("expected two user ids, got " + std::to_string(pair.size()) + " values");
        auto a = KnownUser(pair[0], at.Element(0));
        auto b = KnownUser(pair[1], at.Element(1));
        if (a == b) at.Fail("a user cannot be their own friend");
        s.friendships.emplace_back(std::move(a), std::move(b));
      }
    }
    f.Finish();
  }

  // Returns a copy of the id once it is known to belong to a simulated user. The form is checked
  // first, so a malformed id is reported as such and not as a missing user.
  std::string KnownUser(const json::value& v, const Place& at) {
    auto id = AsId(v, at);
    if (!s.FindUser(id)) at.Fail("no Facebook user has the id " + Quoted(id));
    return id;
  }

  // Reads the records the server starts with. A player's id and friends are checked for form only,
  // not against the Facebook users, so a record can belong to someone the simulated Facebook does
  // not know.
  void Server(const json::value& v) {
    Fields f(v, {{}, "server"});
    if (const auto* players = f.Optional("players")) {
      const auto& list = AsArray(*players, f.Member("players"));
      for (std::size_t i = 0; i < list.size(); ++i) {
        Fields p(list[i], f.Member("players").Element(i));
        PlayerSeed seed;
        seed.fbId = AsId(p.Required("fbId", "the player's Facebook id"), p.Member("fbId"));
        // The seed is added to s.players only at the end of the loop body, so it is compared with
        // the earlier records and not with itself.
        for (const auto& other : s.players)
          if (other.fbId == seed.fbId) p.Member("fbId").Fail("a second record for " + Quoted(seed.fbId));
        seed.name = p.OptString("name").value_or("");
        seed.email = p.OptString("email").value_or("");
        // Scores, stars and friends are set only when named, so a list left out stays distinct
        // from an empty one.
        if (const auto* x = p.Optional("scores")) seed.scores = AsLevels(*x, p.Member("scores"));
        if (const auto* x = p.Optional("stars")) {
          seed.stars = AsLevels(*x, p.Member("stars"));
          // AsLevels has already refused negative numbers, so only the upper end is tested. For
          // stars [3, 4] the error points at stars[1].
          for (std::size_t level = 0; level < seed.stars->size(); ++level)
            if ((*seed.stars)[level] > 3) p.Member("stars").Element(level).Fail("stars go from 0 to 3");
        }
        if (const auto* x = p.Optional("counters")) seed.counters = AsCounters(*x, p.Member("counters"));
        if (const auto* x = p.Optional("friends")) seed.friends = AsIds(*x, p.Member("friends"));
        p.Finish();
        s.players.push_back(std::move(seed));
      }
    }
    f.Finish();
  }

  // The reverse of ReachabilityName. Choice lets just three words through, so the last return
  // stands for "wifi".
  engine::NetworkReachability Reachability(Fields& f, std::string_view key, std::string_view fallback) {
    const auto name = f.Choice(key, {"wifi", "carrier", "none"}, fallback);
    if (name == "none") return engine::NetworkReachability::NotReachable;
    if (name == "carrier") return engine::NetworkReachability::ReachableViaCarrierDataNetwork;
    return engine::NetworkReachability::ReachableViaLocalAreaNetwork;
  }

  // Needs the users, because "signedInAs" must name one of them.
  void Devices(const json::value& v) {
    const Place at{{}, "devices"};
    const auto& list = AsArray(v, at);
    if (list.empty()) at.Fail("a scenario needs at least one device");
    for (std::size_t i = 0; i < list.size(); ++i) {
      Fields f(list[i], at.Element(i));
      DeviceSpec device;
      device.name = f.String("name", "the device's name");
      // The name becomes a folder name, so path separators are refused, and the ban on a leading
      // dot also rules out "." and "..". The test for an empty name comes first because front()
      // needs at least one character.
      const bool plain = !device.name.empty() && device.name.size() <= 64 && device.name.front() != '.' &&
                         std::all_of(device.name.begin(), device.name.end(), [](char c) {
                           // isalnum is undefined for negative values, and a char above 127 can be
                           // negative, hence the cast.
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
                         });
      // "server.json" would pass the character rules, so it is refused by name.
      if (!plain || device.name == "server.json")
        f.Member("name").Fail(
            "a device's name names its output folder: 1 to 64 letters, digits, '.', '_' or '-', "
            "not starting with '.', not \"server.json\"; got " +
            Quoted(device.name));
      if (FindDevice(device.name)) f.Member("name").Fail("a second device named " + Quoted(device.name));
      if (const auto* user = f.Optional("signedInAs")) device.signedInAs = KnownUser(*user, f.Member("signedInAs"));
      device.reachability = Reachability(f, "reachability", "wifi");
      device.server = f.OptString("server");
      // Looks at the start of the address only, and in lower case; the rest of the text is not
      // examined.
      if (device.server && !device.server->starts_with("http://") && !device.server->starts_with("https://"))
        f.Member("server").Fail("expected an http:// or https:// address, got " + Quoted(*device.server));
      // The keys are free, so they are iterated and not checked by a Fields; only the values have
      // to be a text or a whole number.
      if (const auto* prefs = f.Optional("prefs"))
        for (const auto& member : AsObject(*prefs, f.Member("prefs")))
          device.prefs[std::string(member.key())] = AsPrefValue(member.value(), f.Member("prefs").Member(member.key()));
      f.Finish();
      s.devices.push_back(std::move(device));
    }
  }

  // Null when no device has the name. The pointer goes into s.devices and is not valid after
  // another device is added.
  const DeviceSpec* FindDevice(std::string_view name) const {
    auto it = std::find_if(s.devices.begin(), s.devices.end(), [&](const DeviceSpec& d) { return d.name == name; });
    return it == s.devices.end() ? nullptr : &*it;
  }

  // --- steps ------------------------------------------------------------------------------------

  std::string KnownDevice(const json::value& v, const Place& at) {
    auto name = AsString(v, at);
    if (!FindDevice(name)) at.Fail("no device is named " + Quoted(name));
    return name;
  }

  // Reads "device" as a list of names. Even a single name gives a list with one entry, so the rest
  // of the code has one form to handle. Where `several` is false, an array falls through to
  // KnownDevice, which refuses it as not being a text.
  std::vector<std::string> StepDevices(Fields& f, bool several) {
    const auto& v = f.Required("device", several ? "the device's name, or a list of names" : "the device's name");
    if (v.is_array() && several) {
      std::vector<std::string> names;
      const auto& list = v.get_array();
      if (list.empty()) f.Member("device").Fail("an empty list of devices");
      for (std::size_t i = 0; i < list.size(); ++i) {
        auto name = KnownDevice(list[i], f.Member("device").Element(i));
        // Compares with the names already taken, so for ["a", "b", "a"] the error points at
        // device[2].
        if (std::find(names.begin(), names.end(), name) != names.end())
          f.Member("device").Element(i).Fail(Quoted(name) + " is listed twice");
        names.push_back(std::move(name));
      }
      return names;
    }
    return {KnownDevice(v, f.Member("device"))};
  }

  // Turns the name into its enum value through its index in kBoostKeys, which therefore has to be
  // in the order of BoostType. The names given to Choice have to be the same as those in
  // kBoostKeys, or one could pass the check and not be found by the loop.
  kit::BoostType Boost(Fields& f) {
    const auto name = f.Choice(
        "boost", {"ExtraMoves", "Stripes", "ExtraTime", "Bomb", "Colorful_bomb", "Hand", "Random_color", "Packages"});
    for (std::size_t i = 0; i < kit::kBoostKeys.size(); ++i)
      if (kit::kBoostKeys[i] == name) return static_cast<kit::BoostType>(i);
    // Not reached while both lists of names agree; it is there because the function must return
    // something.
    return kit::BoostType::ExtraMoves;
  }

  // "run" is the default for log and toast expectations alike, since both read the field through
  // here.
  static Since SinceOf(Fields& f) {
    return f.Choice("since", {"run", "start"}, "run") == "start" ? Since::Start : Since::Run;
  }

  // Builds the outcome of the log-in from "result". CheckFieldNames lets "user" and "error"
  // through for any log-in, so the combinations are judged here: {"result": "cancel", "user":
  // "u1"} is refused with a reason instead of a bare "unknown field".
  LoginStep Login(Fields& f) {
    const auto result = f.Choice("result", {"accept", "cancel", "error", "empty", "none"}, "accept");
    if (result != "error" && f.Has("error"))
      f.Member("error").Fail("only a log-in that ends in an error (\"result\": \"error\") has an error text");
    if (result == "accept") {
      auto user = KnownUser(f.Required("user", "who logs in (a Facebook user id)"), f.Member("user"));
      return {fb::LoginOutcome::AcceptAs(std::move(user))};
    }
    if (f.Has("user")) f.Member("user").Fail("only an accepted log-in names a user");
    // Without an "error" field the log-in still fails, with a standard text.
    if (result == "error") return {fb::LoginOutcome::Fail(f.OptString("error").value_or("Login failed"))};
    if (result == "cancel") return {fb::LoginOutcome::Cancel()};
    if (result == "empty") return {fb::LoginOutcome::Empty()};
    // What is left is "none", since Choice has refused all other words.
    return {fb::LoginOutcome::NoResult()};
  }

  // Works like Login: fields that do not suit the result are refused first, then the outcome is
  // built. With neither field given, the request is about a life and is sent, which makes "to"
  // required.
  AskStep Ask(Fields& f) {
    AskStep ask;
    ask.gems = f.Choice("for", {"life", "gems"}, "life") == "gems";
    const auto result = f.Choice("result", {"send", "cancel", "error", "none"}, "send");
    if (result != "error" && f.Has("error"))
      f.Member("error").Fail("only a dialog that ends in an error (\"result\": \"error\") has an error text");
    if (result != "send" && f.Has("to")) f.Member("to").Fail("only a sent request has recipients");
    if (result == "send") {
      const auto& list = AsArray(f.Required("to", "the friends the request goes to"), f.Member("to"));
      if (list.empty()) f.Member("to").Fail("a request goes to at least one friend");
      std::vector<std::string> to;
      // Recipients have to be simulated users, not merely well-formed ids.
      for (std::size_t i = 0; i < list.size(); ++i) to.push_back(KnownUser(list[i], f.Member("to").Element(i)));
      ask.outcome = fb::AppRequestOutcome::Send(std::move(to));
    } else if (result == "error") {
      ask.outcome = fb::AppRequestOutcome::Fail(f.OptString("error").value_or("Request failed"));
    } else {
      ask.outcome = result == "cancel" ? fb::AppRequestOutcome::Cancel() : fb::AppRequestOutcome::NoResult();
    }
    return ask;
  }

  WaitStep Wait(Fields& f) {
    const bool frames = f.Has("frames"), seconds = f.Has("seconds"), until = f.Has("until");
    // The three flags add up as 0 or 1 each, so "frames" together with "until" gives 2 and is
    // refused, as is a wait that names none and gives 0.
    if (frames + seconds + until != 1) f.at().Fail("a wait takes exactly one of \"frames\", \"seconds\" or \"until\"");
    WaitStep w;
    if (frames) {
      w.kind = WaitStep::Kind::Frames;
      w.frames = AsInteger(*f.Optional("frames"), f.Member("frames"), 1, 10'000'000);
    } else if (seconds) {
      w.kind = WaitStep::Kind::Seconds;
      w.seconds = AsSeconds(*f.Optional("seconds"), f.Member("seconds"));
    } else {
      // Called for its effects and not for its result: it refuses any text but "idle" and marks
      // the field as read, without which Finish would report it.
      f.Choice("until", {"idle"});
      w.kind = WaitStep::Kind::Idle;
    }
    return w;
  }

  // Reads one expectation and, for the kinds that look at a device, also sets step.devices; server
  // and facebook expectations leave it empty. A field that belongs to another kind, such as
  // "equals" beside "log", is not read here and is then reported by Finish in ParseStep.
  ExpectStep Expect(Fields& f, Step& step) {
    static constexpr std::array<std::string_view, 8> kKinds = {"pref",     "log",    "toast", "screen",
                                                               "signedIn", "server", "inbox", "facebook"};
    std::vector<std::string_view> given;
    for (auto k : kKinds)
      if (f.Has(k)) given.push_back(k);
    // The number found is added only when there is more than one, so that {"log": ..., "toast":
    // ...} ends in "got 2".
    if (given.size() != 1)
      f.at().Fail("an expect takes exactly one of " + JoinQuoted(kKinds) +
                  (given.empty() ? std::string() : ", got " + std::to_string(given.size())));
    const auto kind = given.front();
    if (kind == "server") {
      if (f.Has("device")) f.Member("device").Fail("a server expectation looks at the server, not at a device");
      return ServerExpect(f);
    }
    if (kind == "facebook") {
      // "device" is a legal field of an expect step in general, so it needs its own refusal here.
      if (f.Has("device")) f.Member("device").Fail("a facebook expectation looks at Facebook, not at a device");
      Fields fb(*f.Optional("facebook"), f.Member("facebook"));
      FacebookExpect e;
      e.recipient =
          KnownUser(fb.Required("requestsTo", "the user whose app requests are counted"), fb.Member("requestsTo"));
      e.count = static_cast<std::size_t>(
          AsInteger(fb.Required("count", "how many requests wait for the user"), fb.Member("count"), 0, 1'000'000));
      fb.Finish();
      return {e};
    }
    step.devices = StepDevices(f, false);
    if (kind == "pref") {
      PrefExpect e{f.String("pref", "a preference key"), std::nullopt};
      const auto* equals = f.Optional("equals");
      const auto absent = f.OptBool("absent");
      // Passes for "equals" alone or "absent": true alone. Both together compare true with true
      // and neither compares false with false, and either is refused. The last part refuses
      // "absent": false even beside "equals", as it would say nothing.
      if (!!equals == absent.value_or(false) || (absent && !*absent))
        f.at().Fail("a preference expectation takes \"equals\" (a value) or \"absent\": true");
      // An expected absence is not stored separately: it is the case where e.equals stays empty.
      if (equals) e.equals = AsPrefValue(*equals, f.Member("equals"));
      return {e};
    }
    if (kind == "log") {
      LogExpect e;
      e.text = f.String("log", "the log line's text");
      e.contains = f.Choice("match", {"exact", "contains"}, "exact") == "contains";
      e.present = f.OptBool("present").value_or(true);
      // Choice has no fallback here, so it may only be called when the field is there. Without
      // "level" the expectation keeps the level LogExpect starts with.
      if (f.Has("level")) {
        const auto level = f.Choice("level", {"log", "warning", "error"});
        e.level = level == "error"     ? engine::LogLevel::Error
                  : level == "warning" ? engine::LogLevel::Warning
                                       : engine::LogLevel::Log;
      }
      e.since = SinceOf(f);
      return {e};
    }
    if (kind == "inbox") {
      Fields in(*f.Optional("inbox"), f.Member("inbox"));
      InboxExpect e;
      // Keeps a count that is not named apart from a count of 0: the first gives nullopt, while
      // "gifts": 0 is a real expectation that there are none.
      auto count = [&](const char* name) -> std::optional<std::size_t> {
        const auto* x = in.Optional(name);
        if (!x) return std::nullopt;
        return static_cast<std::size_t>(AsInteger(*x, in.Member(name), 0, 1'000'000));
      };
      e.requests = count("requests");
      e.gifts = count("gifts");
      e.rewards = count("rewards");
      e.held = count("held");
      in.Finish();
      // Tests whether the counts are present, not their values, so {"requests": 0} is enough.
      if (!e.requests && !e.gifts && !e.rewards && !e.held)
        f.Member("inbox").Fail("an inbox expectation names \"requests\", \"gifts\", \"rewards\" or \"held\"");
      return {e};
    }
    if (kind == "toast") {
      ToastExpect e{f.String("toast", "the toast's text"), f.OptBool("present").value_or(true), SinceOf(f)};
      return {e};
    }
    if (kind == "screen") {
      ScreenExpect e{f.String("screen", "an object path, such as \"HUD/Gems\""), f.OptBool("shown"),
                     f.OptString("text")};
      // With only the path there would be nothing to compare.
      if (!e.shown && !e.text) f.at().Fail("a screen expectation takes \"shown\" or \"text\" (or both)");
      return {e};
    }
    // "signedIn" is the one kind left, so the field is known to be there and the pointer is not
    // null. A kind added to kKinds without a branch above would end up here and break that.
    return {SignedInExpect{AsBool(*f.Optional("signedIn"), f.Member("signedIn"))}};
  }

  // Reads the object under "server" with its own Fields, so stray names inside it are reported
  // with a path such as server.player.
  ExpectStep ServerExpect(Fields& outer) {
    Fields f(*outer.Optional("server"), outer.Member("server"));
    const bool player = f.Has("player"), request = f.Has("appRequest");
    // Equal flags mean both or neither.
    if (player == request) f.at().Fail("a server expectation names one \"player\" or one \"appRequest\"");
    if (player) {
      PlayerExpect e;
      e.fbId = AsId(*f.Optional("player"), f.Member("player"));
      e.exists = f.OptBool("exists").value_or(true);
      e.name = f.OptString("name");
      e.email = f.OptString("email");
      if (const auto* x = f.Optional("scores")) e.scores = AsLevels(*x, f.Member("scores"));
      if (const auto* x = f.Optional("stars")) e.stars = AsLevels(*x, f.Member("stars"));
      if (const auto* x = f.Optional("counters")) e.counters = AsCounters(*x, f.Member("counters"));
      if (const auto* x = f.Optional("friends")) e.friends = AsIds(*x, f.Member("friends"));
      // Only fields named in the scenario are compared, and a record that must not exist has none.
      // The optionals are tested for presence, so an empty text or list counts as a field; the
      // counters are a plain list and are tested for entries.
      if (!e.exists && (e.name || e.email || e.scores || e.stars || !e.counters.empty() || e.friends))
        f.at().Fail("a record expected not to exist has no fields to compare");
      f.Finish();
      return {e};
    }
    AppRequestExpect e;
    e.reqId = AsId(*f.Optional("appRequest"), f.Member("appRequest"));
    e.exists = f.OptBool("exists").value_or(true);
    if (const auto* x = f.Optional("asker")) e.asker = AsId(*x, f.Member("asker"));
    if (const auto* x = f.Optional("recipients")) e.recipients = AsIds(*x, f.Member("recipients"));
    if (const auto* x = f.Optional("answerer")) {
      // Read as a text and not with AsId, because an empty answerer is allowed here and AsId would
      // refuse it.
      e.answerer = AsString(*x, f.Member("answerer"));
      if (!e.answerer->empty() && !gameserver::IsValidId(*e.answerer))
        f.Member("answerer").Fail("not a valid id: " + Quoted(*e.answerer));
    }
    if (const auto* x = f.Optional("payload")) {
      try {
        // Passes the value through the game server's own reader and writer, so the expected
        // payload is kept in the form PayloadJson produces, whatever the spacing in the scenario.
        // The server's RequestError is turned into a ScenarioError that names the field.
        e.payload = gameserver::PayloadJson(gameserver::ParsePayload(json::serialize(*x), "payload"));
      } catch (const gameserver::RequestError&) {
        f.Member("payload").Fail("expected {\"life\": N} or {\"gems\": N}");
      }
    }
    if (const auto* x = f.Optional("flag")) e.flag = static_cast<int>(AsInteger(*x, f.Member("flag"), 0, 2));
    if (!e.exists && (e.asker || e.recipients || e.answerer || e.payload || e.flag))
      f.at().Fail("a record expected not to exist has no fields to compare");
    f.Finish();
    return {e};
  }

  // The fields each step takes, besides "step", "note" and "settle". A misspelled field is named
  // before anything else, since it is usually why a required one seems to be missing.
  static void CheckFieldNames(const json::object& object, const Place& at, const std::string& kind) {
    // Has to agree with the branches of ParseStep. A kind missing here is refused before its
    // branch is reached, a field missing here is refused even if the branch reads it, and a kind
    // listed here without a branch would pass with no action set.
    static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> kFields = {
        {"start", {"device", "how"}},
        {"login", {"device", "result", "user", "error"}},
        {"logout", {"device"}},
        {"offline", {"device"}},
        {"online", {"device", "via"}},
        {"wait", {"frames", "seconds", "until"}},
        {"tap", {"device", "object"}},
        {"open-level", {"device", "level"}},
        {"start-level", {"device"}},
        {"win", {"device", "score"}},
        {"fail", {"device"}},
        {"give-up", {"device"}},
        {"map", {"device"}},
        {"add-gems", {"device", "count"}},
        {"spend-gems", {"device", "count"}},
        {"add-lives", {"device", "count"}},
        {"spend-life", {"device"}},
        {"buy-boost", {"device", "boost", "count", "price"}},
        {"spend-boost", {"device", "boost"}},
        {"damage-prefs", {"device"}},
        {"ask", {"device", "for", "result", "to", "error"}},
        {"open-requests", {"device"}},
        {"answer", {"device", "request"}},
        {"collect-gift", {"device", "request"}},
        {"collect-reward", {"device", "friend"}},
        {"open-link", {"device", "requests", "url"}},
        {"expect",
         {"device", "pref", "equals", "absent", "log", "match", "present", "level", "since", "toast", "screen", "shown",
          "text", "signedIn", "server", "inbox", "facebook"}},
    };
    auto it = std::find_if(kFields.begin(), kFields.end(), [&](const auto& entry) { return entry.first == kind; });
    if (it == kFields.end()) {
      std::string kinds;
      for (const auto& entry : kFields) kinds += (kinds.empty() ? "" : ", ") + std::string(entry.first);
      // The place already ends in the kind, as in "step 4 (lgoin)". Cutting it at " (" leaves
      // "step 4", so the unknown word appears once in the message and not twice.
      Place{at.step.substr(0, at.step.find(" (")), "step"}.Fail("unknown step " + Quoted(kind) + "; the steps are " +
                                                                kinds);
    }
    for (const auto& member : object) {
      const auto key = member.key();
      // "settle" is let through for wait and expect too; ParseStep refuses it there with a reason
      // of its own.
      if (key == "step" || key == "note" || key == "settle") continue;
      if (std::find(it->second.begin(), it->second.end(), key) == it->second.end()) {
        std::string fields;
        for (auto name : it->second) fields += (fields.empty() ? "" : ", ") + Quoted(name);
        // The hint leaves out "settle" for the two kinds that do not take it.
        at.Member(key).Fail("unknown field; a " + kind + " step takes " + fields + ", \"note\"" +
                            (kind == "wait" || kind == "expect" ? "" : " and \"settle\""));
      }
    }
  }

  // Reads one step in stages: first its kind, then the names of its fields, then the fields by
  // kind, and last "settle" and the check for unread members. `number` counts from 1 and appears
  // in each error of the step.
  Step ParseStep(const json::value& v, std::size_t number) {
    const Place at{"step " + std::to_string(number), {}};
    if (!v.is_object()) at.Fail("expected an object, got " + std::string(TypeName(v)));
    Step step;
    step.number = number;
    {
      // A first, short-lived reader that only fetches the kind, because the position used from
      // here on includes it. Its Finish is not called, since the other members are still unread.
      Fields head(v, at);
      step.kind = AsString(head.Required("step", "what the step does"), head.Member("step"));
    }
    Fields f(v, {"step " + std::to_string(number) + " (" + step.kind + ")", {}});
    // The second reader has its own record of what was read, so "step" has to be marked again or
    // Finish would call it unknown.
    f.Optional("step");
    CheckFieldNames(v.get_object(), f.at(), step.kind);
    step.note = f.OptString("note").value_or("");
    const std::string& k = step.kind;
    // For the steps that act on exactly one device. The others call StepDevices with true and
    // accept a list.
    auto device = [&] { step.devices = StepDevices(f, false); };

    if (k == "start") {
      step.devices = StepDevices(f, true);
      step.action = StartStep{f.Choice("how", {"quit", "kill"}, "quit") == "kill"};
    } else if (k == "login") {
      device();
      step.action = Login(f);
    } else if (k == "logout") {
      device();
      step.action = LogoutStep{};
    } else if (k == "offline") {
      step.devices = StepDevices(f, true);
      step.action = ReachabilityStep{engine::NetworkReachability::NotReachable};
    } else if (k == "online") {
      step.devices = StepDevices(f, true);
      step.action = ReachabilityStep{Reachability(f, "via", "wifi")};
      // Reachability also accepts "none", which would make an online step go offline, so that case
      // is turned away here.
      if (std::get<ReachabilityStep>(step.action).reachability == engine::NetworkReachability::NotReachable)
        f.Member("via").Fail("online goes through \"wifi\" or \"carrier\"; use the offline step to go offline");
    } else if (k == "wait") {
      step.action = Wait(f);
      // Waits and expectations do not settle; the other kinds keep the default from Step unless
      // the scenario gives "settle".
      step.settle = false;
    } else if (k == "tap") {
      device();
      step.action = TapStep{f.String("object", "the path of the object to tap, such as \"Canvas/LoginButton\"")};
    } else if (k == "open-level") {
      device();
      // Levels count from 1, so 0 is refused; a score, read further down, may be 0.
      step.action = OpenLevelStep{f.Int32("level", "the level's number", 1)};
    } else if (k == "start-level") {
      device();
      step.action = StartLevelStep{};
    } else if (k == "win") {
      device();
      step.action = WinStep{f.Int32("score", "the score the level is won with")};
    } else if (k == "fail") {
      device();
      step.action = FailStep{};
    } else if (k == "give-up") {
      device();
      step.action = GiveUpStep{};
    } else if (k == "map") {
      device();
      step.action = MapStep{};
    } else if (k == "add-gems" || k == "spend-gems" || k == "add-lives") {
      device();
      // Three step names share one action and differ only in its kind. The count is at least 1, so
      // spending is expressed by the kind and not by a negative number.
      const auto kind = k == "add-gems"     ? CountStep::Kind::AddGems
                        : k == "spend-gems" ? CountStep::Kind::SpendGems
                                            : CountStep::Kind::AddLives;
      step.action = CountStep{kind, f.Int32("count", "how many", 1)};
    } else if (k == "spend-life") {
      device();
      step.action = SpendLifeStep{};
    } else if (k == "buy-boost") {
      device();
      BuyBoostStep buy;
      buy.boost = Boost(f);
      // Assigned only when present, so BuyBoostStep's own defaults stand otherwise. The count has
      // to be at least 1, while a price of 0 is allowed.
      if (f.Has("count")) buy.count = f.Int32("count", "how many", 1);
      if (f.Has("price")) buy.price = f.Int32("price", "the price in gems");
      step.action = buy;
    } else if (k == "spend-boost") {
      device();
      step.action = SpendBoostStep{Boost(f)};
    } else if (k == "ask") {
      device();
      step.action = Ask(f);
    } else if (k == "open-requests") {
      step.devices = StepDevices(f, true);
      step.action = OpenRequestsStep{};
    } else if (k == "answer") {
      device();
      // The request is optional and taken as any text; its form is not checked here.
      step.action = AnswerStep{f.OptString("request")};
    } else if (k == "collect-gift") {
      device();
      step.action = CollectGiftStep{f.OptString("request")};
    } else if (k == "collect-reward") {
      device();
      CollectRewardStep collect;
      if (const auto* id = f.Optional("friend")) collect.friendId = KnownUser(*id, f.Member("friend"));
      step.action = collect;
    } else if (k == "open-link") {
      device();
      OpenLinkStep link{f.OptString("requests"), f.OptString("url")};
      // Equal means both or neither were given; exactly one is needed.
      if (!!link.requests == !!link.url) f.at().Fail("an open-link step takes \"requests\" (ids) or \"url\"");
      step.action = link;
    } else if (k == "damage-prefs") {
      step.devices = StepDevices(f, true);
      step.action = DamagePrefsStep{};
    } else if (k == "expect") {
      // Expect receives the step as well because it sets step.devices itself, depending on the
      // kind of expectation.
      step.action = Expect(f, step);
      step.settle = false;
    }
    if (const auto settle = f.OptBool("settle")) {
      // Tests the action rather than the name of the step, so it has to come after the branches
      // above have set it.
      if (std::holds_alternative<WaitStep>(step.action) || std::holds_alternative<ExpectStep>(step.action))
        f.Member("settle").Fail("only actions settle; a " + k + " step takes no \"settle\"");
      step.settle = *settle;
    }
    f.Finish();
    return step;
  }

  // Elements are read in order and numbered from 1, so list[0] is "step 1" in messages. An empty
  // list is accepted.
  void Steps(const json::value& v) {
    const auto& list = AsArray(v, {{}, "steps"});
    for (std::size_t i = 0; i < list.size(); ++i) s.steps.push_back(ParseStep(list[i], i + 1));
  }

  // Cross-checks once everything is read.
  void Check() {
    // Looks for players listed among their own friends. The path is put together by hand because
    // the JSON values are no longer at hand, and it has to match the one Server would give, such
    // as server.players[0].friends[2].
    for (std::size_t i = 0; i < s.players.size(); ++i)
      if (s.players[i].friends)
        for (std::size_t j = 0; j < s.players[i].friends->size(); ++j)
          if ((*s.players[i].friends)[j] == s.players[i].fbId)
            Place{{}, "server.players[" + std::to_string(i) + "].friends[" + std::to_string(j) + "]"}.Fail(
                "a player cannot be their own friend");
  }
};

// The line and column of a byte offset, for syntax errors.
std::string Position(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

// Throws ScenarioError both for broken JSON and for a scenario that breaks a rule. The name may
// come back empty; LoadScenario fills it in.
Scenario ParseScenario(std::string_view text) {
  json::stream_parser stream;
  boost::system::error_code ec;
  // The number of bytes taken is kept because it gives the position of a syntax error. Text that
  // breaks off early passes this call and fails in finish(), so the position is then the end of
  // the text.
  const std::size_t used = stream.write_some(text.data(), text.size(), ec);
  if (!ec) stream.finish(ec);
  if (ec) throw ScenarioError("", "not valid JSON at " + Position(text, used) + ": " + ec.message());
  // The tree has to live until the end of the function, since `f` and the readers made from it
  // hold references into it. The Scenario gets copies and does not depend on it.
  const json::value root = stream.release();

  Parser p;
  // Starts with an empty position, so paths begin with the name of the top-level field.
  Fields f(root, {});
  p.s.name = f.OptString("name").value_or("");
  p.s.description = f.OptString("description").value_or("");
  if (const auto* game = f.Optional("game")) {
    Fields g(*game, f.Member("game"));
    // Without "levels" the number of levels stays at the default in Scenario.
    if (const auto* levels = g.Optional("levels"))
      p.s.levels = static_cast<std::size_t>(AsInteger(*levels, g.Member("levels"), 1, 100'000));
    g.Finish();
  }
  p.Facebook(f.Required("facebook", "the simulated Facebook (its users)"));
  if (const auto* server = f.Optional("server")) p.Server(*server);
  p.Devices(f.Required("devices", "the devices, each with a name"));
  p.Steps(f.Required("steps", "the steps, in order"));
  p.Check();
  // Last, because the parts above are all read through `f`. A missing required part is therefore
  // reported before an unknown top-level field.
  f.Finish();
  // p.s is a member and not a local variable, so without std::move the return would copy the whole
  // scenario.
  return std::move(p.s);
}

Scenario LoadScenario(const std::filesystem::path& file) {
  // Opened in binary so that the text is not translated on the way in and error positions match
  // the bytes of the file.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ScenarioError("", "cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file is not a special case: it gives an empty text, which is refused as incomplete
  // JSON.
  auto scenario = ParseScenario(text.str());
  // A scenario without a name takes that of its file without the extension: login.json becomes
  // "login".
  if (scenario.name.empty()) scenario.name = file.stem().string();
  return scenario;
}

}  // namespace nectar::sim
