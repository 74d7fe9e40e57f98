/*
 * Pushes the player's progress, friends and app-request records to the game server. Each public
 * starter builds its record or body at once and starts a coroutine that sends it, waits for the
 * reply and judges it. The full, score and star pushes end in AfterPush, which records the outcome
 * in the preferences and, after a success, has RetryUnconfirmed push again what is still marked
 * unconfirmed. A taken boosts push sets off the same retry, while friends and app-request writes
 * do not. The counter retrying_ is shared by these paths and holds back a new round of retries
 * while it is above zero.
 */
#include "server/UpdateDataHelper.h"

#include "platform/engine/Format.h"
#include "platform/engine/InstanceSlot.h"
#include "platform/engine/JsonText.h"
#include "player/HeldProgress.h"
#include "player/PreferenceKeys.h"
#include "server/DatabaseHelper.h"
#include "server/GetDataHelper.h"
#include "server/ServerRequest.h"

namespace nectar {

using engine::Str;

namespace {
const std::string& TextOrEmpty(const std::optional<std::string>& field) {
  static const std::string empty;
  return field ? *field : empty;
}
}  // namespace

UpdateDataHelper* UpdateDataHelper::instance(engine::App& app) { return engine::InstanceOf<UpdateDataHelper>(app); }

// Registers this object as the one that instance(app) looks up.
void UpdateDataHelper::Awake() { engine::SetInstance(*this); }

engine::RequestRef UpdateDataHelper::CreatePostRequest(std::string address, const PlayerData& playerData) {
  // The qualifier is needed: inside the class the plain name finds this member, which hides the
  // free function.
  return nectar::CreatePostRequest(app(), std::move(address), playerData.ToJson());
}

// A leaderboard shown before the next fetch then already holds the new best score.
void UpdateDataHelper::PatchLeaderboard() {
  // Does nothing when no GetDataHelper is registered. Its callers run it before sending, so the
  // patch does not depend on the server's answer.
  if (auto* reads = GetDataHelper::instance(app())) reads->updateLeaderBoard();
}

// ---- the whole record -------------------------------------------------------------------------

void UpdateDataHelper::UpdatePlayer() {
  app().log().Info(IsCalledLine("UpdatePlayer"));
  PatchLeaderboard();
  // The record is built here, before the coroutine starts, so it holds the progress as of this
  // call even if the player goes on playing while the request is under way.
  StartCoroutine(
      UpdatePlayer(DatabaseHelper::Endpoints(app()).UPDATEPLAYER, PlayerData(app(), Enums::PlayerData::All)));
}

// The parameters are taken by value because a coroutine keeps its own copies across co_await;
// references to the starter's temporaries would dangle once the starter returns.
engine::Routine UpdateDataHelper::UpdatePlayer(std::string url, PlayerData playerData) {
  app().log().Info(Str("playerInstance: ", TextOrEmpty(playerData.FBID), ",", TextOrEmpty(playerData.SCORE_DATA), ",",
                       TextOrEmpty(playerData.FBEMAIL)));
  auto request = app().http().Send(CreatePostRequest(std::move(url), playerData));
  co_await engine::WaitFor(request);
  AfterPush(held_progress::Form::All, JudgeWrite(app(), *request));
}

// ---- the game kit's pushes --------------------------------------------------------------------

void UpdateDataHelper::UpdatePlayerScore() {
  // The patch comes with each score push, retries started by RetryUnconfirmed included.
  PatchLeaderboard();
  StartCoroutine(UpdatePlayerScore(DatabaseHelper::Endpoints(app()).UPDATEPLAYERSCORE,
                                   PlayerData(app(), Enums::PlayerData::ScoreData)));
}

engine::Routine UpdateDataHelper::UpdatePlayerScore(std::string url, PlayerData playerData) {
  auto request = app().http().Send(CreatePostRequest(std::move(url), playerData));
  co_await engine::WaitFor(request);
  AfterPush(held_progress::Form::Scores, JudgeWrite(app(), *request));
}

void UpdateDataHelper::UpdatePlayerBoosts() {
  app().log().Info(IsCalledLine("UpdatePlayerBoosts"));
  StartCoroutine(UpdatePlayerBoosts(DatabaseHelper::Endpoints(app()).UPDATEPLAYERBOOSTS,
                                    PlayerData(app(), Enums::PlayerData::Boosters)));
}

engine::Routine UpdateDataHelper::UpdatePlayerBoosts(std::string url, PlayerData playerData) {
  auto request = app().http().Send(CreatePostRequest(std::move(url), playerData));
  co_await engine::WaitFor(request);
  // Boosts have no held_progress form noted here, so this skips AfterPush and leaves retrying_
  // alone. A taken write still shows that the server is accepting pushes, which is reason enough
  // to retry the others.
  if (JudgeWrite(app(), *request)) RetryUnconfirmed();
}

// A progress push came back. Once the server takes a write again, the forms it did not take are
// pushed again (one retry at a time), so a push lost while it was down does not wait for the next
// level won.
void UpdateDataHelper::AfterPush(held_progress::Form form, bool taken) {
  // The order matters: the outcome is noted first, so that RetryUnconfirmed reads preferences that
  // already reflect this push, and the counter drops before the call, or the guard there would
  // still see this push as a running retry.
  held_progress::NotePush(app().prefs(), form, taken);
  if (retrying_ > 0) --retrying_;
  // A refused push starts no retry, so a server that is down is not called in a loop; the marked
  // forms wait for the next write that is taken.
  if (taken) RetryUnconfirmed();
}

void UpdateDataHelper::RetryUnconfirmed() {
  // With both forms marked and no other push under way, retrying_ goes from 0 to 2. The first
  // reply brings it to 1 and this guard returns; the second brings it to 0 and, if taken, the
  // marks are read afresh.
  if (retrying_ > 0) return;
  const auto& prefs = app().prefs();
  if (Read(prefs, keys::unconfirmedScores) != 0) {
    // Counted before the push starts, to be taken off again by AfterPush when a reply is judged.
    // The retry builds a new record from the current progress; it does not resend the lost body.
    ++retrying_;
    UpdatePlayerScore();
  }
  if (Read(prefs, keys::unconfirmedStars) != 0) {
    ++retrying_;
    UpdatePlayerStars();
  }
}

void UpdateDataHelper::UpdatePlayerStars() {
  app().log().Info(IsCalledLine("UpdatePlayerStars"));
  StartCoroutine(UpdatePlayerStars(DatabaseHelper::Endpoints(app()).UPDATEPLAYERSTARS,
                                   PlayerData(app(), Enums::PlayerData::Stars)));
}

// Reports its result as Form::Stars, apart from the scores, so one form can be confirmed while the
// other stays marked.
engine::Routine UpdateDataHelper::UpdatePlayerStars(std::string url, PlayerData playerData) {
  app().log().Info(Str("playerInstance: ", TextOrEmpty(playerData.FBID), ",", TextOrEmpty(playerData.LEVELSTARS)));
  auto request = app().http().Send(CreatePostRequest(std::move(url), playerData));
  co_await engine::WaitFor(request);
  AfterPush(held_progress::Form::Stars, JudgeWrite(app(), *request));
}

// ---- a given record ---------------------------------------------------------------------------

void UpdateDataHelper::UpdatePlayerFriends(PlayerData playerData) {
  app().log().Info(IsCalledLine("UpdatePlayerFriends"));
  StartCoroutine(UpdatePlayerFriends(DatabaseHelper::Endpoints(app()).UPDATEPLAYERFRIENDS, std::move(playerData)));
}

engine::Routine UpdateDataHelper::UpdatePlayerFriends(std::string url, PlayerData playerData) {
  auto request = app().http().Send(CreatePostRequest(std::move(url), playerData));
  co_await engine::WaitFor(request);
  // The verdict is dropped: the call is made for the log line it writes, and a failed friends push
  // is neither noted nor retried.
  JudgeWrite(app(), *request);
}

// ---- app-request records ----------------------------------------------------------------------

void UpdateDataHelper::UpdateApprequest(AppRequest appRequest, WriteTaken taken) {
  app().log().Info(IsCalledLine("UpdateApprequest"));
  // The record is turned into JSON here, so the coroutine carries only text and serves the single
  // and the bulk update alike.
  StartCoroutine(
      SendAppRequestUpdate(DatabaseHelper::Endpoints(app()).UPDATEAPPREQUEST, appRequest.ToJson(), std::move(taken)));
}

// The elements are JSON strings, each one record's JSON form; the body is the array indented.
void UpdateDataHelper::UpdateBulkApprequest(boost::json::array appRequest, WriteTaken taken) {
  app().log().Info(IsCalledLine("UpdateBulkApprequest"));
  StartCoroutine(SendAppRequestUpdate(DatabaseHelper::Endpoints(app()).BULKUPDATEAPPREQUEST,
                                      engine::IndentedJson(appRequest), std::move(taken)));
}

engine::Routine UpdateDataHelper::SendAppRequestUpdate(std::string url, std::string body, WriteTaken taken) {
  auto request = app().http().Send(nectar::CreatePostRequest(app(), std::move(url), std::move(body)));
  co_await engine::WaitFor(request);
  const bool ok = JudgeWrite(app(), *request);
  // `taken` may be left empty. When set, it runs after the reply is judged, and gets false for a
  // network failure or HTTP error as well as for the reply "Error".
  if (taken) taken(ok);
}

}  // namespace nectar
