// The film diary, watchlist, lists and friends' feed of the home screen's tabs, and the profile
// page dialog that shows one's own or a friend's film page.
import { isArtUrl, isObj } from '@ruvo/protocol';
import type { Room } from '../../state/context';
import type { Diary, DiaryEntry, FilmList, FilmPage, Person, TitleRef } from '../../state/diary';
import { openDialog } from '../../shared/dialogs';
import { imagePos, setImg } from '../../shared/faces';
import { ago, average, counted, starsText, withText } from './film-text';
import { toast } from '../../shared/notice';
import { call } from '../../shared/reply';
import { explain, initial, textOf } from '../../shared/text';
import { startHbo } from '../../in-room/watch-alone';

export function newDiary(): Diary {
  return { film: null, feed: [], editing: null, rating: 0, listThen: null, filmTurn: 0, feedTurn: 0 };
}

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const addr = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
const listOf = <T>(value: unknown, item: (v: Record<string, unknown>) => T | null): T[] =>
  Array.isArray(value)
    ? value
        .filter(isObj)
        .map(item)
        .filter((v): v is T => v !== null)
    : [];
const person = (v: Record<string, unknown>): Person | null => (typeof v.uid === 'string' ? { uid: v.uid, name: textOf(v.name) } : null);

export function titleOf(v: Record<string, unknown>): TitleRef | null {
  return typeof v.key === 'string' ? { key: v.key, title: textOf(v.title), art: addr(v.art), link: addr(v.link) } : null;
}

export function entryOf(v: Record<string, unknown>): DiaryEntry | null {
  const title = titleOf(v);
  if (!title || typeof v.id !== 'string') return null;
  const entry: DiaryEntry = {
    ...title,
    id: v.id,
    at: num(v.at),
    with: listOf(v.with, person),
    rating: num(v.rating) > 0 ? num(v.rating) : null,
    review: textOf(v.review),
    spoiler: v.spoiler === true,
    liked: v.liked === true,
  };
  const by = isObj(v.by) ? person(v.by) : null;
  if (by) entry.by = by;
  return entry;
}

const listRecord = (v: Record<string, unknown>): FilmList | null =>
  typeof v.id === 'string' ? { id: v.id, title: textOf(v.title), note: textOf(v.note), items: listOf(v.items, titleOf) } : null;

export const listsOf = (v: unknown): FilmList[] => listOf(v, listRecord);
export const titlesOf = (v: unknown): TitleRef[] => listOf(v, titleOf);

export function filmOf(reply: Record<string, unknown>): FilmPage {
  const s = isObj(reply.stats) ? reply.stats : {};
  return {
    stats: {
      sessions: num(s.sessions),
      titles: num(s.titles),
      together: num(s.together),
      reviews: num(s.reviews),
      avgRating: num(s.avgRating),
    },
    diary: listOf(reply.diary, entryOf),
    watchlist: titlesOf(reply.watchlist),
    lists: listsOf(reply.lists),
    favorites: titlesOf(reply.favorites),
  };
}

/** The short form of a title, its members in the order the server keeps them. */
export function refOf(t: TitleRef): TitleRef {
  return { key: t.key, title: t.title, art: t.art ?? null, link: t.link ?? null };
}

/** Marks the film as changed by the page: a load asked before now answers an older state. */
export function filmChanged(room: Room): void {
  room.diary.filmTurn++;
}

export async function loadFilm(room: Room): Promise<void> {
  if (!room.me) return;
  const turn = ++room.diary.filmTurn;
  const reply = await call(room, '/v1/film');
  if (reply.ok !== true || turn !== room.diary.filmTurn) return;
  room.diary.film = filmOf(reply);
  renderFilm(room);
}

export function renderFilm(room: Room): void {
  const film = room.diary.film;
  if (!film) return;
  const { el } = room;
  const { stats } = film;
  el.diaryStats.textContent =
    stats.sessions === 0
      ? ''
      : `${counted(stats.sessions, 'sessions')} · ${counted(stats.titles, 'titles')} · ${stats.together} juntos` +
        (stats.avgRating ? ` · média ${average(stats.avgRating)}` : '');
  el.diary.replaceChildren(...film.diary.map((e) => entryCard(room, e, true)));
  el.diaryEmpty.hidden = film.diary.length > 0;
  el.watchlist.replaceChildren(...film.watchlist.map((t) => titleCard(room, t)));
  el.watchlistEmpty.hidden = film.watchlist.length > 0;
  el.lists.replaceChildren(...film.lists.map((l) => listCard(room, l, true)));
  el.listsEmpty.hidden = film.lists.length > 0;
}

export function btn(room: Room, label: string, classes: string[], run: () => void): HTMLButtonElement {
  const b = room.doc.createElement('button');
  b.type = 'button';
  b.classList.add(...classes, 'small-btn');
  b.textContent = label;
  b.addEventListener('click', run);
  return b;
}

