// The diary entry dialog: half-star rating, review with spoiler, like, profile favourite and
// adding the title to a list.
import { isArtUrl } from '@ruvo/protocol';
import type { Room } from '../../state/context';
import type { DiaryEntry, FilmList } from '../../state/diary';
import { openDialog } from '../../shared/dialogs';
import { entryOf, filmChanged, openListDialog, refOf, renderFilm, saveList, titlesOf } from './film';
import { call } from '../../shared/reply';
import { ago, decimal, withText } from './film-text';
import { toast } from '../../shared/notice';
import { explain } from '../../shared/text';

/** Profile favourites kept; a new one pushes out the oldest. */
const MAX_FAVORITES = 4;
const NEW_LIST = '__new';

export function openEntry(room: Room, e: DiaryEntry, ask = false): void {
  const { el, diary } = room;
  diary.editing = e;
  diary.rating = e.rating ?? 0;
  paintStars(room);
  el.entryArt.hidden = !isArtUrl(e.art);
  if (isArtUrl(e.art)) el.entryArt.src = e.art!;
  el.entryAsk.hidden = !ask;
  el.entryTitle.textContent = e.title;
  el.entryMeta.textContent = `${withText(e.with.map((p) => room.faces.nameOf(p.uid, p.name)))} · ${ago(e.at, room.env.wallNow())}`;
  el.entryReview.value = e.review;
  el.entrySpoiler.checked = e.spoiler;
  el.entryLiked.checked = e.liked;
  el.entryFav.checked = isFavorite(room, e.key);
  const first = el.entryList.options[0]!;
  const options = (diary.film?.lists ?? []).map((l) => {
    const o = room.doc.createElement('option');
    o.value = l.id;
    o.textContent = l.items.some((i) => i.key === e.key) ? `✓ ${l.title}` : l.title;
    return o;
  });
  const fresh = room.doc.createElement('option');
  fresh.value = NEW_LIST;
  fresh.textContent = 'Nova lista…';
  el.entryList.replaceChildren(first, ...options, fresh);
  el.entryList.value = '';
  openDialog(el.entryDialog);
}

const isFavorite = (room: Room, key: string): boolean => room.diary.film?.favorites.some((t) => t.key === key) ?? false;

function paintStars(room: Room): void {
  const { rating } = room.diary;
  const stars = room.el.entryStars;
  stars.querySelector<HTMLElement>('.stars-fill')?.style.setProperty('--fill', `${(rating / 5) * 100}%`);
  stars.setAttribute('aria-valuenow', String(rating));
  stars.setAttribute('aria-valuetext', rating === 0 ? 'sem nota' : `${decimal(rating)} estrelas`);
}

function setRating(room: Room, value: number): void {
  room.diary.rating = Math.min(5, Math.max(0, value));
  paintStars(room);
}

async function saveEntry(room: Room, e: DiaryEntry): Promise<void> {
  const { el, diary } = room;
  const body = {
    rating: diary.rating === 0 ? null : diary.rating,
    review: el.entryReview.value,
    spoiler: el.entrySpoiler.checked,
    liked: el.entryLiked.checked,
  };
  const fav = el.entryFav.checked;
  const chosen = el.entryList.value;
  const reply = await call(room, `/v1/diary/${e.id}`, body);
  if (reply.ok !== true) {
    toast(room, explain(reply.error));
    return;
  }
  const saved = entryOf((reply.entry ?? {}) as Record<string, unknown>);
  const film = diary.film;
  if (film && saved) film.diary = film.diary.map((d) => (d.id === saved.id ? saved : d));
  filmChanged(room);
  if (film && fav !== isFavorite(room, e.key)) {
    const items = fav ? [refOf(e), ...film.favorites].slice(0, MAX_FAVORITES) : film.favorites.filter((t) => t.key !== e.key);
    const favReply = await call(room, '/v1/favorites', { items });
    if (favReply.ok === true) film.favorites = titlesOf(favReply.favorites);
    filmChanged(room);
    if (fav && film.favorites.length === MAX_FAVORITES) toast(room, 'Favoritos: ficam os 4 mais recentes');
  }
  const withEntry = (list: FilmList): FilmList => ({ ...list, items: [refOf(e), ...list.items] });
  if (chosen === NEW_LIST) {
    diary.listThen = (list) => {
      if (list) void saveList(room, withEntry(list));
    };
    openListDialog(room);
  } else if (chosen !== '') {
    const list = film?.lists.find((l) => l.id === chosen);
    if (list && !list.items.some((i) => i.key === e.key)) await saveList(room, withEntry(list));
  }
  toast(room, 'Salvo');
  renderFilm(room);
}

async function removeEntry(room: Room): Promise<void> {
  const e = room.diary.editing;
  if (!e) return;
  room.el.entryDialog.close('cancel');
  const reply = await call(room, `/v1/diary/${e.id}/remove`, {});
  if (reply.ok !== true) return;
  const film = room.diary.film;
  if (film) film.diary = film.diary.filter((d) => d.id !== e.id);
  filmChanged(room);
  renderFilm(room);
  toast(room, 'Removido do diário');
}

export function wireEntryDialog(room: Room): void {
  const { el, diary } = room;
  const hit = el.entryStars.querySelector<HTMLElement>('.stars-hit');
  for (let i = 1; i <= 10; i++) {
    const value = i / 2;
    const b = room.doc.createElement('button');
    b.type = 'button';
    b.tabIndex = -1;
    b.setAttribute('aria-label', `${decimal(value)} estrelas`);
    b.addEventListener('click', () => setRating(room, diary.rating === value ? 0 : value));
    hit?.append(b);
  }
  el.entryStars.addEventListener('keydown', (ev) => {
    const step = ev.key === 'ArrowRight' || ev.key === 'ArrowUp' ? 0.5 : ev.key === 'ArrowLeft' || ev.key === 'ArrowDown' ? -0.5 : 0;
    if (step === 0) return;
    ev.preventDefault();
    setRating(room, diary.rating + step);
  });
  el.entryDialog.addEventListener('close', () => {
    const e = diary.editing;
    diary.editing = null;
    if (e && el.entryDialog.returnValue === 'ok') void saveEntry(room, e);
  });
  el.entryRemove.addEventListener('click', () => void removeEntry(room));
}
