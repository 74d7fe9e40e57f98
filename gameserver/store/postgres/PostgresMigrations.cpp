#include "gameserver/store/Migrations.h"

namespace nectar::gameserver {
namespace {

// The same tables as the SQLite store; progress as canonical JSON texts spliced into replies.
constexpr Migration kMigrations[] = {
    {1, R"sql(
CREATE TABLE players (
  fb_id      text PRIMARY KEY,
  name       text NOT NULL,
  email      text NOT NULL,
  scores     text NOT NULL,
  stars      text NOT NULL,
  counters   text NOT NULL,
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL
);
CREATE TABLE friends (
  owner     text NOT NULL,
  position  integer NOT NULL,
  friend_id text NOT NULL,
  PRIMARY KEY (owner, position)
);
CREATE TABLE app_requests (
  req_id     text PRIMARY KEY,
  asker      text NOT NULL,
  recipients text NOT NULL,
  answerer   text NOT NULL,
  payload    text NOT NULL,
  flag       smallint NOT NULL CHECK (flag IN (0, 1, 2)),
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL
);
CREATE TABLE log_texts (
  id         bigserial PRIMARY KEY,
  fb_id      text NOT NULL,
  text       text NOT NULL,
  created_at bigint NOT NULL
);
)sql"},
    // The friend reads ask whether a friend's own list names the reader; the probe row is what
    // /health writes to learn whether the store can write again after a failure.
    {2, R"sql(
CREATE INDEX friends_owner_friend ON friends (owner, friend_id);
CREATE TABLE store_probe (
  id integer PRIMARY KEY,
  at bigint NOT NULL
);
)sql"},
    // Scores and stars move to tables of their own, one row each per player: a push writes a new
    // version of its scores row and of the player's small row, not of a row holding every part
    // (whose large texts were compressed and stored out of line again on each update). Their
    // texts (3-4 KB for 300 levels) stay in the row uncompressed up to a page: no compression on
    // each write, none undone on each read. The profile table is rebuilt rather than altered, so
    // that no row keeps the dropped texts.
    {3, R"sql(
CREATE TABLE player_scores (
  fb_id  text PRIMARY KEY,
  scores text NOT NULL
) WITH (toast_tuple_target = 8160);
CREATE TABLE player_stars (
  fb_id text PRIMARY KEY,
  stars text NOT NULL
) WITH (toast_tuple_target = 8160);
INSERT INTO player_scores (fb_id, scores) SELECT fb_id, scores FROM players ORDER BY fb_id;
INSERT INTO player_stars (fb_id, stars) SELECT fb_id, stars FROM players ORDER BY fb_id;
CREATE TABLE player_profiles (
  fb_id      text PRIMARY KEY,
  name       text NOT NULL,
  email      text NOT NULL,
  counters   text NOT NULL,
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL
);
INSERT INTO player_profiles (fb_id, name, email, counters, created_at, updated_at)
  SELECT fb_id, name, email, counters, created_at, updated_at FROM players ORDER BY fb_id;
DROP TABLE players;
ALTER TABLE player_profiles RENAME TO players;
ALTER INDEX player_profiles_pkey RENAME TO players_pkey;
)sql"},
    // Each push writes a new version of its player's scores row (3-4 KB, two to a full page). With
    // no room on the row's page, the new version went to another page, found through the free
    // space map, and the key index took a new entry that every later look-up walked past until a
    // vacuum. Pages kept half empty hold one such row and room for its next version on the same
    // page (a heap-only update: no index entry, no search for space; the old version is pruned on
    // a later visit of the page). The two tables are rebuilt so that the rows already stored get
    // the room as well; they take about twice the pages.
    {4, R"sql(
CREATE TABLE player_scores_next (
  fb_id  text PRIMARY KEY,
  scores text NOT NULL
) WITH (toast_tuple_target = 8160, fillfactor = 50);
INSERT INTO player_scores_next (fb_id, scores) SELECT fb_id, scores FROM player_scores ORDER BY fb_id;
DROP TABLE player_scores;
ALTER TABLE player_scores_next RENAME TO player_scores;
ALTER INDEX player_scores_next_pkey RENAME TO player_scores_pkey;
CREATE TABLE player_stars_next (
  fb_id text PRIMARY KEY,
  stars text NOT NULL
) WITH (toast_tuple_target = 8160, fillfactor = 50);
INSERT INTO player_stars_next (fb_id, stars) SELECT fb_id, stars FROM player_stars ORDER BY fb_id;
DROP TABLE player_stars;
ALTER TABLE player_stars_next RENAME TO player_stars;
ALTER INDEX player_stars_next_pkey RENAME TO player_stars_pkey;
)sql"},
    // Room for a row's next version on its page holds only while two versions fit: a scores text
    // of 300 levels of seven-digit scores is 4.1 KB, and each update of it moved to a new page
    // (extending the table under its one extension lock, a new key index entry, the whole row in
    // the log). Compressed in the row with lz4 (no out-of-line storage: STORAGE MAIN, tried from
    // 2 KB on) such a text takes about 2.5 KB: three versions fit a page, and updates stay on it.
    // lz4 costs a few microseconds a text each way. Rows already stored are compressed at their
    // next update. A server built without lz4 keeps the texts as they were.
    {5, R"sql(
DO $$
BEGIN
  ALTER TABLE player_scores ALTER COLUMN scores SET COMPRESSION lz4;
  ALTER TABLE player_scores ALTER COLUMN scores SET STORAGE MAIN;
  ALTER TABLE player_scores SET (toast_tuple_target = 2048);
EXCEPTION WHEN feature_not_supported THEN
  NULL;
END
$$;
)sql"},
    // Raises an error from within a statement when fewer rows than expected were written, so that a
    // write batch sent in one round trip with its COMMIT fails whole (the COMMIT is skipped after
    // the error) rather than committing without the missing row.
    {6, R"sql(
CREATE FUNCTION nectar_expect_written(written bigint, expected bigint, what text) RETURNS boolean
LANGUAGE plpgsql AS $$
BEGIN
  IF written <> expected THEN
    RAISE EXCEPTION '% of % % to update were found', written, expected, what USING ERRCODE = 'P0002';
  END IF;
  RETURN true;
END
$$;
)sql"},
    // A version on each player, raised by every write of the player: a writer that merged against
    // the row as it last knew it updates only while the version is still that one, and needs no
    // row lock and no read first. A count of fewer rows fails the batch as a serialization failure,
    // which the writer answers by reading the rows again under lock. Anything else that writes a
    // player's rows must raise the version too.
    {7, R"sql(
ALTER TABLE players ADD COLUMN version bigint NOT NULL DEFAULT 0;
CREATE FUNCTION nectar_expect_current(matched bigint, expected bigint) RETURNS boolean
LANGUAGE plpgsql AS $$
BEGIN
  IF matched <> expected THEN
    RAISE EXCEPTION '% of % players were at the version the batch merged against', matched, expected
      USING ERRCODE = '40001';
  END IF;
  RETURN true;
END
$$;
)sql"},
};

}  // namespace

std::span<const Migration> PostgresMigrations() { return kMigrations; }

}  // namespace nectar::gameserver