export function cover(room: Room, url: unknown): HTMLElement {
  const doc = room.doc;
  if (!isArtUrl(url)) {
    const none = doc.createElement('div');
    none.className = 'cover none';
    return none;
  }
  const img = doc.createElement('img');
  img.className = 'cover';
  img.loading = 'lazy';
  img.alt = '';
  img.src = url as string;
  return img;
}

function div(room: Room, className: string, ...children: (Node | string)[]): HTMLDivElement {
  const d = room.doc.createElement('div');
  d.className = className;
  d.append(...children);
  return d;
}

function bold(room: Room, text: string): HTMLElement {
  const b = room.doc.createElement('b');
  b.textContent = text;
  return b;
}

function titleCard(room: Room, t: TitleRef): HTMLLIElement {
  const li = room.doc.createElement('li');
  li.className = 'glass title-card';
  const actions = room.doc.createElement('span');
  if (t.link) actions.append(btn(room, 'Assistir', ['primary'], () => startHbo(room, t.link!)));
  actions.append(btn(room, 'Remover', ['ghost'], () => void setWatchlist(room, t, false)));
  li.append(cover(room, t.art), div(room, 'row', bold(room, t.title), actions));
  return li;
}

const namesOf = (room: Room, people: Person[]): string[] => people.map((p) => room.faces.nameOf(p.uid, p.name));

export function entryCard(room: Room, e: DiaryEntry, mine: boolean): HTMLLIElement {
  const doc = room.doc;
  const now = room.env.wallNow();
  const li = doc.createElement('li');
  li.className = 'glass diary-entry';
  const body = doc.createElement('div');
  if (e.by) {
    const by = e.by;
    const name = btn(room, by.name, ['link'], () => void openPage(room, by.uid));
    name.classList.remove('small-btn');
    body.append(div(room, 'e-by', room.faces.faceEl(doc, by.uid, by.name), name, ` · ${ago(e.at, now)}`));
  }
  body.append(div(room, 'e-title', e.title), div(room, 'e-meta', withText(namesOf(room, e.with)) + (e.by ? '' : ` · ${ago(e.at, now)}`)));
  if (e.rating || e.liked) body.append(div(room, 'stars', starsText(e.rating) + (e.liked ? '  ♥' : '')));
  if (e.review) {
    const p = doc.createElement('p');
    p.className = 'e-review';
    p.textContent = e.review;
    if (e.spoiler) {
      p.classList.add('spoiler');
      p.title = 'Contém spoiler: clique para ler';
      p.addEventListener('click', () => p.classList.remove('spoiler'), { once: true });
    }
    body.append(p);
  }
  const actions = div(room, 'e-actions');
  if (mine) {
    actions.append(btn(room, e.rating || e.review ? 'Editar' : 'Avaliar', ['ghost'], () => room.actions.openEntry(e)));
  } else {
    const saved = room.diary.film?.watchlist.some((t) => t.key === e.key) ?? false;
    actions.append(btn(room, saved ? 'Na sua lista' : 'Quero ver', ['ghost'], () => void setWatchlist(room, e, !saved)));
  }
  if (e.link) actions.append(btn(room, 'Assistir', ['ghost'], () => startHbo(room, e.link!)));
  li.append(cover(room, e.art), body, actions);
  return li;
}

export function listCard(room: Room, list: FilmList, mine: boolean): HTMLLIElement {
  const doc = room.doc;
  const li = doc.createElement('li');
  li.className = 'glass list-card';
  const count = doc.createElement('span');
  count.className = 'muted small';
  count.textContent = `${list.items.length} ${list.items.length === 1 ? 'título' : 'títulos'}`;
  const head = div(room, 'l-head', bold(room, list.title), count);
  if (mine) {
    const rm = btn(room, 'Apagar', ['link'], () => void removeList(room, list));
    rm.classList.remove('small-btn');
    head.append(rm);
  }
  li.append(head);
  if (list.note) {
    const note = doc.createElement('p');
    note.className = 'muted small';
    note.textContent = list.note;
    li.append(note);
  }
  const items = div(room, 'l-items');
  for (const item of list.items) {
    const row = div(room, 'l-item', cover(room, item.art), item.title);
    if (mine) {
      row.append(btn(room, '×', ['ghost'], () => void saveList(room, { ...list, items: list.items.filter((i) => i !== item) })));
    }
    items.append(row);
  }
  li.append(items);
  return li;
}

export async function setWatchlist(room: Room, title: TitleRef, on: boolean): Promise<void> {
  const reply = await call(room, '/v1/watchlist', { item: refOf(title), on });
  if (reply.ok !== true) {
    toast(room, explain(reply.error));
    return;
  }
  if (room.diary.film) room.diary.film.watchlist = titlesOf(reply.watchlist);
  filmChanged(room);
  toast(room, on ? 'Guardado em Quero ver' : 'Removido');
  renderFilm(room);
  if (!room.el.panes.feed.hidden) renderFeed(room);
}

