#pragma once
// The social layer's steps of the rooms server's versioned schema.

namespace ruvo::rooms::social {

// Profiles with their friend codes, friendships (one row per direction, so that either side's
// list is one index range) and friend requests not yet answered.
inline constexpr const char* kProfilesAndFriendsSchema = R"sql(
CREATE TABLE profiles (
  uid TEXT PRIMARY KEY,
  friend_code TEXT NOT NULL UNIQUE,
  handle TEXT,
  handle_key TEXT UNIQUE,
  bio TEXT NOT NULL DEFAULT '',
  avatar_pos TEXT,
  banner_pos TEXT
);
CREATE TABLE friends (
  uid TEXT NOT NULL,
  friend_uid TEXT NOT NULL,
  since INTEGER NOT NULL,
  PRIMARY KEY (uid, friend_uid)
);
CREATE INDEX friends_by_friend ON friends (friend_uid);
CREATE TABLE friend_requests (
  from_uid TEXT NOT NULL,
  to_uid TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (from_uid, to_uid)
);
CREATE INDEX friend_requests_by_recipient ON friend_requests (to_uid, created_at);
)sql";

// Room invitations, the film diary with each entry's companions, the watchlist, favourites and
// lists. Absent artwork and links are empty texts. Ratings are whole half stars (1 to 10), null
// for none. A list keeps its titles as one JSON array, so that it is never seen without them.
inline constexpr const char* kInvitesAndFilmSchema = R"sql(
CREATE TABLE invites (
  id TEXT PRIMARY KEY,
  from_uid TEXT NOT NULL,
  to_uid TEXT NOT NULL,
  room_code TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  dismissed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX invites_by_recipient ON invites (to_uid, created_at);
CREATE INDEX invites_by_sender ON invites (from_uid, created_at);
CREATE INDEX invites_by_room ON invites (room_code);
CREATE TABLE diary (
  id TEXT PRIMARY KEY,
  uid TEXT NOT NULL,
  title_key TEXT NOT NULL,
  title TEXT NOT NULL,
  art TEXT NOT NULL,
  link TEXT NOT NULL,
  room_code TEXT NOT NULL,
  at INTEGER NOT NULL,
  rating INTEGER,
  review TEXT NOT NULL DEFAULT '',
  spoiler INTEGER NOT NULL DEFAULT 0,
  liked INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX diary_by_user ON diary (uid, at);
CREATE TABLE diary_companions (
  entry_id TEXT NOT NULL,
  pos INTEGER NOT NULL,
  uid TEXT NOT NULL,
  name TEXT NOT NULL,
  PRIMARY KEY (entry_id, pos)
);
CREATE INDEX diary_companions_by_uid ON diary_companions (uid);
CREATE TABLE watchlist (
  uid TEXT NOT NULL,
  title_key TEXT NOT NULL,
  title TEXT NOT NULL,
  art TEXT NOT NULL,
  link TEXT NOT NULL,
  added_at INTEGER NOT NULL,
  PRIMARY KEY (uid, title_key)
);
CREATE TABLE favorites (
  uid TEXT NOT NULL,
  pos INTEGER NOT NULL,
  title_key TEXT NOT NULL,
  title TEXT NOT NULL,
  art TEXT NOT NULL,
  link TEXT NOT NULL,
  PRIMARY KEY (uid, pos)
);
CREATE TABLE lists (
  seq INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  uid TEXT NOT NULL,
  title TEXT NOT NULL,
  note TEXT NOT NULL,
  items TEXT NOT NULL
);
CREATE INDEX lists_by_user ON lists (uid, seq);
)sql";

// The figures of a film page from indexes alone: whether an entry was watched with someone is
// kept on the entry, and the entries with a review have an index of their own.
inline constexpr const char* kFilmFiguresSchema = R"sql(
ALTER TABLE diary ADD COLUMN together INTEGER NOT NULL DEFAULT 0;
UPDATE diary SET together = EXISTS (SELECT 1 FROM diary_companions c WHERE c.entry_id = diary.id);
CREATE INDEX diary_figures ON diary (uid, title_key, rating, together);
CREATE INDEX diary_reviews ON diary (uid) WHERE review <> '';
)sql";

