/*
 * Runs an HTTP server on its own thread, bound to a free loopback port. Seeded records are looked
 * up by the FBID in the request's JSON body.
 */
#include "ScriptedGameServer.h"

#include <httplib.h>

#include <boost/json.hpp>
#include <chrono>

namespace nectar::sim {

ScriptedGameServer::ScriptedGameServer() : server_(std::make_unique<httplib::Server>()) {
  // Registered before the catch-all below, because httplib takes the first matching handler.
  // Malformed JSON, a missing or non-string FBID and an unknown player all end in an empty body.
  server_->Post("/plumswirlv1/getplayeralldata", [this](const httplib::Request& request, httplib::Response& response) {
    boost::system::error_code ec;
    auto body = boost::json::parse(request.body, ec);
    const auto* object = ec ? nullptr : body.if_object();
    const auto* id = object ? object->if_contains("FBID") : nullptr;
    auto found = id && id->is_string() ? records_.find(std::string(id->get_string())) : records_.end();
    response.set_content(found == records_.end() ? "" : found->second, "application/json");
  });
  server_->Post(R"(/plumswirlv1/.*)", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("", "application/json");
  });
  // Binding first makes the port known to url() before the thread starts listening.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedGameServer::~ScriptedGameServer() {
  // Stopping makes listen_after_bind return; without it the join would block.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string ScriptedGameServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/plumswirlv1"; }

}  // namespace nectar::sim
