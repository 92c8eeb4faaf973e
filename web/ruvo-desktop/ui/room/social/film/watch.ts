// The watch-session diary: a title watched long enough in a room goes into the member's diary
// with the room and the companions, and moving on from it asks "Como foi?".
import { isArtUrl } from '@ruvo/protocol';
import type { Room } from '../../state/context';
import type { WatchDiary } from '../../state/watch-diary';
import { openEntry } from './entry-dialog';
import { entryOf, filmChanged } from './film';
import { call } from '../../shared/reply';
import { showing } from '../../shared/screens';
import { LOG_AFTER_KEY, logAfterMs, WatchClock } from './watch-clock';

export const WATCH_TICK_MS = 1000;
/** The question opens this long after moving on, in milliseconds. */
const ASK_DELAY_MS = 400;

export function newWatchDiary(win: Window | null): WatchDiary {
  let stored: string | null = null;
  try {
    stored = win?.localStorage.getItem(LOG_AFTER_KEY) ?? null;
  } catch {
    // Storage refused: the default applies.
  }
  return { clock: new WatchClock(logAfterMs(stored), WATCH_TICK_MS), logged: new Map() };
}

/** The room code while the page is in a room; empty outside one or watching alone. */
function roomCode(room: Room): string {
  return showing(room, 'room') && !room.stream.solo && room.visit ? room.visit.code : '';
}

export function watchTick(room: Room): void {
  const code = roomCode(room);
  const content = room.visit?.sync.state?.content ?? null;
  const key = code !== '' && content ? `${code}|${content.id}` : '';
  const counting = key !== '' && room.visit?.active === 'remote' && room.remote.isPlaying();
  const step = room.watch.clock.tick(key, counting, content?.durationSec);
  if (step.askAbout) askHowItWas(room, step.askAbout);
  if (step.log) void logSession(room, key);
}

async function logSession(room: Room, key: string): Promise<void> {
  const visit = room.visit;
  const content = visit?.sync.state?.content;
  if (!visit || !content || content.provider !== 'hbo') return;
  const mine = new Set([room.social?.uid, room.me?.uid]);
  const body = {
    key: content.id,
    title: content.title || 'Título',
    art: isArtUrl(content.art) ? content.art : null,
    link: content.id,
    room: visit.code,
    with: visit.participants.filter((p) => !mine.has(p.uid)).map((p) => ({ uid: p.uid, name: room.faces.nameOf(p.uid, p.name) })),
  };
  // A failure is not reported, and the key is not logged again in this page load.
  const reply = await call(room, '/v1/diary', body);
  if (reply.ok !== true) return;
  const entry = entryOf((reply.entry ?? {}) as Record<string, unknown>);
  if (!entry) return;
  room.watch.logged.set(key, entry);
  const film = room.diary.film;
  if (film) film.diary = [entry, ...film.diary.filter((d) => d.id !== entry.id)];
  filmChanged(room);
}

function askHowItWas(room: Room, key: string): void {
  const entry = room.watch.logged.get(key);
  if (!entry || entry.rating || entry.review) return;
  room.watch.logged.delete(key);
  room.env.setTimeout(() => openEntry(room, entry, true), ASK_DELAY_MS);
}
