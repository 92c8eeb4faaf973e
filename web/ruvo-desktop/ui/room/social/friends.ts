// Friends: the friends dialog (the user's own code, adding by code, answering requests,
// removing friends), the friend button of the room's people list and the room panel's list of
// friends to invite.
import type { Participant } from '@ruvo/protocol';
import type { Room } from '../state/context';
import type { FriendRef } from '../state/social';
import { openDialog } from '../shared/dialogs';
import { call } from '../shared/reply';
import { toast } from '../shared/notice';
import { showing } from '../shared/screens';
import { explain } from '../shared/text';

export type FriendAct = 'accept' | 'decline' | 'remove';

interface RowAction {
  label: string;
  classes: string[];
  run: () => void;
}

const ADD_FAILURES: Readonly<Record<string, string>> = {
  'no-such-code': 'Código não encontrado.',
  'bad-code': 'Código inválido.',
  self: 'Esse é o seu código.',
};

export function isFriend(room: Room, uid: string): boolean {
  return room.social?.friends.some((f) => f.uid === uid) ?? false;
}

export function friendRow(room: Room, friend: FriendRef, actions: RowAction[]): HTMLLIElement {
  const doc = room.doc;
  const li = doc.createElement('li');
  const name = doc.createElement('span');
  name.className = 'f-name';
  name.textContent = room.faces.nameOf(friend.uid, friend.name);
  li.append(room.faces.faceEl(doc, friend.uid, friend.name), name);
  for (const action of actions) {
    const button = doc.createElement('button');
    button.type = 'button';
    button.classList.add(...action.classes, 'small-btn');
    button.textContent = action.label;
    button.addEventListener('click', action.run);
    li.append(button);
  }
  return li;
}

export function renderFriendsDialog(room: Room): void {
  const { el, social } = room;
  el.myFriendCode.textContent = social?.friendCode ?? '…';
  const requests = social?.requests ?? [];
  const friends = social?.friends ?? [];
  el.requests.replaceChildren(
    ...requests.map((r) =>
      friendRow(room, r, [
        { label: 'Aceitar', classes: ['primary'], run: () => void friendAct(room, r.uid, 'accept') },
        { label: 'Recusar', classes: ['ghost'], run: () => void friendAct(room, r.uid, 'decline') },
      ]),
    ),
  );
  el.requestsBlock.hidden = requests.length === 0;
  el.friends.replaceChildren(
    ...friends.map((f) => friendRow(room, f, [{ label: 'Remover', classes: ['ghost'], run: () => void friendAct(room, f.uid, 'remove') }])),
  );
  el.friendsEmpty.hidden = friends.length > 0;
}

export async function friendAct(room: Room, uid: string, act: FriendAct): Promise<void> {
  const reply = await call(room, `/v1/friends/${uid}/${act}`, {});
  if (reply.ok !== true) {
    const word = reply.error;
    if (word !== 'not-found') {
      toast(room, explain(word));
      return;
    }
    // The sender withdrew the request or deleted her account first: the row pressed is stale.
    toast(room, 'Esse pedido não existe mais.');
  }
  await room.actions.refreshSocial();
}

/** Asks for a friendship by a typed code or a uid; answers whether the server accepted it. */
export async function addFriend(room: Room, by: { code: string } | { uid: string }): Promise<boolean> {
  const reply = await call(room, '/v1/friends', by);
  if (reply.ok !== true) {
    const word = reply.error;
    toast(room, ADD_FAILURES[word] ?? explain(word));
    return false;
  }
  if ('uid' in by) room.ties.sentRequests.add(by.uid);
  toast(room, reply.status === 'friends' ? 'Agora vocês são amigos' : 'Pedido enviado');
  await room.actions.refreshSocial();
  return true;
}

/** The friend button that ends a row of the room's people list, when the row wants one. */
export function friendButton(room: Room, p: Participant): HTMLButtonElement | null {
  const { social, me } = room;
  if (!social || !me || p.uid === '' || p.uid === me.uid || p.uid === social.uid || isFriend(room, p.uid)) return null;
  const button = room.doc.createElement('button');
  button.type = 'button';
  button.className = 'ghost small-btn add';
  if (room.ties.sentRequests.has(p.uid)) {
    button.disabled = true;
    button.textContent = 'Pedido enviado';
  } else {
    button.textContent = '+ Amigo';
    button.addEventListener('click', () => void addFriend(room, { uid: p.uid }));
  }
  return button;
}

/** The room code invitations name; empty while watching alone or outside a room. */
function roomCode(room: Room): string {
  return room.stream.solo || !room.visit ? '' : room.visit.code;
}

export function renderInviteFriends(room: Room): void {
  const { el, social } = room;
  el.inviteFriends.replaceChildren();
  const code = roomCode(room);
  if (!showing(room, 'room') || code === '') return;
  const present = new Set(room.visit?.participants.map((p) => p.uid));
  for (const friend of social?.friends ?? []) {
    if (present.has(friend.uid)) continue;
    const invited = room.ties.invitedHere.has(friend.uid);
    const action = invited
      ? { label: 'Convidado', classes: ['ghost', 'done'], run: () => void inviteFriend(room, friend) }
      : { label: 'Convidar', classes: ['ghost'], run: () => void inviteFriend(room, friend) };
    el.inviteFriends.append(friendRow(room, friend, [action]));
  }
}

export async function inviteFriend(room: Room, friend: FriendRef): Promise<void> {
  const { invitedHere } = room.ties;
  if (invitedHere.has(friend.uid)) return;
  // Marked before the answer, so that a second press meanwhile sends nothing; a failure unmarks.
  invitedHere.add(friend.uid);
  const reply = await call(room, '/v1/invites', { to: friend.uid, room: roomCode(room) });
  if (reply.ok !== true) {
    invitedHere.delete(friend.uid);
    const word = reply.error;
    toast(room, word === 'too-many-invites' ? 'Muitos convites. Tente mais tarde.' : explain(word));
    return;
  }
  renderInviteFriends(room);
  toast(room, `Convite enviado para ${room.faces.nameOf(friend.uid, friend.name)}`);
}

export function wireFriends(room: Room): void {
  const { el } = room;
  el.openFriends.addEventListener('click', () => {
    renderFriendsDialog(room);
    openDialog(el.friendsDialog);
    void room.actions.refreshSocial();
  });
  el.copyFriendCode.addEventListener('click', async () => {
    const code = room.social?.friendCode;
    if (!code) return;
    try {
      await room.env.copy(code);
      toast(room, 'Código copiado');
    } catch {
      toast(room, code);
    }
  });
  el.addFriend.addEventListener('click', async () => {
    const typed = el.friendCode.value.trim();
    if (typed === '') return;
    if (await addFriend(room, { code: el.friendCode.value })) el.friendCode.value = '';
  });
  // Enter adds the friend instead of closing the dialog.
  el.friendCode.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    el.addFriend.click();
  });
}
