/*
 * Collects the gift of an answered request. OnAcceptRequest uses up the lifeData or gemData flag,
 * checks that the gift fits, and adds it through the game state object. Only then does Prepare
 * fill `req` and the row close, so a refused gift gets no record here.
 */
#include "screens/requests/AcceptedFriendRequests.h"

#include <limits>

#include <boost/json/serialize.hpp>

#include "platform/engine/Format.h"
#include "platform/kit/GameStateObject.h"
#include "platform/kit/KitKeys.h"

namespace nectar {

using engine::Str;

void AcceptedFriendRequests::OnAcceptRequest() {
  if (!Checked()) return;
  auto& app = this->app();
  auto& log = app.log();
  auto* gameState = kit::GameStateObject::Instance(app);
  if (lifeData) {
    // Cleared before the checks, so a further press cannot collect this gift again, even when the
    // row stays open.
    lifeData = false;
    const std::int32_t lifes = app.prefs().GetInt(kit::keys::Lifes);
    // Two limits apply: the stored count here, and the game state object's own `lives` below.
    if (lifes <= kMaxStoredLifes) {
      if (!gameState) {
        log.Warning("No game state object: the life of request " + req_id + " is not collected");
      } else if (gameState->lives >= gameState->maxLife) {
        log.Info(Str("Lives are full (", gameState->lives, "): the life of request ", req_id, " is not collected"));
      } else {
        log.Info(Str("Lifes", lifes));
        gameState->AddLife(1);
        Prepare();
        close();
      }
    }
  }
  if (gemData) {
    gemData = false;
    if (!gameState) {
      log.Warning("No game state object: the gems of request " + req_id + " are not collected");
    } else if (kit::GameStateObject::gems(app) > std::numeric_limits<std::int32_t>::max() - kGiftGems) {
      log.Info("Gems are full: the gems of request " + req_id + " are not collected");
    } else {
      log.Info(Str("Gems", app.prefs().GetInt(kit::keys::Gems)));
      gameState->AddGems(kGiftGems);
      Prepare();
      close();
    }
  }
}

// FBID stays unset; TOID is the friend who answered; the payload goes back as it came.
void AcceptedFriendRequests::Prepare() {
  AppRequest record(req_id, boost::json::serialize(req_data), 2);
  record.TOID = to_id;
  req = std::move(record);
}

bool AcceptedFriendRequests::Invoke(std::string_view operation) {
  if (operation == "OnAcceptRequest") {
    OnAcceptRequest();
    return true;
  }
  return InboxRow::Invoke(operation);
}

}  // namespace nectar
