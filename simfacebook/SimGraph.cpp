/*
 * Answers Graph requests from the data of a SimFacebookWorld. AnswerGraph makes a short-lived
 * Graph for one viewer, and its Answer parses the path, checks the token rules, picks the node or
 * edge and serialises the result. A failure at any depth throws GraphFailure, which Answer catches
 * and turns into an error answer. Batch sends its items back through Answer, so an item that fails
 * there gets its own error entry while the others go on. Deleting an app request is the only
 * change made to the world.
 */
#include "simfacebook/SimGraph.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "platform/facebook/Base64Url.h"
#include "simfacebook/GraphPath.h"
#include "simfacebook/ProfilePicture.h"

namespace nectar::fb {
namespace {

namespace json = boost::json;

// The limit itself is accepted: 50 items pass and 51 are refused. Batch's error message spells the
// number out as text, so both must change together.
constexpr std::size_t kMaxBatch = 50;

// A Graph error; thrown inside this file only and turned into an error answer at its boundary.
struct GraphFailure {
  int status = 400;
  std::string message;
  std::string type = "OAuthException";
  int code = 100;
  // Zero stands for no subcode, and ErrorAnswer then leaves "error_subcode" out.
  int subcode = 0;
};

// Being [[noreturn]], a call can guard a null or empty value, and the code after it may use that
// value unchecked. The status is 400 whatever the code, so a token failure such as 190 also
// answers 400.
[[noreturn]] void Fail(std::string message, int code = 100) {
  throw GraphFailure{400, std::move(message), "OAuthException", code, 0};
}

// Delete gives this same answer for a request that does not exist and for one addressed to another
// user, so the viewer cannot tell the two apart.
[[noreturn]] void FailUnsupported(std::string_view method, std::string_view id) {
  throw GraphFailure{400,
                     "Unsupported " + std::string(method) + " request. Object with ID '" + std::string(id) +
                         "' does not exist, cannot be loaded due to missing permissions, or does not support this "
                         "operation. Please read the Graph API documentation at "
                         "https://developers.facebook.com/docs/graph-api",
                     "GraphMethodException", 100, 33};
}

std::string_view MethodName(HttpMethod method) {
  switch (method) {
    case HttpMethod::GET:
      return "get";
    case HttpMethod::POST:
      return "post";
    case HttpMethod::DELETE:
      return "delete";
  }
  // Reached just by a value that none of the cases names; it keeps every path returning a valid
  // view.
  return "get";
}

// Ignores case, so a batch may say "get" or "GET". The text is taken by value because it is
// upper-cased in place.
std::optional<HttpMethod> MethodFromText(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (text == "GET") return HttpMethod::GET;
  if (text == "POST") return HttpMethod::POST;
  if (text == "DELETE") return HttpMethod::DELETE;
  return std::nullopt;
}

GraphAnswer JsonAnswer(const json::value& value) { return {200, json::serialize(value), std::nullopt, {}}; }

// The message goes out twice: inside the JSON body, and in the answer's error field so that a
// caller can see the failure without parsing.
GraphAnswer ErrorAnswer(const GraphFailure& failure) {
  json::object error;
  error["message"] = failure.message;
  error["type"] = failure.type;
  error["code"] = failure.code;
  if (failure.subcode) error["error_subcode"] = failure.subcode;
  json::object body;
  body["error"] = std::move(error);
  return {failure.status, json::serialize(body), failure.message, {}};
}

// Guards the fields that have no nested list, so email{id} is an error instead of having its
// braces silently ignored.
void NoExpansion(const FieldSpec& field) {
  if (!field.children.empty()) Fail("(#100) Field " + field.name + " does not support field expansion");
}

[[noreturn]] void NonexistingField(const FieldSpec& field, std::string_view nodeType) {
  Fail("(#100) Tried accessing nonexisting field (" + field.name + ") on node type (" + std::string(nodeType) + ")");
}

std::vector<FieldSpec> Defaults(std::initializer_list<const char*> names) {
  std::vector<FieldSpec> fields;
  for (const char* name : names) fields.push_back({name, {}});
  return fields;
}

// A missing parameter gives the fallback. A present one must be a positive integer from its first
// character to its last: "", "0", "-5" and "50px" fail, as does a number too large for int. A
// valid number above kMaxPictureSide is lowered to that limit and is no error.
int SideParam(const GraphPath& path, const char* name, int fallback) {
  const std::string* text = path.Param(name);
  if (!text) return fallback;
  int value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || value <= 0)
    Fail("(#100) Param " + std::string(name) + " must be a positive integer");
  return std::min(value, kMaxPictureSide);
}

// Holds a reference to the world and a view of the viewer id, so it must not outlive the arguments
// it was built from.
class Graph {
 public:
  Graph(SimFacebookWorld& world, std::string_view viewer) : world_(world), viewer_(viewer) {}

