#include "gameserver/store/Migrations.h"

namespace nectar::gameserver {
namespace {

// Progress is kept as canonical JSON texts so that reads splice them into replies unchanged.
constexpr Migration kMigrations[] = {
    {1, R"sql(
CREATE TABLE players (
  fb_id      TEXT PRIMARY KEY NOT NULL,
  name       TEXT NOT NULL,
  email      TEXT NOT NULL,
  scores     TEXT NOT NULL,
  stars      TEXT NOT NULL,
  counters   TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE friends (
  owner     TEXT NOT NULL,
  position  INTEGER NOT NULL,
  friend_id TEXT NOT NULL,
  PRIMARY KEY (owner, position)
) WITHOUT ROWID;
CREATE TABLE app_requests (
  req_id     TEXT PRIMARY KEY NOT NULL,
  asker      TEXT NOT NULL,
  recipients TEXT NOT NULL,
  answerer   TEXT NOT NULL,
  payload    TEXT NOT NULL,
  flag       INTEGER NOT NULL CHECK (flag IN (0, 1, 2)),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE log_texts (
  id         INTEGER PRIMARY KEY AUTOINCREMENT,
  fb_id      TEXT NOT NULL,
  text       TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
)sql"},
    // The friend reads ask whether a friend's own list names the reader; the probe row is what
    // /health writes to learn whether the store can write again after a failure.
    {2, R"sql(
CREATE INDEX friends_owner_friend ON friends (owner, friend_id);
CREATE TABLE store_probe (
  id INTEGER PRIMARY KEY NOT NULL,
  at INTEGER NOT NULL
);
)sql"},
    // Scores and stars move to tables of their own, one row each per player: a push rewrites the
    // page of its scores row and the player's small row (updated_at), instead of a row of every
    // part that spilled into overflow pages. players becomes a WITHOUT ROWID table of the small
    // parts.
    {3, R"sql(
CREATE TABLE player_scores (
  fb_id  TEXT PRIMARY KEY NOT NULL,
  scores TEXT NOT NULL
);
CREATE TABLE player_stars (
  fb_id TEXT PRIMARY KEY NOT NULL,
  stars TEXT NOT NULL
);
INSERT INTO player_scores (fb_id, scores) SELECT fb_id, scores FROM players ORDER BY fb_id;
INSERT INTO player_stars (fb_id, stars) SELECT fb_id, stars FROM players ORDER BY fb_id;
CREATE TABLE players_profile (
  fb_id      TEXT PRIMARY KEY NOT NULL,
  name       TEXT NOT NULL,
  email      TEXT NOT NULL,
  counters   TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) WITHOUT ROWID;
INSERT INTO players_profile (fb_id, name, email, counters, created_at, updated_at)
  SELECT fb_id, name, email, counters, created_at, updated_at FROM players;
DROP TABLE players;
ALTER TABLE players_profile RENAME TO players;
)sql"},
    // The flag's check, written as comparisons: SQLite evaluated `flag IN (0, 1, 2)` by building a
    // temporary table of the three values at every insert and update of a request (a fifth of the
    // writer's time in a bulk update of answers). The same values pass; the rows are copied over.
    {4, R"sql(
CREATE TABLE app_requests_checked (
  req_id     TEXT PRIMARY KEY NOT NULL,
  asker      TEXT NOT NULL,
  recipients TEXT NOT NULL,
  answerer   TEXT NOT NULL,
  payload    TEXT NOT NULL,
  flag       INTEGER NOT NULL CHECK (flag = 0 OR flag = 1 OR flag = 2),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) WITHOUT ROWID;
INSERT INTO app_requests_checked SELECT req_id, asker, recipients, answerer, payload, flag, created_at, updated_at
  FROM app_requests ORDER BY req_id;
DROP TABLE app_requests;
ALTER TABLE app_requests_checked RENAME TO app_requests;
)sql"},
    // App requests keyed by an integer: an id that is a number written the canonical way (digits,
    // no leading zero, at most 2^63 - 1) is the row's key itself, so a look-up or an update seeks
    // the table's own b-tree by integer instead of comparing text keys down a text index. Any
    // other id is kept in req_text, its row keyed below zero (from -1 down, never a number's key)
    // and found through an index of those rows only. The rows are copied over with every column.
    {5, R"sql(
CREATE TABLE app_requests_keyed (
  req_key    INTEGER PRIMARY KEY NOT NULL,
  req_text   TEXT,
  asker      TEXT NOT NULL,
  recipients TEXT NOT NULL,
  answerer   TEXT NOT NULL,
  payload    TEXT NOT NULL,
  flag       INTEGER NOT NULL CHECK (flag = 0 OR flag = 1 OR flag = 2),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  CHECK ((req_text IS NULL) = (req_key >= 0))
);
INSERT INTO app_requests_keyed (req_key, req_text, asker, recipients, answerer, payload, flag, created_at, updated_at)
  SELECT CAST(req_id AS INTEGER), NULL, asker, recipients, answerer, payload, flag, created_at, updated_at
  FROM app_requests
  WHERE CAST(CAST(req_id AS INTEGER) AS TEXT) = req_id AND CAST(req_id AS INTEGER) >= 0
  ORDER BY CAST(req_id AS INTEGER);
INSERT INTO app_requests_keyed (req_key, req_text, asker, recipients, answerer, payload, flag, created_at, updated_at)
  SELECT -ROW_NUMBER() OVER (ORDER BY req_id), req_id, asker, recipients, answerer, payload, flag, created_at,
         updated_at
  FROM app_requests
  WHERE NOT (CAST(CAST(req_id AS INTEGER) AS TEXT) = req_id AND CAST(req_id AS INTEGER) >= 0);
DROP TABLE app_requests;
ALTER TABLE app_requests_keyed RENAME TO app_requests;
CREATE UNIQUE INDEX app_requests_text ON app_requests (req_text) WHERE req_text IS NOT NULL;
)sql"},
    // Room for the answer in a request's row: zero bytes as many as its answerer and its collected
    // flag will take (the longest recipient id, and one byte for flag 2), less what they take
    // already. An answer then rewrites its row in place at the same size instead of growing it in
    // the full leaf pages that requests recorded in order leave, which split and rewrite their
    // neighbours. Rows recorded before have no room until their first update.
    {6, R"sql(
ALTER TABLE app_requests ADD COLUMN answer_room BLOB NOT NULL DEFAULT x'';
)sql"},
};

}  // namespace

std::span<const Migration> SqliteMigrations() { return kMigrations; }

}  // namespace nectar::gameserver