/** Saves a list; answers the server's lists, or null after a failure. */
export async function saveList(room: Room, list: FilmList): Promise<FilmList[] | null> {
  const body = { list: { id: list.id || '', title: list.title, note: list.note || '', items: list.items.map(refOf) } };
  const reply = await call(room, '/v1/lists', body);
  if (reply.ok !== true) {
    toast(room, reply.error === 'too-many-lists' ? 'Limite de listas atingido.' : explain(reply.error));
    return null;
  }
  const lists = listsOf(reply.lists);
  if (room.diary.film) room.diary.film.lists = lists;
  filmChanged(room);
  renderFilm(room);
  return lists;
}

export async function removeList(room: Room, list: FilmList): Promise<void> {
  const reply = await call(room, `/v1/lists/${list.id}/remove`, {});
  if (reply.ok !== true || !room.diary.film) return;
  room.diary.film.lists = room.diary.film.lists.filter((l) => l.id !== list.id);
  filmChanged(room);
  renderFilm(room);
}

export async function loadFeed(room: Room): Promise<void> {
  if (!room.me) return;
  // The feed's buttons need the watchlist.
  if (!room.diary.film) await loadFilm(room);
  const turn = ++room.diary.feedTurn;
  const reply = await call(room, '/v1/feed');
  if (reply.ok !== true || turn !== room.diary.feedTurn) return;
  room.diary.feed = listOf(reply.items, entryOf);
  renderFeed(room);
  void room.faces.ensure(room.diary.feed.flatMap((e) => e.with.map((p) => p.uid)));
}

export function renderFeed(room: Room): void {
  room.el.feed.replaceChildren(...room.diary.feed.map((e) => entryCard(room, e, false)));
  room.el.feedEmpty.hidden = room.diary.feed.length > 0;
}

/** Opens a user's page; without a uid the signed-in user's own. */
export async function openPage(room: Room, uid?: string): Promise<void> {
  const reply = await call(room, uid ? `/v1/film?uid=${uid}` : '/v1/film');
  if (reply.ok !== true) {
    // The program reads no body of a refused read and names its status alone; the rooms server
    // refuses another user's page with 403 only to a user who is not a friend.
    const notFriend = reply.error === 'not-friend' || (Boolean(uid) && reply.error === 'http-403');
    toast(room, notFriend ? 'Só amigos veem o perfil completo.' : explain(reply.error));
    return;
  }
  const page = filmOf(reply);
  const { el } = room;
  setImg(el.pgBanner, reply.banner, imagePos(reply.bannerPos));
  setImg(el.pgAvatar, reply.avatar, imagePos(reply.avatarPos));
  el.pgAvatar.textContent = initial(textOf(reply.name));
  el.pgName.textContent = textOf(reply.name);
  el.pgHandle.textContent = typeof reply.handle === 'string' && reply.handle !== '' ? `@${reply.handle}` : '';
  const { stats } = page;
  el.pgStats.textContent =
    `${counted(stats.sessions, 'sessions')} · ${counted(stats.titles, 'titles')} · ${counted(stats.reviews, 'reviews')}` +
    (stats.avgRating ? ` · média ${average(stats.avgRating)}` : '');
  const favs = page.favorites.map((t) => {
    const li = room.doc.createElement('li');
    const name = room.doc.createElement('span');
    name.textContent = t.title;
    li.append(cover(room, t.art), name);
    return li;
  });
  if (favs.length === 0) {
    const none = room.doc.createElement('li');
    none.className = 'muted small';
    none.textContent = 'Nenhum favorito ainda.';
    favs.push(none);
  }
  el.pgFavs.replaceChildren(...favs);
  const own = !uid || uid === room.social?.uid;
  el.pgDiary.replaceChildren(...page.diary.slice(0, 20).map((e) => entryCard(room, e, own)));
  el.pgLists.replaceChildren(...page.lists.map((l) => listCard(room, l, false)));
  el.pgListsH.hidden = page.lists.length === 0;
  openDialog(el.pageDialog);
}

export function wireFilm(room: Room): void {
  const { el } = room;
  el.newList.addEventListener('click', () => {
    room.diary.listThen = null;
    openListDialog(room);
  });
  el.listDialog.addEventListener('close', () => void closeListDialog(room));
}

export function openListDialog(room: Room): void {
  room.el.listTitle.value = '';
  room.el.listNote.value = '';
  openDialog(room.el.listDialog);
}

async function closeListDialog(room: Room): Promise<void> {
  const { el, diary } = room;
  const then = diary.listThen;
  diary.listThen = null;
  const title = el.listTitle.value.trim();
  if (el.listDialog.returnValue !== 'ok' || title === '') {
    then?.(null);
    return;
  }
  const lists = await saveList(room, { id: '', title, note: el.listNote.value.trim(), items: [] });
  then?.(lists?.[0] ?? null);
}