  // The order of the checks decides which error a bad request gets: path first, then token, then
  // method, then user, then edge. inBatch is true for the items of a batch and keeps a batch from
  // nesting: an inner POST to "batch" ends as an unsupported request.
  GraphAnswer Answer(std::string_view pathText, HttpMethod method, const FormFields& form, bool inBatch) {
    try {
      auto path = ParseGraphPath(pathText);
      if (!path) Fail("(#100) Malformed path: " + std::string(pathText));
      const auto& segments = path->segments;
      // Tested before the token, because each item is checked for itself: a batch sent without a
      // token can still fetch public pictures. It also comes before the empty-path failure, since
      // a POST without segments is a batch.
      if (method == HttpMethod::POST && !inBatch &&
          (segments.empty() || (segments.size() == 1 && segments[0] == "batch")))
        return Batch(form);
      // Everything below reads segments[0], so an empty path has to stop here.
      if (segments.empty()) Fail("(#100) Missing 'id' parameter");
      // A user's profile picture is public: it needs no access token.
      const bool publicPicture =
          method == HttpMethod::GET && segments.size() == 2 && segments[1] == "picture" && segments[0] != "me";
      if (viewer_.empty() && !publicPicture) {
        if (segments[0] == "me")
          Fail("An active access token must be used to query information about the current user.", 2500);
        Fail("An access token is required to request this resource.", 104);
      }
      // Handled before Node, because the segment names an app request and would not be found among
      // the users.
      if (method == HttpMethod::DELETE) {
        if (segments.size() != 1) FailUnsupported("delete", pathText);
        return Delete(segments[0]);
      }
      if (method != HttpMethod::GET) FailUnsupported(MethodName(method), segments[0]);

      // The user is looked up before the edge is examined, so an unknown user with an unknown edge
      // reports the user.
      const SimUser& user = Node(segments[0]);
      if (segments.size() == 1) return JsonAnswer(User(user, Fields(*path, {"name", "id"})));
      if (segments.size() == 2) {
        if (segments[1] == "picture") return Picture(user, *path);
        if (segments[1] == "friends") return JsonAnswer(Friends(user, Fields(*path, {"name", "id"})));
        if (segments[1] == "apprequests") {
          auto edge = Requests(user, Fields(*path, {"from", "to", "message", "data", "id"}));
          return JsonAnswer(edge ? json::value(std::move(*edge)) : json::value(json::object{{"data", json::array()}}));
        }
      }
      // Reached by an unknown edge or a path of more than two segments. For "7/photos/big" the
      // message names "/photos/big".
      std::string rest;
      for (std::size_t i = 1; i < segments.size(); ++i) rest += "/" + segments[i];
      Fail("Unknown path components: " + rest, 2500);
    } catch (const GraphFailure& failure) {
      return ErrorAnswer(failure);
    }
  }

 private:
  // Defaults apply only when "fields" is absent; a list that is present replaces them altogether.
  static std::vector<FieldSpec> Fields(const GraphPath& path, std::initializer_list<const char*> defaults) {
    const std::string* text = path.Param("fields");
    if (!text) return Defaults(defaults);
    std::size_t errorAt = 0;
    auto fields = ParseFields(*text, errorAt);
    if (!fields)
      Fail("Syntax error \"Expected a field name or an end of list\" at character " + std::to_string(errorAt) + ": " +
               *text,
           2500);
    return std::move(*fields);
  }

