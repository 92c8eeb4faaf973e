// The home screen: the account button, the live-room list with its refresh and search, and the
// tabs.
import { isArtUrl, isObj } from '@ruvo/protocol';
import type { Room } from '../state/context';
import type { RoomCard } from '../state/room-cards';
import { loadFeed, loadFilm } from '../social/film/film';
import { toast } from '../shared/notice';
import { isOk, settled } from '../shared/reply';
import { show, showing } from '../shared/screens';
import { renderMe } from '../social/social';
import { explain, failureOf, initial, SIGN_IN_FAILURES, textOf } from '../shared/text';
import { enter } from '../in-room/visit';

export const HOME_REFRESH_MS = 10000;
export const SEARCH_DEBOUNCE_MS = 300;
export const HOME_NOTICE_MS = 5000;
/**
 * Cards drawn at most. The server lists far fewer; a reply of thousands would stall the window
 * for seconds, every glass card being blurred on its own.
 */
export const MAX_ROOM_CARDS = 200;
/** Faces shown on a room card before the "+n" mark. */
const CARD_FACES = 4;

export const TABS = ['rooms', 'diary', 'watchlist', 'lists', 'feed'] as const;
export type Tab = (typeof TABS)[number];

export function goHome(room: Room, notice = ''): void {
  show(room, 'home');
  const { me } = room;
  room.el.me.textContent = initial(me?.name ?? '');
  room.el.meName.textContent = me ? me.name + (me.dev ? ' (teste local)' : '') : '';
  renderMe(room);
  if (notice !== '') toast(room, notice, HOME_NOTICE_MS);
  void refreshRooms(room);
  void loadFilm(room);
  room.env.clearInterval(room.homeTimer);
  room.homeTimer = room.env.setInterval(() => {
    if (showing(room, 'home')) void refreshRooms(room);
  }, HOME_REFRESH_MS);
}

export async function refreshRooms(room: Room): Promise<void> {
  const reply = await settled(() => room.bridge.publicRooms(room.el.search.value.trim()));
  if (!isOk(reply)) {
    const word = failureOf(reply);
    if (SIGN_IN_FAILURES.has(word)) {
      show(room, 'entry');
      room.el.entryError.textContent = explain(word);
    } else if (!room.roomsFailing && showing(room, 'home')) {
      // The list stays as it was; say once why it no longer changes.
      toast(room, explain(word));
    }
    room.roomsFailing = true;
    return;
  }
  room.roomsFailing = false;
  renderRooms(room, Array.isArray(reply.rooms) ? reply.rooms : []);
}

/**
 * Draws the live rooms in the reply's order; entries of the wrong shape show what they have. A
 * room listed before keeps its card, redrawn only where the room changed and moved only when its
 * place changed: a refresh of a quiet list costs next to nothing, and the card the user is on keeps
 * the focus.
 */
export function renderRooms(room: Room, rooms: readonly unknown[]): void {
  const doc = room.doc;
  const list = room.el.rooms;
  const kept = new Map<string, RoomCard>();
  const items: HTMLLIElement[] = [];
  let skeleton: HTMLLIElement | undefined;
  for (const summary of rooms) {
    if (items.length === MAX_ROOM_CARDS) break;
    if (!isObj(summary)) continue;
    // A code listed twice gets a card of its own the second time.
    const code = typeof summary.code === 'string' && !kept.has(summary.code) ? summary.code : null;
    let card = code === null ? undefined : room.roomCards.get(code);
    if (!card) {
      skeleton ??= cardSkeleton(doc);
      card = { li: skeleton.cloneNode(true) as HTMLLIElement, drawn: '' };
      const button = card.li.firstElementChild as HTMLButtonElement;
      if (typeof summary.code === 'string') button.addEventListener('click', () => enter(room, summary.code as string));
      else button.disabled = true;
    }
    const drawn = JSON.stringify([
      summary.art,
      summary.title,
      summary.contentTitle,
      summary.provider,
      summary.hostName,
      summary.people,
      summary.count,
    ]);
    if (card.drawn !== drawn) {
      fillCard(doc, card.li.firstElementChild as HTMLButtonElement, summary);
      card.drawn = drawn;
    }
    if (code !== null) kept.set(code, card);
    items.push(card.li);
  }
  room.roomCards = kept;
  place(list, items);
  room.el.roomsEmpty.hidden = list.childElementCount > 0;
}

