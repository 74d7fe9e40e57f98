#pragma once
// A request the server refuses: the HTTP status and a short reason for the reply body.
#include <stdexcept>
#include <string>

namespace nectar::gameserver {

class RequestError : public std::runtime_error {
 public:
  RequestError(int status, const std::string& reason) : std::runtime_error(reason), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// 400 with `reason`.
[[noreturn]] inline void BadRequest(const std::string& reason) { throw RequestError(400, reason); }

}  // namespace nectar::gameserver
