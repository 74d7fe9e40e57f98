/*
 * Turns a ticked request row into the record that answers it, clearing the item flag first so that
 * a later accept cannot raise the count again.
 */
#include "screens/requests/PlayerRequests.h"

#include "platform/kit/KitKeys.h"
#include "screens/requests/RequestPayload.h"

namespace nectar {

void PlayerRequests::OnSendRequest() {
  if (!Checked()) return;
  if (lifeData) {
    lifeData = false;
    // From {"life":0} the count becomes 1 and the record carries {"life":1}; a gems row at 0 goes
    // to 10.
    data = Raised(data, 1);
    Prepare();
    close();
  }
  if (gemData) {
    gemData = false;
    data = Raised(data, 10);
    Prepare();
    close();
  }
}

// FBID stays unset; TOID is the player's own id: the player answered.
void PlayerRequests::Prepare() {
  AppRequest record(req_id, CountPayload(itemName, data), 1);
  record.TOID = app().prefs().GetString(kit::keys::fbID);
  req = std::move(record);
}

bool PlayerRequests::Invoke(std::string_view operation) {
  if (operation == "OnSendRequest") {
    OnSendRequest();
    return true;
  }
  return InboxRow::Invoke(operation);
}

}  // namespace nectar