  // Resolves "me" to the viewer and other ids to themselves. An unknown id fails in one of three
  // ways: "me" blames the token, an all-digit id such as "123" counts as a missing object, and
  // text such as "bob" counts as an unknown alias with status 404.
  const SimUser& Node(const std::string& id) {
    const SimUser* user = world_.FindUser(id == "me" ? viewer_ : std::string_view(id));
    if (user) return *user;
    if (id == "me") Fail("Error validating access token: the user is not known.", 190);
    if (!id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
      FailUnsupported("get", id);
    throw GraphFailure{404, "(#803) Some of the aliases you requested do not exist: " + id, "OAuthException", 803, 0};
  }

  // Builds one user node, and calls itself through Friends for nested lists; the nesting of the
  // requested fields bounds the depth. An expansion without braces has its own defaults:
  // apprequests gives just ids here, while the direct edge gives five fields.
  json::object User(const SimUser& user, const std::vector<FieldSpec>& fields) {
    json::object out;
    for (const auto& field : fields) {
      if (field.name == "friends") {
        out["friends"] = Friends(user, field.children.empty() ? Defaults({"name", "id"}) : field.children);
      } else if (field.name == "apprequests") {
        if (auto edge = Requests(user, field.children.empty() ? Defaults({"id"}) : field.children))
          out["apprequests"] = std::move(*edge);
      } else if (field.name == "picture") {
        NoExpansion(field);
        out["picture"] = PictureData(user, 50, 50);
      } else {
        NoExpansion(field);
        if (field.name == "id")
          out["id"] = user.id;
        else if (field.name == "first_name" || field.name == "name")
          out[field.name] = user.firstName;
        else if (field.name == "email") {
          // Another user's email, or an empty one, is left out without an error.
          if (user.id == viewer_ && !user.email.empty()) out["email"] = user.email;
        } else
          NonexistingField(field, "User");
      }
    }
    // Edge reads "id" from the first and last nodes to make its cursors, so a node needs one even
    // when the caller did not ask for it.
    if (!out.contains("id")) out["id"] = user.id;
    return out;
  }

  // Empty message and data are omitted. A sender or recipient the world does not know still
  // appears, with an empty name and the stored id.
  json::object Request(const SimAppRequest& request, const std::vector<FieldSpec>& fields) {
    json::object out;
    for (const auto& field : fields) {
      NoExpansion(field);
      if (field.name == "id")
        out["id"] = request.id;
      else if (field.name == "message") {
        if (!request.message.empty()) out["message"] = request.message;
      } else if (field.name == "data") {
        if (!request.data.empty()) out["data"] = request.data;
      } else if (field.name == "from" || field.name == "to") {
        const std::string& id = field.name == "from" ? request.from : request.to;
        const SimUser* person = world_.FindUser(id);
        out[field.name] = json::object{{"name", person ? person->firstName : std::string()}, {"id", id}};
      } else
        NonexistingField(field, "AppRequest");
    }
    if (!out.contains("id")) out["id"] = request.id;
    return out;
  }

  // Wraps nodes in "data" and adds cursors, the encoded ids of the first and last node. With a
  // single node both cursors are equal; with none "paging" is left out.
  static json::object Edge(json::array data) {
    std::optional<json::object> paging;
    if (!data.empty()) {
      auto cursor = [](const json::value& node) { return Base64UrlEncode(json::value_to<std::string>(node.at("id"))); };
      paging =
          json::object{{"cursors", json::object{{"before", cursor(data.front())}, {"after", cursor(data.back())}}}};
    }
    json::object edge;
    // The cursors must be computed before this move empties the array.
    edge["data"] = std::move(data);
    if (paging) edge["paging"] = std::move(*paging);
    return edge;
  }

  // The list and the count differ on purpose: with five friends of whom two use the app, "data"
  // has two nodes and "total_count" is 5.
  json::object Friends(const SimUser& user, const std::vector<FieldSpec>& fields) {
    json::array data;
    for (const auto& id : world_.AppFriendsOf(user.id))
      if (const SimUser* friendUser = world_.FindUser(id)) data.push_back(User(*friendUser, fields));
    json::object edge = Edge(std::move(data));
    edge["summary"] = json::object{{"total_count", world_.FriendsOf(user.id).size()}};
    return edge;
  }

  // Null when the user has no requests: Graph then leaves the expansion out.
  std::optional<json::object> Requests(const SimUser& user, const std::vector<FieldSpec>& fields) {
    json::array data;
    for (const auto& request : world_.RequestsTo(user.id)) data.push_back(Request(request, fields));
    if (data.empty()) return std::nullopt;
    return Edge(std::move(data));
  }

  json::object PictureData(const SimUser& user, int width, int height) {
    json::object data;
    data["height"] = height;
    data["is_silhouette"] = false;
    data["url"] = world_.PictureUrl(user.id, width, height);
    data["width"] = width;
    return json::object{{"data", std::move(data)}};
  }

  // The type sets a square side, which width and height then override. type=large gives 200 by
  // 200, width=120 alone gives 120 by 120 because height follows width, and height=80 alone gives
  // 50 by 80.
  GraphAnswer Picture(const SimUser& user, const GraphPath& path) {
    int side = 50;
    if (const std::string* type = path.Param("type")) {
      if (*type == "normal")
        side = 100;
      else if (*type == "large")
        side = 200;
      else if (*type != "square" && *type != "small" && *type != "album")
        Fail("(#100) type must be one of the following values: small, normal, album, large, square");
    }
    const int width = SideParam(path, "width", side);
    const int height = SideParam(path, "height", path.Param("width") ? width : side);
    const std::string* redirect = path.Param("redirect");
    // Just "false" and "0" ask for the JSON description; with other values, or none, the PNG bytes
    // are the answer and the body stays empty.
    if (redirect && (*redirect == "false" || *redirect == "0")) return JsonAnswer(PictureData(user, width, height));
    return {200, {}, std::nullopt, world_.PicturePng(user.id, width, height)};
  }

  // A bare request id is completed with the viewer: "111" asked by user 7 becomes "111_7". A full
  // id is used as given, so the recipient is compared as well.
  GraphAnswer Delete(const std::string& id) {
    const bool full = id.find('_') != std::string::npos;
    const std::string fullId = full ? id : id + "_" + std::string(viewer_);
    const auto& requests = world_.appRequests();
    auto it = std::find_if(requests.begin(), requests.end(), [&](const auto& r) { return r.id == fullId; });
    if (it == requests.end() || it->to != viewer_) FailUnsupported("delete", id);
    // The iterator points into the world's own list, so it must not be used after this call.
    world_.DeleteAppRequest(fullId);
    return JsonAnswer(json::object{{"success", true}});
  }

  // Runs the items in order and answers them in the same order. An item without a usable method or
  // relative_url fails the whole batch, whereas one that fails inside Answer becomes an entry with
  // its own code.
  GraphAnswer Batch(const FormFields& form) {
    auto field = form.find("batch");
    if (field == form.end()) Fail("(#100) The parameter batch is required");
    boost::system::error_code ec;
    // With the error code, bad JSON is reported here and not thrown as an exception that Answer
    // does not catch.
    json::value batch = json::parse(field->second, ec);
    if (ec || !batch.is_array()) Fail("(#100) The parameter batch must be a JSON-encoded array");
    if (batch.get_array().size() > kMaxBatch)
      Fail("(#100) Too many requests in batch message. Maximum batch size is 50");

    json::array out;
    for (const auto& item : batch.get_array()) {
      const auto* object = item.if_object();
      const json::value* method = object ? object->if_contains("method") : nullptr;
      const json::value* url = object ? object->if_contains("relative_url") : nullptr;
      if (!method || !url || !method->is_string() || !url->is_string())
        Fail("(#100) Each request in the batch needs a method and a relative_url");
      auto parsed = MethodFromText(std::string(method->get_string()));
      if (!parsed) Fail("(#100) Unsupported method in batch: " + std::string(method->get_string()));
      // Items get an empty form, and the same viewer as the batch.
      GraphAnswer answer = Answer(url->get_string(), *parsed, {}, true);
      json::object entry;
      entry["code"] = answer.status;
      entry["headers"] =
          json::array{json::object{{"name", "Content-Type"}, {"value", "text/javascript; charset=UTF-8"}}};
      // The body is stored as a string, so a reader parses the outer array first and then each
      // body again.
      entry["body"] = answer.body;
      out.push_back(std::move(entry));
    }
    return JsonAnswer(out);
  }

  SimFacebookWorld& world_;
  std::string_view viewer_;
};

}  // namespace

GraphAnswer AnswerGraph(SimFacebookWorld& world, std::string_view viewer, std::string_view path, HttpMethod method,
                        const FormFields& form) {
  return Graph(world, viewer).Answer(path, method, form, false);
}

}  // namespace nectar::fb
