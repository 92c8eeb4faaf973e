// The one notice line: a new notice replaces the shown one and its time starts anew.
import type { Room } from '../state/context';

export const NOTICE_MS = 3200;

export function toast(room: Room, text: string, ms = NOTICE_MS): void {
  holdNotice(room, text);
  room.toastTimer = room.env.setTimeout(() => room.el.toast.classList.remove('show'), ms);
}

/** Shows `text` until `endNotice` says it is over: for a state that lasts, as a lost connection. */
export function holdNotice(room: Room, text: string): void {
  const el = room.el.toast;
  el.textContent = text;
  raise(el);
  el.classList.add('show');
  room.env.clearTimeout(room.toastTimer);
}

/** Hides the notice if it still says `text`; another one shown since keeps its own time. */
export function endNotice(room: Room, text: string): void {
  const el = room.el.toast;
  if (el.textContent === text) el.classList.remove('show');
}

// The notice is a popover: shown again, it goes to the top of the top layer, above any modal
// dialog opened since, whose backdrop would otherwise cover it.
export function raise(el: HTMLElement): void {
  if (el.matches(':popover-open')) el.hidePopover();
  el.showPopover();
}
