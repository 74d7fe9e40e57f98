// Every allowed and every refused move of an app request, decided against a stored row.
#include <gtest/gtest.h>

#include "gameserver/rules/AppRequestRules.h"

namespace nectar::gameserver {
namespace {

// Asked by 1 of 2 and 3; answered (when flag > 0) by 2 with {"life":1}.
AppRequestRow Stored(int flag) {
  AppRequestRow row;
  row.reqId = "500";
  row.asker = "1";
  row.recipients = "2,3";
  // The answerer is empty exactly while the flag is 0. Flags 1 and 2 give the same answerer and
  // payload, so a collected row differs from an answered one in its flag alone.
  row.answerer = flag ? "2" : "";
  // The answered text is the open count raised by one, so a {"life",1} update is a valid answer to
  // Stored(0) and an exact repeat of the answer held by Stored(1).
  row.payload = flag ? R"({"life":1})" : R"({"life":0})";
  row.flag = flag;
  return row;
}

// Open (flag 0), asked by 1 of `recipients` with `payload`.
AppRequestRow Open(std::string payload, std::string recipients = "2,3") {
  // Starting from Stored(0) keeps id 500, asker 1, an empty answerer and flag 0, so a case varies
  // only the payload text and the recipients.
  AppRequestRow row = Stored(0);
  row.payload = std::move(payload);
  row.recipients = std::move(recipients);
  return row;
}

// `toId` names the answerer in an answer and in a collection alike: when asker 1 collects what 2
// answered, `toId` is "2" and `caller` is "1". A `caller` of nullopt stands for identity checks
// being off, and an empty `asker` for an update that does not name one.
AppRequestUpdate Update(int flag, std::string toId, Payload payload, std::optional<std::string> caller,
                        std::string asker = "") {
  // The fields are filled by position, and asker and toId are both strings, so swapping them would
  // still compile. The asker comes last in the helper's parameters only because it has a default.
  // The id must stay equal to the one in Stored.
  return AppRequestUpdate{"500", std::move(asker), std::move(toId), std::move(payload), flag, std::move(caller)};
}

// Each case makes one move against a fresh row. In this table a person with no right to the move
// gets 403, and a move that conflicts with what the row already holds gets 409. For example, once
// 2 has answered, recipient 3 may no longer answer (409), while 2 trying to collect is the wrong
// person (403).
TEST(GameServerAppRequestRules, DecidesEveryMove) {
  // life1 is the valid raise of the open row's life 0. life2 would be a raise by one over the
  // answered row's life 1, which shows that an answered request is not raised again. gems10 names
  // another item than the stored one.
  const Payload life0{"life", 0}, life1{"life", 1}, life2{"life", 2}, gems10{"gems", 10};
  const struct {
    const char* what;
    int storedFlag;
    AppRequestUpdate update;
    WriteOutcome outcome;
    int status;
    // Equals storedFlag unless the move is applied, which takes 0 to 1 or 1 to 2. An answer
    // re-sent after collection is accepted with 200, yet the flag stays 2 and does not fall back
    // to 1.
    int flagAfter;
  } cases[] = {
      {"a recipient answers", 0, Update(1, "2", life1, "2"), WriteOutcome::Applied, 200, 1},
      {"the other recipient answers", 0, Update(1, "3", life1, "3"), WriteOutcome::Applied, 200, 1},
      {"answer with identity checks off", 0, Update(1, "3", life1, std::nullopt), WriteOutcome::Applied, 200, 1},
      {"a stranger answers", 0, Update(1, "9", life1, "9"), WriteOutcome::Refused, 403, 0},
      {"the asker answers", 0, Update(1, "1", life1, "1"), WriteOutcome::Refused, 403, 0},
      {"an answer naming someone else", 0, Update(1, "3", life1, "2"), WriteOutcome::Refused, 403, 0},
      {"an answer changing the item", 0, Update(1, "2", gems10, "2"), WriteOutcome::Refused, 409, 0},
      {"an answer naming another asker", 0, Update(1, "2", life1, "2", "7"), WriteOutcome::Refused, 403, 0},
      {"collect before the answer", 0, Update(2, "2", life0, "1"), WriteOutcome::Refused, 409, 0},
      {"an update back to sent", 1, Update(0, "2", life1, "2"), WriteOutcome::Refused, 409, 1},
      {"the answer re-sent", 1, Update(1, "2", life1, "2"), WriteOutcome::Unchanged, 200, 1},
      {"a second answer", 1, Update(1, "3", life1, "3"), WriteOutcome::Refused, 409, 1},
      {"the answerer answers again, raised", 1, Update(1, "2", life2, "2"), WriteOutcome::Refused, 409, 1},
      {"the asker collects", 1, Update(2, "2", life1, "1"), WriteOutcome::Applied, 200, 2},
      {"the asker collects, FBID given", 1, Update(2, "2", life1, "1", "1"), WriteOutcome::Applied, 200, 2},
      {"collect with identity checks off", 1, Update(2, "2", life1, std::nullopt), WriteOutcome::Applied, 200, 2},
      {"the answerer collects", 1, Update(2, "2", life1, "2"), WriteOutcome::Refused, 403, 1},
      {"collect naming another answerer", 1, Update(2, "3", life1, "1"), WriteOutcome::Refused, 409, 1},
      {"collect changing the payload", 1, Update(2, "2", life2, "1"), WriteOutcome::Refused, 409, 1},
      {"the collection re-sent", 2, Update(2, "2", life1, "1"), WriteOutcome::Unchanged, 200, 2},
      {"the answer re-sent after collection", 2, Update(1, "2", life1, "2"), WriteOutcome::Unchanged, 200, 2},
      {"an answer after collection", 2, Update(1, "3", life1, "3"), WriteOutcome::Refused, 409, 2},
      {"a stranger collects", 2, Update(2, "2", life1, "9"), WriteOutcome::Refused, 403, 2},
  };
  for (const auto& c : cases) {
    const auto stored = Stored(c.storedFlag);
    // DecideUpdate changes the row it is given, so it works on a copy and `stored` remains for the
    // comparison below.
    auto row = stored;
    const auto result = DecideUpdate(&row, c.update);
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the case's text
    // tells which one failed.
    EXPECT_EQ(result.outcome, c.outcome) << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(row.flag, c.flagAfter) << c.what;
    // Unchanged is held to this as well as Refused: a repeat answered with 200 must not rewrite
    // the row.
    if (result.outcome != WriteOutcome::Applied) {
      // The row is ruled on in place: an update not applied leaves every part of it.
      EXPECT_EQ(row.answerer, stored.answerer) << c.what;
      EXPECT_EQ(row.payload, stored.payload) << c.what;
      EXPECT_EQ(row.recipients, stored.recipients) << c.what;
      EXPECT_EQ(row.asker, stored.asker) << c.what;
    }
  }
}

// An answer sends the asked count raised as the client raises it, nothing else; the asker never
// answers its own request, not even one stored with the asker among its recipients.
TEST(GameServerAppRequestRules, AnAnswerRaisesTheAskedCountAsTheClientDoes) {
  // Each case carries its whole row, since the verdict hangs on the stored count. From life 4 only
  // 5 is accepted here, while gems 0 may become 1 or 10 but not 5 or 100.
  const struct {
    const char* what;
    AppRequestRow stored;
    AppRequestUpdate update;
    WriteOutcome outcome;
    int status;
  } cases[] = {
      {"a life raised by 1", Open(R"({"life":0})"), Update(1, "2", {"life", 1}, "2"), WriteOutcome::Applied, 200},
      {"a life raised from 4", Open(R"({"life":4})"), Update(1, "2", {"life", 5}, "2"), WriteOutcome::Applied, 200},
      {"gems raised by 10 (inbox)", Open(R"({"gems":0})"), Update(1, "2", {"gems", 10}, "2"), WriteOutcome::Applied,
       200},
      {"gems raised by 1 (deep link)", Open(R"({"gems":0})"), Update(1, "2", {"gems", 1}, "2"), WriteOutcome::Applied,
       200},
      {"a life raised by 10", Open(R"({"life":0})"), Update(1, "2", {"life", 10}, "2"), WriteOutcome::Refused, 409},
      {"a life raised by 2", Open(R"({"life":0})"), Update(1, "2", {"life", 2}, "2"), WriteOutcome::Refused, 409},
      {"a life not raised", Open(R"({"life":3})"), Update(1, "2", {"life", 3}, "2"), WriteOutcome::Refused, 409},
      {"a life lowered", Open(R"({"life":3})"), Update(1, "2", {"life", 2}, "2"), WriteOutcome::Refused, 409},
      {"a huge amount", Open(R"({"life":0})"), Update(1, "2", {"life", 2147483647}, "2"), WriteOutcome::Refused, 409},
      {"gems raised by 5", Open(R"({"gems":0})"), Update(1, "2", {"gems", 5}, "2"), WriteOutcome::Refused, 409},
      {"gems raised by 100", Open(R"({"gems":0})"), Update(1, "2", {"gems", 100}, "2"), WriteOutcome::Refused, 409},
      {"no raise past the largest count", Open(R"({"life":2147483647})"), Update(1, "2", {"life", 2147483647}, "2"),
       WriteOutcome::Refused, 409},
      {"the asker answers a request stored with it among the recipients", Open(R"({"life":0})", "1,2"),
       Update(1, "1", {"life", 1}, "1"), WriteOutcome::Refused, 403},
      {"the same, identity checks off", Open(R"({"life":0})", "1,2"), Update(1, "1", {"life", 1}, std::nullopt),
       WriteOutcome::Refused, 403},
      // Stored texts in another spelling than the writer's own are read as JSON, to the same verdicts.
      {"a spaced stored life raised by 1", Open(R"({ "life" : 4 })"), Update(1, "2", {"life", 5}, "2"),
       WriteOutcome::Applied, 200},
      {"a spaced stored life raised by 10", Open(R"({ "life" : 0 })"), Update(1, "2", {"life", 10}, "2"),
       WriteOutcome::Refused, 409},
      {"spaced stored gems raised by 10", Open(R"({ "gems": 0 })"), Update(1, "2", {"gems", 10}, "2"),
       WriteOutcome::Applied, 200},
      {"a stored life answered with gems", Open(R"({"life":0})"), Update(1, "2", {"gems", 1}, "2"),
       WriteOutcome::Refused, 409},
      {"stored gems answered with a life", Open(R"({"gems":9})"), Update(1, "2", {"life", 10}, "2"),
       WriteOutcome::Refused, 409},
      {"a stored payload that is not JSON", Open("life:0"), Update(1, "2", {"life", 1}, "2"), WriteOutcome::Refused,
       409},
      {"no count below the smallest", Open(R"({"life":0})"), Update(1, "2", {"life", -2147483647 - 1}, "2"),
       WriteOutcome::Refused, 409},
      // Recipients match whole ids only, wherever they stand in the list.
      {"the last of three recipients", Open(R"({"life":0})", "2,3,4"), Update(1, "4", {"life", 1}, "4"),
       WriteOutcome::Applied, 200},
      {"an id inside a recipient's id", Open(R"({"life":0})", "22,3"), Update(1, "2", {"life", 1}, "2"),
       WriteOutcome::Refused, 403},
      {"an id that a recipient's id starts", Open(R"({"life":0})", "3,2"), Update(1, "23", {"life", 1}, "23"),
       WriteOutcome::Refused, 403},
      {"a recipient after an empty part", Open(R"({"life":0})", ",2"), Update(1, "2", {"life", 1}, "2"),
       WriteOutcome::Applied, 200},
  };
  for (const auto& c : cases) {
    auto row = c.stored;
    const auto result = DecideUpdate(&row, c.update);
    EXPECT_EQ(result.outcome, c.outcome) << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
    if (result.outcome == WriteOutcome::Applied) {
      // An applied answer stores the update's payload in the writer's own spelling, whatever the
      // spelling before: { "life" : 4 } answered with 5 becomes {"life":5}.
      EXPECT_EQ(row.payload, PayloadJson(c.update.payload)) << c.what;
    } else {
      // Every row in this table comes from Open, so an untouched flag is 0.
      EXPECT_EQ(row.flag, 0) << c.what;
      // A refused row keeps its text byte for byte, so spaced JSON is not respelled and "life:0"
      // stays as it is.
      EXPECT_EQ(row.payload, c.stored.payload) << c.what;
      EXPECT_EQ(row.answerer, c.stored.answerer) << c.what;
    }
  }
}

TEST(GameServerAppRequestRules, AnAnswerRecordsTheAnswererAndPayload) {
  auto row = Stored(0);
  // ASSERT, because the checks below mean nothing unless the answer was applied. Recipient 3
  // answers here, so an answerer simply taken from the front of "2,3" would be caught.
  ASSERT_EQ(DecideUpdate(&row, Update(1, "3", Payload{"life", 1}, "3")).outcome, WriteOutcome::Applied);
  EXPECT_EQ(row.answerer, "3");
  EXPECT_EQ(row.payload, R"({"life":1})");
  // The list keeps both recipients after one of them has answered.
  EXPECT_EQ(row.recipients, "2,3");
}

TEST(GameServerAppRequestRules, UnknownRequestsAreRefused) {
  // A null row stands for a request that is not stored, and it must be ruled on before anything is
  // read through the pointer.
  EXPECT_EQ(DecideUpdate(nullptr, Update(1, "2", Payload{"life", 1}, "2")).status, 404);
}

TEST(GameServerAppRequestRules, ACreateIsRecordedOnce) {
  // Id, asker, recipients and payload match what Stored(0) holds, so the same create serves as the
  // first recording and, further down, as its repeat.
  const AppRequestCreate create{"500", "1", {"2", "3"}, Payload{"life", 0}};
  AppRequestRow row;
  // The null first argument means that nothing is stored under this id yet. The row to insert
  // comes back through the last argument, with the recipients joined by commas.
  EXPECT_EQ(DecideCreate(nullptr, create, row).outcome, WriteOutcome::Applied);
  EXPECT_EQ(row.recipients, "2,3");
  EXPECT_EQ(row.flag, 0);

  // The asker is never a recipient: it could answer and collect its own request.
  for (const std::vector<std::string>& recipients :
       {std::vector<std::string>{"1"}, std::vector<std::string>{"2", "1"}}) {
    AppRequestRow refused;
    // The second list puts the asker after a valid recipient, so checking only the first entry, or
    // dropping the asker and recording the rest, would fail here.
    const auto result = DecideCreate(nullptr, AppRequestCreate{"501", "1", recipients, Payload{"life", 0}}, refused);
    EXPECT_EQ(result.outcome, WriteOutcome::Refused) << JoinRecipients(recipients);
    EXPECT_EQ(result.status, 400) << JoinRecipients(recipients);
  }

  // The stored request has been answered since, so its payload is life 1 while the repeated create
  // still says life 0. The repeat must count as Unchanged all the same, or a late retry would be
  // refused.
  const auto stored = Stored(1);
  AppRequestRow unchanged;
  EXPECT_EQ(DecideCreate(&stored, create, unchanged).outcome, WriteOutcome::Unchanged);
  // The same id with another asker and other recipients is a different request, so it conflicts
  // with the stored one instead of passing as a repeat.
  const AppRequestCreate other{"500", "9", {"2"}, Payload{"life", 0}};
  EXPECT_EQ(DecideCreate(&stored, other, unchanged).status, 409);
}

}  // namespace
}  // namespace nectar::gameserver