/** A card without its room: a button holding the title, what the room watches and the faces. */
function cardSkeleton(doc: Document): HTMLLIElement {
  const li = doc.createElement('li');
  const card = doc.createElement('button');
  card.type = 'button';
  card.className = 'glass room-card';
  card.append(span(doc, 'rc-title', ''), span(doc, 'rc-what', ''), span(doc, 'faces', ''));
  li.append(card);
  return li;
}

function fillCard(doc: Document, card: HTMLButtonElement, summary: Record<string, unknown>): void {
  let art = card.querySelector<HTMLImageElement>('.rc-art');
  const hasArt = isArtUrl(summary.art);
  if (hasArt) {
    if (!art) {
      art = doc.createElement('img');
      art.className = 'rc-art';
      art.alt = '';
      art.loading = 'lazy';
      card.prepend(art);
    }
    if (art.getAttribute('src') !== summary.art) art.src = summary.art as string;
  } else {
    art?.remove();
  }
  card.classList.toggle('has-art', hasArt);
  card.querySelector('.rc-title')!.textContent = textOf(summary.title);
  card.querySelector('.rc-what')!.textContent = whatText(summary);
  card.querySelector('.faces')!.replaceWith(facesOf(doc, summary));
}

/** Makes `items` the list's children in that order, moving only the items out of place. */
function place(list: HTMLElement, items: readonly HTMLLIElement[]): void {
  let at = list.firstElementChild;
  let i = 0;
  for (; i < items.length && at; i++) {
    if (items[i] === at) at = at.nextElementSibling;
    else list.insertBefore(items[i]!, at);
  }
  while (at) {
    const next = at.nextElementSibling;
    at.remove();
    at = next;
  }
  // The rest, all new at the end, in one write.
  if (i < items.length) list.append(...items.slice(i));
}

function whatText(summary: Record<string, unknown>): string {
  const content = textOf(summary.contentTitle);
  if (content === '') return `${textOf(summary.hostName)} · escolhendo`;
  return summary.provider === 'hbo' ? `HBO Max · ${content}` : content;
}

function facesOf(doc: Document, summary: Record<string, unknown>): HTMLSpanElement {
  const faces = span(doc, 'faces', '');
  const names = Array.isArray(summary.people) ? summary.people.map(textOf) : [];
  for (const name of names.slice(0, CARD_FACES)) {
    const face = span(doc, '', initial(name));
    face.title = name;
    faces.append(face);
  }
  const count = typeof summary.count === 'number' && Number.isFinite(summary.count) ? summary.count : names.length;
  if (count > CARD_FACES) faces.append(span(doc, 'more', `+${count - CARD_FACES}`));
  return faces;
}

function span(doc: Document, className: string, text: string): HTMLSpanElement {
  const el = doc.createElement('span');
  if (className) el.className = className;
  el.textContent = text;
  return el;
}

export function selectTab(room: Room, tab: Tab): void {
  for (const button of room.el.tabs) {
    const on = button.dataset.tab === tab;
    button.classList.toggle('on', on);
    button.setAttribute('aria-selected', String(on));
  }
  for (const name of TABS) room.el.panes[name].hidden = name !== tab;
  if (tab === 'feed') void loadFeed(room);
  else if (tab !== 'rooms') void loadFilm(room);
}

export function wireHome(room: Room): void {
  const { el } = room;
  el.search.addEventListener('input', () => {
    room.env.clearTimeout(room.searchTimer);
    room.searchTimer = room.env.setTimeout(() => void refreshRooms(room), SEARCH_DEBOUNCE_MS);
  });
  for (const button of el.tabs) {
    const tab = TABS.find((t) => t === button.dataset.tab);
    if (tab) button.addEventListener('click', () => selectTab(room, tab));
  }
}
