// The signed-in user's social profile and what the page keeps of friendships and invitations.
import type { ImagePos } from '../shared/faces';

export interface FriendRef {
  uid: string;
  name: string;
}

export interface RoomInvite {
  id: string;
  room: string;
  fromName: string;
  title: string;
  /** Shown only when it is an artwork address the page admits. */
  art: unknown;
}

export interface SocialProfile {
  uid: string;
  name?: string;
  handle: string | null;
  avatar: string | null;
  banner: string | null;
  avatarPos: ImagePos | null;
  bannerPos: ImagePos | null;
  friendCode: string | null;
  friends: FriendRef[];
  requests: FriendRef[];
  invites: RoomInvite[];
}

/** What the page keeps of friendships and invitations besides the profile itself. */
export interface FriendTies {
  /** Uids asked for friendship from the people list; kept while the page lives. */
  readonly sentRequests: Set<string>;
  /** Uids invited during the current room visit; emptied on entering a room. */
  readonly invitedHere: Set<string>;
  /** Invitations already shown as cards; kept while the page lives. */
  readonly shownInvites: Set<string>;
}