// The figures of a film page kept up to date by the diary's own triggers, so that a page reads one
// row instead of counting a long diary at every request. A title's entries are counted per user
// to know when a title is logged for the first time or removed for the last. An entry's uid and
// title never change. A user without entries has no rows here.
inline constexpr const char* kFilmFiguresKeptSchema = R"sql(
CREATE TABLE film_figures (
  uid TEXT PRIMARY KEY,
  sessions INTEGER NOT NULL,
  titles INTEGER NOT NULL,
  together INTEGER NOT NULL,
  rated INTEGER NOT NULL,
  rating_sum INTEGER NOT NULL,
  reviews INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE diary_titles (
  uid TEXT NOT NULL,
  title_key TEXT NOT NULL,
  sessions INTEGER NOT NULL,
  PRIMARY KEY (uid, title_key)
) WITHOUT ROWID;
INSERT INTO diary_titles (uid, title_key, sessions) SELECT uid, title_key, count(*) FROM diary GROUP BY uid, title_key;
INSERT INTO film_figures (uid, sessions, titles, together, rated, rating_sum, reviews)
  SELECT uid, count(*), count(DISTINCT title_key), sum(together), count(rating), coalesce(sum(rating), 0),
         sum(review <> '')
  FROM diary GROUP BY uid;
DROP INDEX diary_figures;
DROP INDEX diary_reviews;
CREATE TRIGGER diary_counted AFTER INSERT ON diary BEGIN
  INSERT OR IGNORE INTO film_figures VALUES (new.uid, 0, 0, 0, 0, 0, 0);
  INSERT OR IGNORE INTO diary_titles VALUES (new.uid, new.title_key, 0);
  UPDATE diary_titles SET sessions = sessions + 1 WHERE uid = new.uid AND title_key = new.title_key;
  UPDATE film_figures SET
    sessions = sessions + 1,
    titles = titles + (SELECT sessions = 1 FROM diary_titles WHERE uid = new.uid AND title_key = new.title_key),
    together = together + new.together,
    rated = rated + (new.rating IS NOT NULL),
    rating_sum = rating_sum + coalesce(new.rating, 0),
    reviews = reviews + (new.review <> '')
  WHERE uid = new.uid;
END;
CREATE TRIGGER diary_uncounted AFTER DELETE ON diary BEGIN
  UPDATE diary_titles SET sessions = sessions - 1 WHERE uid = old.uid AND title_key = old.title_key;
  UPDATE film_figures SET
    sessions = sessions - 1,
    titles = titles - (SELECT sessions = 0 FROM diary_titles WHERE uid = old.uid AND title_key = old.title_key),
    together = together - old.together,
    rated = rated - (old.rating IS NOT NULL),
    rating_sum = rating_sum - coalesce(old.rating, 0),
    reviews = reviews - (old.review <> '')
  WHERE uid = old.uid;
  DELETE FROM diary_titles WHERE uid = old.uid AND title_key = old.title_key AND sessions = 0;
  DELETE FROM film_figures WHERE uid = old.uid AND sessions = 0;
END;
CREATE TRIGGER diary_recounted AFTER UPDATE OF rating, review, together ON diary BEGIN
  UPDATE film_figures SET
    together = together - old.together + new.together,
    rated = rated - (old.rating IS NOT NULL) + (new.rating IS NOT NULL),
    rating_sum = rating_sum - coalesce(old.rating, 0) + coalesce(new.rating, 0),
    reviews = reviews - (old.review <> '') + (new.review <> '')
  WHERE uid = new.uid;
END;
)sql";

}  // namespace ruvo::rooms::social
