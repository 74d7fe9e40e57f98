#pragma once
// InboxRow: what the inbox's request rows (PlayerRequests) and gift rows
// (AcceptedFriendRequests) share: their fields, the set-up that reads the payload and fills the
// row's widgets, the check mark and hiding. A row never talks to the game server: an answered row
// keeps its prepared record in `req`, and the inbox sends the records of all rows in one batch.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "platform/engine/App.h"
#include "platform/engine/Widgets.h"
#include "platform/kit/FriendData.h"
#include "server/AppRequest.h"

namespace nectar {

class InboxRow : public engine::Component {
 public:
  // The name a row shows when its sender is not among the player's friends and the row knows no
  // id of theirs.
  static constexpr const char* kUnknownSender = "Someone";

  std::string req_id;                     // the Facebook request id, the record's REQID
  boost::json::object req_data;           // the payload as the game server keeps it, {"life":0}
  engine::Ref<engine::Toggle> checkMark;  // only rows whose mark is on act on accept
  engine::Ref<engine::Text> playerNameText;
  engine::SpriteRef reqDataSprite;  // the item picture shown until the item is known
  engine::Ref<engine::Image> reqDataImage;
  engine::Ref<engine::Image> reqPlayerImage;
  // The friend the row is about (`friend` is a C++ keyword), the record the friends list shares;
  // null when the sender or answerer is not among the player's friends.
  FriendRef friendData;
  std::string to_id;  // gift rows: the friend who answered, the record's TOID

  // Fills the pictures and the line of text and decides the kind of item. A sender who is no known
  // friend shows as the id the row knows of them (gift rows: `to_id`) or as "Someone", with a
  // blank picture until theirs is downloaded. A payload with neither a whole-number "life" nor
  // "gems" is shown but holds nothing to answer; it is logged.
  void SetUp();
  // Turns the check mark over.
  void ToggleCheck();
  // Hides the row; it stays in the inbox's list with its record.
  void close();

  bool Invoke(std::string_view operation) override;
  void RemapReferences(const engine::ReferenceMap& map) override;

  // What set-up read; for the screens and tests.
  const std::string& ItemName() const { return itemName; }
  std::int32_t Count() const { return data; }
  bool HoldsLife() const { return lifeData; }
  bool HoldsGems() const { return gemData; }

 protected:
  InboxRow() = default;
  InboxRow(const InboxRow&) = default;

  // " Asked for " or " Sent You ".
  virtual std::string_view MiddleText() const = 0;
  // The id of the row's other player when no friend matched ("" when the row knows none).
  virtual std::string UnknownFriendId() const = 0;
  bool Checked() const;

  std::int32_t data = 0;  // the count read from the payload
  std::string itemName;   // "Life" or "Gems"; empty before set-up
  bool lifeData = false;  // holds a life not answered yet
  bool gemData = false;   // holds gems not answered yet

 public:
  std::optional<AppRequest> req;  // the record prepared when the row was answered

 private:
  void DownloadPicture(const std::string& facebookId);
};

}  // namespace nectar
