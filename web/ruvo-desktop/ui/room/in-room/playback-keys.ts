// Playing, pausing and skipping from the page's keys and the streaming overlay's buttons, and
// cinema mode. Every one of them asks the room: the player itself moves only when the room's
// answering state reaches every member, this one included.
import type { Room } from '../state/context';
import { remoteActive } from './placement';
import { showing } from '../shared/screens';

const SKIP_SEC = 10;

function content(room: Room) {
  const visit = room.visit;
  if (!visit || visit.stopped) return null;
  const p = visit.sync.state;
  return p?.content ? { visit, p, content: p.content } : null;
}

export function toggle(room: Room): void {
  const now = content(room);
  if (!now) return;
  if (now.p.paused) now.visit.sync.play();
  else now.visit.sync.pause();
}

/** Moves the room by `seconds` from where this member's player is, within the title. */
export function skip(room: Room, seconds: number): void {
  const now = content(room);
  if (!now) return;
  const d = duration(room);
  const player = now.visit.active === 'remote' ? room.remote : room.local;
  let target = Math.max(0, player.now() + seconds);
  if (d > 0) target = Math.min(target, Math.max(0, d - 1));
  now.visit.sync.seek(target);
}

/** The title's length in seconds, 0 when nobody knows it. */
export function duration(room: Room): number {
  const declared = room.visit?.sync.state?.content?.durationSec;
  if (typeof declared === 'number' && Number.isFinite(declared) && declared > 0) return declared;
  if (remoteActive(room)) {
    const d = room.remote.duration;
    return d !== null && Number.isFinite(d) && d > 0 ? d : 0;
  }
  const d = room.el.video.duration;
  return Number.isFinite(d) && d > 0 ? d : 0;
}

const cinemaOn = (room: Room): boolean => room.doc.body.classList.contains('cinema');

export function toggleCinema(room: Room): void {
  const on = !cinemaOn(room);
  room.doc.body.classList.toggle('cinema', on);
  room.bridge.setFullscreen(on);
  const label = on ? 'Sair da tela cheia' : 'Tela cheia';
  room.el.fullscreen.title = label;
  room.el.fullscreen.setAttribute('aria-label', label);
}

/** An intent from the overlay drawn over the streaming player (the webview has the keyboard then). */
export function onOverlayIntent(room: Room, intent: string, target: unknown): void {
  if (!remoteActive(room) || !content(room)) return;
  switch (intent) {
    case 'toggle':
      return toggle(room);
    case 'back':
      return skip(room, -SKIP_SEC);
    case 'fwd':
      return skip(room, SKIP_SEC);
    case 'seek':
      if (typeof target === 'number' && Number.isFinite(target)) room.visit!.sync.seek(Math.max(0, target));
      return;
    case 'fullscreen':
      return toggleCinema(room);
    case 'escape':
      if (cinemaOn(room)) toggleCinema(room);
      return;
  }
}

/** Keys typed into a field, or meant for an open dialog, are not the player's. */
function keyIsPlayers(room: Room, e: KeyboardEvent): boolean {
  if (!showing(room, 'room')) return false;
  const t = e.target;
  if (t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement) return false;
  return !Array.from(room.doc.querySelectorAll('dialog')).some((d) => d.open);
}

export function wirePlaybackKeys(room: Room): void {
  room.doc.addEventListener('keydown', (e) => {
    if (!keyIsPlayers(room, e)) return;
    switch (e.code) {
      case 'Space':
        e.preventDefault();
        return toggle(room);
      case 'ArrowLeft':
        e.preventDefault();
        return skip(room, -SKIP_SEC);
      case 'ArrowRight':
        e.preventDefault();
        return skip(room, SKIP_SEC);
      case 'KeyF':
        return toggleCinema(room);
      case 'Escape':
        if (cinemaOn(room)) toggleCinema(room);
        return;
    }
  });
  room.el.fullscreen.addEventListener('click', () => toggleCinema(room));
}
