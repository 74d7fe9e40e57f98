#pragma once
// UpdateDataHelper: the game server's update calls for the player record: the whole record at the
// end of a sign-in, and the scores, stars and boosts forms that the game kit pushes as the player
// plays. Every call is fire-and-forget: the reply is only logged.
#include <functional>
#include <string>

#include "platform/engine/App.h"
#include "platform/engine/Http.h"
#include <boost/json.hpp>

#include "player/HeldProgress.h"
#include "player/PlayerData.h"
#include "server/AppRequest.h"

namespace nectar {

class UpdateDataHelper final : public engine::ComponentOf<UpdateDataHelper> {
 public:
  static UpdateDataHelper* instance(engine::App& app);

  // Starters. UpdatePlayer and UpdatePlayerScore first patch the player's own leaderboard entry
  // with the best score of the opened level; UpdatePlayerScore writes no "is called" line.
  void UpdatePlayer();                              // full form
  void UpdatePlayerScore();                         // scores form
  void UpdatePlayerBoosts();                        // boosts form
  void UpdatePlayerStars();                         // stars form
  void UpdatePlayerFriends(PlayerData playerData);  // the given record

  // App-request records: one answered from the deep-link pop-up; several at once from the inbox,
  // `appRequest` holding one JSON string per record (its JSON form), sent as indented text.
  // `taken`, when given, learns in the frame the reply arrives whether the server took the write.
  using WriteTaken = std::function<void(bool taken)>;
  void UpdateApprequest(AppRequest appRequest, WriteTaken taken = {});
  void UpdateBulkApprequest(boost::json::array appRequest, WriteTaken taken = {});

  // A POST of `playerData`'s JSON to `address`; built, not yet sent.
  engine::RequestRef CreatePostRequest(std::string address, const PlayerData& playerData);

 protected:
  void Awake() override;

 private:
  void PatchLeaderboard();
  void AfterPush(held_progress::Form form, bool taken);
  void RetryUnconfirmed();
  int retrying_ = 0;  // retried progress pushes on their way
  engine::Routine UpdatePlayer(std::string url, PlayerData playerData);
  engine::Routine UpdatePlayerScore(std::string url, PlayerData playerData);
  engine::Routine UpdatePlayerBoosts(std::string url, PlayerData playerData);
  engine::Routine UpdatePlayerStars(std::string url, PlayerData playerData);
  engine::Routine UpdatePlayerFriends(std::string url, PlayerData playerData);
  engine::Routine SendAppRequestUpdate(std::string url, std::string body, WriteTaken taken);
};

}  // namespace nectar
