// Invitation cards: each room invitation the profile lists appears once per page load, on any
// screen, until the user enters the room or dismisses it.
import { isArtUrl } from '@ruvo/protocol';
import type { Room } from '../state/context';
import type { RoomInvite } from '../state/social';
import { showing } from '../shared/screens';
import { joinRoom } from '../in-room/visit';

/**
 * The invitations a card on screen stands for. A friend who invites again into the same room
 * sends a new invitation in place of the first: it joins that room's card instead of adding one.
 */
const cardInvites = new WeakMap<Element, string[]>();

export function renderInvites(room: Room): void {
  const { shownInvites } = room.ties;
  for (const invite of room.social?.invites ?? []) {
    if (shownInvites.has(invite.id)) continue;
    // Already in that room: no card, but one may still come after leaving while the server lists it.
    if (invite.room === room.visit?.code && !room.stream.solo && showing(room, 'room')) continue;
    shownInvites.add(invite.id);
    const roomCard = [...room.el.invites.children].find((card) => (card as HTMLElement).dataset.room === invite.room);
    if (roomCard) cardInvites.get(roomCard)?.push(invite.id);
    else room.el.invites.append(inviteCard(room, invite));
  }
}

function inviteCard(room: Room, invite: RoomInvite): HTMLDivElement {
  const doc = room.doc;
  const card = doc.createElement('div');
  card.className = 'glass invite-card';
  card.dataset.room = invite.room;
  const ids = [invite.id];
  cardInvites.set(card, ids);
  if (isArtUrl(invite.art)) {
    const art = doc.createElement('img');
    art.src = invite.art as string;
    art.alt = '';
    card.append(art);
  }
  const text = doc.createElement('div');
  text.className = 'ic-text';
  const from = doc.createElement('b');
  from.textContent = invite.fromName;
  const what = doc.createElement('span');
  what.textContent = `chamou para ${invite.title}`;
  text.append(from, what);
  const enter = doc.createElement('button');
  enter.type = 'button';
  enter.className = 'primary small-btn';
  enter.textContent = 'Entrar';
  const dismissButton = doc.createElement('button');
  dismissButton.type = 'button';
  dismissButton.className = 'icon';
  dismissButton.textContent = '×';
  dismissButton.setAttribute('aria-label', 'Dispensar');
  card.append(text, enter, dismissButton);

  const dismiss = (): void => {
    card.remove();
    // Not waited for and not looked at: the card is gone either way.
    for (const id of ids) room.bridge.people(`/v1/invites/${id}/dismiss`, {}).catch(() => {});
  };
  enter.addEventListener('click', () => {
    dismiss();
    joinRoom(room, invite.room);
  });
  dismissButton.addEventListener('click', dismiss);
  return card;
}
