#pragma once
// AddDataHelper: the game server's create calls for the player record (registration and the
// friends list) and the free log text. Every call is fire-and-forget: the reply is only logged.
#include <string>

#include "platform/engine/App.h"
#include "platform/engine/Http.h"
#include "player/PlayerData.h"
#include "server/AppRequest.h"

namespace nectar {

class AddDataHelper final : public engine::ComponentOf<AddDataHelper> {
 public:
  static AddDataHelper* instance(engine::App& app);

  // Starters: each logs its "is called" line and starts its routine.
  // Registers the player with the full form of the record.
  void AddNewPlayer();
  // Sends the friends of a Graph friends answer ({"friends":{"data":[{"id":...},...]}}) as the
  // friends form; an answer that cannot be read logs "Exception " + the reason and sends nothing.
  void AddPlayerFriends(std::string jsonString);
  // Creates the record of a life request that Facebook accepted.
  void AddNewApprequest(AppRequest appRequest);
  // The same for a request accepted while the device is offline: the record is kept in the
  // preferences store ("pendingAppRequests", it survives a restart) and created in the first
  // frame the device is reachable again.
  void HoldApprequestUntilOnline(AppRequest appRequest);
  // Logs `resultD` and posts it unchanged to the log endpoint.
  void DisplayNewLog(std::string resultD);

  // A POST of `playerData`'s JSON to `address`; built, not yet sent.
  engine::RequestRef CreatePostRequest(std::string address, const PlayerData& playerData);

  // The friends text of a Graph friends answer: {"0":"<id>","1":"<id>",...} in the answer's
  // order, an entry without "id" as "". Throws std::runtime_error when the answer is not an object
  // with a "friends" object holding a "data" list of objects.
  static std::string FriendsText(const std::string& jsonString);

 protected:
  void Awake() override;
  void Update() override;

 private:
  engine::Routine AddNewPlayer(std::string url, PlayerData playerData);
  engine::Routine AddPlayerFriends(std::string url, PlayerData playerData);
  engine::Routine DisplayLog(std::string url, std::string text);
  engine::Routine AddNewApprequest(std::string url, AppRequest appRequest);
};

}  // namespace nectar
