#pragma once
// Progress the game server has not confirmed, kept across a sign-out. The kit's score and stars
// pushes are fire-and-forget, and each carries every level, so a later push repairs a lost one —
// unless the player signs out first: sign-out clears the store, and the next sign-in, a first
// launch, takes the server's older record. So a push the server did not take marks its form
// unconfirmed ("unconfirmedScores", "unconfirmedStars") until one is taken; a sign-out while a form
// is unconfirmed keeps the player's levels in "heldProgress" ({"owner", "scores", "stars"}, level n
// at index n - 1), and that player's next merge of the server's record raises the levels back to them.
#include <string>

#include "platform/engine/App.h"

namespace nectar::held_progress {

enum class Form { Scores, Stars, All };

// A push of `form` came back: taken or not. Pushes made while nobody is signed in do not count.
void NotePush(engine::Preferences& prefs, Form form, bool taken);

// At sign-out, before the store is cleared: the text to keep under "heldProgress" (empty: none).
std::string KeepAtSignOut(const engine::Preferences& prefs);

// After the server's record was merged for the player signed in: raises each level's best score and
// stars to the held ones of that player and forgets them. Returns how many levels it raised.
int RestoreAfterMerge(engine::App& app);

}  // namespace nectar::held_progress
