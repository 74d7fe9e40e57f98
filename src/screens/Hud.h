#pragma once
// The level HUD's counters and the game scene's screen behaviours, set up on the objects the
// scene has made:
// - every object of the HUD (the HUD and everything below it) named like a counter ("Score",
//   "BestScore", "Limit", ...) gets a Counter_, and the Text and Outline it needs;
// - the HUD gets a GameFieldAnim: the board's opening animation reports its end there;
// - the level map ("Map", a root) gets SelectLevels, and each of its level buttons
//   ("Level<n>") a Level for level n with its children "Lock", "Label" (a Text) and
//   "Star1" to "Star3" (hidden);
// - the game state object's loading indicator turns as a LoadingNotifications spinner;
// - a "PrivacyPolicyButton" beside the HUD opens the privacy-policy address.
// Call it once the scene's objects exist. What is already there is kept: calling it again adds
// nothing twice.
#include "platform/engine/App.h"

namespace nectar {

void BuildHud(engine::App& app, engine::GameObject& hud);

}  // namespace nectar
