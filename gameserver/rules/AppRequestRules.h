#pragma once
// The rules of an app request's life: created with flag 0 for recipients that never include the
// asker, answered (0 → 1) by one of its recipients, who becomes the answerer and sends the asked
// count raised as the client raises it, collected (1 → 2) by its asker. Re-sending what a step
// already wrote is a no-op; everything else is refused.
#include <string>
#include <vector>

#include "gameserver/store/Records.h"

namespace nectar::gameserver {

// The recipients of a stored comma-separated list.
std::vector<std::string> SplitRecipients(const std::string& recipients);
std::string JoinRecipients(const std::vector<std::string>& recipients);

// Decides a create against the stored row (nullptr when none); fills `row` when Applied.
WriteResult DecideCreate(const AppRequestRow* stored, const AppRequestCreate& op, AppRequestRow& row);
// Decides an update against the stored row (nullptr when none) and changes it in place when
// Applied; any other outcome leaves it as it was.
WriteResult DecideUpdate(AppRequestRow* stored, const AppRequestUpdate& op);

}  // namespace nectar::gameserver
