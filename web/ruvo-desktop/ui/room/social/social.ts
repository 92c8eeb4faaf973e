// The signed-in user's social profile: loaded from the rooms server, kept fresh every ten
// seconds, and the source the account button, the friends' views and the invitation cards are
// drawn from.
import { isObj } from '@ruvo/protocol';
import type { Room } from '../state/context';
import type { FriendRef, FriendTies, RoomInvite, SocialProfile } from '../state/social';
import { imagePos, imgOk, setImg } from '../shared/faces';
import { renderFriendsDialog, renderInviteFriends } from './friends';
import { renderInvites } from './invites';
import { renderProfileImages } from './profile';
import { renderPeople } from '../in-room/room-view';
import { textOf } from '../shared/text';

export const SOCIAL_REFRESH_MS = 10000;

export function newTies(): FriendTies {
  return { sentRequests: new Set(), invitedHere: new Set(), shownInvites: new Set() };
}

const listOf = <T>(value: unknown, item: (v: Record<string, unknown>) => T | null): T[] =>
  Array.isArray(value)
    ? value
        .filter(isObj)
        .map(item)
        .filter((v): v is T => v !== null)
    : [];

const friendRef = (v: Record<string, unknown>): FriendRef | null =>
  typeof v.uid === 'string' && v.uid !== '' ? { uid: v.uid, name: textOf(v.name) } : null;

const roomInvite = (v: Record<string, unknown>): RoomInvite | null =>
  typeof v.id === 'string' && typeof v.room === 'string'
    ? { id: v.id, room: v.room, fromName: textOf(v.fromName), title: textOf(v.title), art: v.art }
    : null;

const textOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/** The profile as the page keeps it, from the server's reply; members of the wrong kind count as absent. */
export function socialOf(reply: Record<string, unknown>): SocialProfile {
  const profile: SocialProfile = {
    uid: textOf(reply.uid),
    handle: textOrNull(reply.handle),
    avatar: imgOk(reply.avatar) ? reply.avatar : null,
    banner: imgOk(reply.banner) ? reply.banner : null,
    avatarPos: imagePos(reply.avatarPos),
    bannerPos: imagePos(reply.bannerPos),
    friendCode: textOrNull(reply.friendCode),
    friends: listOf(reply.friends, friendRef),
    requests: listOf(reply.requests, friendRef),
    invites: listOf(reply.invites, roomInvite),
  };
  if (typeof reply.name === 'string') profile.name = reply.name;
  return profile;
}

export async function refreshSocial(room: Room): Promise<void> {
  if (!room.me) return;
  const asked = room.me;
  let reply: unknown;
  try {
    reply = await room.bridge.people('/v1/me');
  } catch {
    return;
  }
  // A failed load leaves everything as it was; so does an answer for a user no longer signed in.
  if (!isObj(reply) || reply.ok !== true || room.me !== asked) return;
  const social = socialOf(reply);
  room.social = social;
  renderMe(room);
  const { el } = room;
  el.friendsBadge.hidden = social.requests.length === 0;
  el.friendsBadge.textContent = social.requests.length === 0 ? '' : String(social.requests.length);
  if (el.friendsDialog.open) renderFriendsDialog(room);
  renderPeople(room);
  renderInviteFriends(room);
  renderInvites(room);
  void room.faces.ensure([...social.friends, ...social.requests].map((f) => f.uid));
}

/** The account button and the name line from the profile. */
export function renderMe(room: Room): void {
  const { social, el } = room;
  // A profile left from an earlier sign-in is not painted as the new user's.
  if (!social || social.uid !== room.me?.uid) return;
  setImg(el.me, social.avatar, social.avatarPos);
  const name = social.name ?? '';
  // A development user stays marked as such, as the home screen shows it.
  el.meName.textContent = (social.handle ? `${name} · @${social.handle}` : name) + (room.me?.dev ? ' (teste local)' : '');
  renderProfileImages(room);
}
