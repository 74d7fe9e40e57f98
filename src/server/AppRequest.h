#pragma once
// One app-request record on the game server: a Facebook request for a life, followed from sent
// (FLAG 0) through answered (1) to collected (2).
#include <cstdint>
#include <optional>
#include <string>

namespace nectar {

struct AppRequest {
  std::optional<std::string> FBID;     // the asking player; set only when the record is created
  std::optional<std::string> REQID;    // the Facebook request id
  std::optional<std::string> TOID;     // the recipients (comma-separated), later the answerer
  std::optional<std::string> REQDATA;  // the payload's JSON text, such as {"life":0}
  std::int32_t FLAG = 0;

  AppRequest() = default;
  AppRequest(std::string fbId, std::string reqId, std::string toId, std::string reqData, std::int32_t flag)
      : FBID(std::move(fbId)),
        REQID(std::move(reqId)),
        TOID(std::move(toId)),
        REQDATA(std::move(reqData)),
        FLAG(flag) {}
  AppRequest(std::string reqId, std::string reqData, std::int32_t flag)
      : REQID(std::move(reqId)), REQDATA(std::move(reqData)), FLAG(flag) {}

  // The compact JSON form: the five fields in order, texts as strings (an unset one as ""), FLAG
  // as a number: {"FBID":"","REQID":"123","TOID":"456","REQDATA":"{\"life\":1}","FLAG":1}.
  std::string ToJson() const;
};

}  // namespace nectar
