/*
 * Writes an app-request record as JSON by appending to one string.
 */
#include "server/AppRequest.h"

#include "server/ServerRequest.h"

namespace nectar {

namespace {
// `first` opens the object instead of adding a comma; an unset value still writes its name, so the
// key is present.
void AppendText(std::string& out, const char* name, const std::optional<std::string>& value, bool first = false) {
  out += first ? "{\"" : ",\"";
  out += name;
  out += "\":\"";
  if (value) out += JsonStringContent(*value);
  out += '"';
}
}  // namespace

std::string AppRequest::ToJson() const {
  std::string out;
  AppendText(out, "FBID", FBID, true);
  AppendText(out, "REQID", REQID);
  AppendText(out, "TOID", TOID);
  AppendText(out, "REQDATA", REQDATA);
  out += ",\"FLAG\":";
  out += std::to_string(FLAG);
  out += '}';
  return out;
}

}  // namespace nectar
