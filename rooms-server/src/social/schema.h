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

}  // namespace ruvo::rooms::social
