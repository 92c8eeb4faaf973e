// Keeping the streaming webview, a native layer above the page, exactly over the screen area:
// placing it after every change of the layout, opening addresses one at a time so that two
// titles never load at once, and stepping it aside while a page dialog is open.
import type { Rect, Room } from '../state/context';
import { showing } from '../shared/screens';

/** `reglue` places the webview again at these delays, in ms, while the layout settles. */
const REGLUE_DELAYS_MS = [0, 150, 400, 900];

/** The streaming player drives the room's playback in the current visit. */
export function remoteActive(room: Room): boolean {
  const visit = room.visit;
  return visit !== undefined && !visit.stopped && visit.active === 'remote';
}

/** The webview belongs over the screen: a title plays there or the member is choosing one. */
export function webviewWanted(room: Room): boolean {
  return showing(room, 'room') && (remoteActive(room) || room.stream.browsing);
}

/** The screen area relative to the page's viewport, in CSS pixels. */
export function screenRect(room: Room): Rect {
  const r = room.el.screen.getBoundingClientRect();
  return { x: r.left, y: r.top, width: r.width, height: r.height };
}

export function glue(room: Room): void {
  if (remoteActive(room) || room.stream.browsing) room.bridge.hbo.bounds(screenRect(room));
}

/** Places the webview now and a few times more while the page's layout settles. */
export function reglue(room: Room): void {
  for (const ms of REGLUE_DELAYS_MS) room.env.setTimeout(() => glue(room), ms);
}

/**
 * Opens an address in the webview. The native side does not order two opens against each
 * other, so while one is under way the next waits for its answer, and a newer address replaces
 * a waiting one (whose caller hears that it was passed over, as a success).
 */
export function openWebview(room: Room, url: string): Promise<unknown> {
  const s = room.stream;
  if (s.opening) {
    s.queued?.answer({ ok: true, passedOver: true });
    return new Promise((answer) => (s.queued = { url, answer }));
  }
  s.opening = true;
  const done = room.bridge.hbo.open(url, screenRect(room)).then(
    (reply) => reply,
    (e: unknown) => ({ ok: false, error: String(e) }),
  );
  return done.then((reply) => {
    s.opening = false;
    // An open shows the webview: hide it again when the page no longer wants it in view.
    if (!webviewWanted(room) || s.steppedAside) room.bridge.hbo.hide();
    const next = s.queued;
    s.queued = null;
    if (next) void openWebview(room, next.url).then(next.answer);
    return reply;
  });
}

/** Places the webview on every change of the screen area's size, of the window and of the classes that move the layout. */
export function wirePlacement(room: Room): void {
  const win = room.doc.defaultView!;
  new win.ResizeObserver(() => glue(room)).observe(room.el.screen);
  win.addEventListener('resize', () => reglue(room));
  win.addEventListener('orientationchange', () => reglue(room));
  // A scrolled panel or page moves the screen area without resizing it.
  win.addEventListener('scroll', () => glue(room), { capture: true, passive: true });
  const classes = new win.MutationObserver(() => reglue(room));
  classes.observe(room.doc.body, { attributes: true, attributeFilter: ['class'] });
  classes.observe(room.el.room, { attributes: true, attributeFilter: ['class'] });
}

/** A dialog of the page is open (the page opens its dialogs modally). */
function dialogOpen(room: Room): boolean {
  return Array.from(room.doc.querySelectorAll('dialog')).some((d) => d.open);
}

/**
 * Every modal opening of a page dialog hides the webview, which would cover it, and its close
 * brings the webview back when the page still wants it and no other dialog remains open.
 */
export function installDialogGuard(room: Room): void {
  const proto = room.doc.defaultView!.HTMLDialogElement.prototype;
  const showModal = proto.showModal;
  const s = room.stream;
  proto.showModal = function guardedShowModal(this: HTMLDialogElement): void {
    if (webviewWanted(room) && !s.steppedAside) {
      s.steppedAside = true;
      room.bridge.hbo.hide();
    }
    this.addEventListener(
      'close',
      () => {
        if (!s.steppedAside || dialogOpen(room)) return;
        s.steppedAside = false;
        if (webviewWanted(room)) room.bridge.hbo.show(screenRect(room));
      },
      { once: true },
    );
    showModal.call(this);
  };
}
