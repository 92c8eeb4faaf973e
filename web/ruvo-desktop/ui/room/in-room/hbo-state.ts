// The streaming webview's reports and what they set off: the overlay's intents, the streaming
// player's state, sharing the title a member opened while browsing, making a private room
// from the title opened while watching alone, the way back from a title the service's page went
// to on its own, the overlay and the controls-mask warning.
import { isArtUrl, isObj } from '@ruvo/protocol';
import type { HboStateEvent } from '@ruvo/bridge';
import { browseHbo, endBrowsing, setAmbient, shareCurrent, titleNow } from './content';
import type { Room } from '../state/context';
import { cleanHboUrl, isWatchAddress, titleIsOpen } from './hbo-title';
import { toast } from '../shared/notice';
import { onOverlayIntent } from './playback-keys';
import { openWebview, reglue, remoteActive } from './placement';
import { isOk, settled } from '../shared/reply';
import { canChoose } from './policy';
import { explain, failureOf } from '../shared/text';
import { enter } from './visit';

const WARNING_MS = 5000;
/** After a failed creation, the reports of the still open title wait this long before trying again. */
const CREATE_RETRY_MS = 5000;

export function onHboState(room: Room, payload: HboStateEvent | unknown): void {
  if (!isObj(payload)) return;
  const s = room.stream;
  const url = typeof payload.url === 'string' ? payload.url : '';
  const before = s.url;
  s.url = url;
  backFromStray(room, before);
  const state = isObj(payload.state) ? payload.state : {};
  if (typeof state.kind === 'string' && state.kind.startsWith('ruvo:')) {
    onOverlayIntent(room, state.kind.slice(5), state.to);
    return;
  }
  room.remote.update(state);
  const wasOpen = s.titleOpen;
  s.titleOpen = titleIsOpen(state, url);
  if (s.browsing && isArtUrl(state.art)) setAmbient(room, state.art as string);

  if (s.browsing && s.titleOpen) {
    if (s.solo) {
      if (!s.creating && room.env.now() >= s.createAfter) void createFromHbo(room);
    } else if (!s.shareWhenReady && room.visit?.sync.state && canChoose(room)) {
      if (cleanHboUrl(url) !== s.loadedId) shareCurrent(room);
      // The title the room already watches, opened again from the service's pages (not a late
      // report of the page left for them): back to watching it, with nothing to share.
      else if (!wasOpen) backToTitle(room);
    }
  }

  const present = state.present === true;
  const wanted = remoteActive(room) && !s.browsing;
  if (present && (state.overlay === true) !== wanted) room.bridge.hbo.cmd('overlay', wanted ? 1 : 0);
  if (present && !s.controlsShown && state.controlsMasked === 0 && room.remote.hasMedia() && !s.maskWarned && remoteActive(room)) {
    s.maskWarned = true;
    toast(room, 'Os controles da HBO podem aparecer.', WARNING_MS);
  }
}

/**
 * The service's page went to another title on its own (its next episode, a link in its
 * controls): the member would watch it in step with the room's clock while the room watches
 * another. Back to the room's title, once for each such address, so that a page that rewrites
 * the room's address to another one is left there rather than sent back again and again.
 */
function backFromStray(room: Room, before: string): void {
  const s = room.stream;
  if (s.browsing || s.solo || s.opening || s.queued || s.loadedId === null) return;
  if (room.visit?.sync.state?.content?.id !== s.loadedId || !isWatchAddress(s.url)) return;
  const here = cleanHboUrl(s.url);
  // A page left behind by the room's own switch reports under its old address for a moment.
  if (here === s.loadedId || here === cleanHboUrl(before) || here === s.strayedTo) return;
  s.strayedTo = here;
  void openWebview(room, s.loadedId).then(() => reglue(room));
}

/** Makes a private room named after the title open while watching alone, and enters it. */
export async function createFromHbo(room: Room): Promise<void> {
  const s = room.stream;
  s.creating = true;
  const reply = await settled(() => room.bridge.createRoom('intimate', 'private', titleNow(room).show));
  // The member stopped watching alone meanwhile: no room is wanted any more.
  if (!s.solo || !s.creating) return;
  if (!isOk(reply) || typeof reply.code !== 'string') {
    s.creating = false;
    s.createAfter = room.env.now() + CREATE_RETRY_MS;
    toast(room, explain(failureOf(reply)), WARNING_MS);
    return;
  }
  s.solo = false;
  s.shareWhenReady = true;
  enter(room, reply.code, true);
}

function backToTitle(room: Room): void {
  endBrowsing(room);
  room.doc.body.classList.add('watching');
}

/** The buttons of the streaming title and the listener of the webview's reports. */
export function wireStreaming(room: Room): void {
  const { el, stream } = room;
  room.bridge.hbo.onState((payload) => onHboState(room, payload));
  el.hboControls.addEventListener('click', () => {
    stream.controlsShown = !stream.controlsShown;
    room.bridge.hbo.cmd('controls', stream.controlsShown ? 1 : 0);
    el.hboControls.textContent = stream.controlsShown ? 'Esconder controles da HBO' : 'Legendas e áudio';
  });
  el.change.addEventListener('click', () => {
    if (stream.solo) return void browseHbo(room);
    if (room.visit?.sync.state === undefined) return toast(room, 'Conectando…');
    if (!canChoose(room)) return toast(room, 'Só o anfitrião escolhe o título.');
    void browseHbo(room);
  });
  el.pickHbo.addEventListener('click', () => void browseHbo(room));
}
