// What the room watches, as the stage shows it: the content's names and artwork, the empty
// screen, the streaming title opened over the screen area, browsing the service for a title,
// sharing the title opened while browsing, and the ambient light behind it all.
import { type ContentRef, isArtUrl } from '@ruvo/protocol';
import type { Room } from '../state/context';
import { cleanHboUrl, contentRefOf, HBO_START_URL, titleNames, type TitleNames } from './hbo-title';
import { toast } from '../shared/notice';
import { openWebview, reglue, remoteActive } from './placement';
import { isOk } from '../shared/reply';
import { canChoose, syncPolicy } from './policy';

export function renderContent(room: Room, ref: ContentRef | null): void {
  const { el, stream } = room;
  el.pickHbo.hidden = !canChoose(room);
  el.nowTitle.textContent = ref ? ref.title || 'Vídeo' : '';
  const art = ref && isArtUrl(ref.art) ? (ref.art as string) : null;
  if (art) {
    if (el.nowArt.getAttribute('src') !== art) el.nowArt.src = art;
    el.nowArt.hidden = false;
  } else {
    el.nowArt.hidden = true;
    el.nowArt.removeAttribute('src');
  }
  if (!stream.browsing) setAmbient(room, art);
  el.nowProvider.textContent = ref ? (ref.provider === 'hbo' ? 'HBO Max' : 'link') : '';
  el.hboControls.hidden = ref?.provider !== 'hbo';
  if (!ref) {
    // While choosing, the service's page stays in view over the screen.
    if (stream.browsing) return;
    el.empty.hidden = false;
    const synced = room.visit?.sync.state !== undefined;
    el.emptyHint.textContent = !synced ? 'Conectando…' : canChoose(room) ? '' : 'O anfitrião escolhe o título.';
    return;
  }
  if (ref.provider !== 'hbo') {
    el.empty.hidden = false;
    el.emptyHint.textContent = 'Conteúdo não suportado.';
    return;
  }
  useHboPlayer(room);
  if (ref.id !== stream.loadedId) {
    stream.loadedId = ref.id;
    endBrowsing(room);
    // The bridge script starts afresh with the new document, the service's controls masked.
    stream.controlsShown = false;
    el.hboControls.textContent = 'Legendas e áudio';
    // Placed again whatever the answer: the layout may have moved while the title loaded.
    void openWebview(room, ref.id).then(() => reglue(room));
  }
  el.empty.hidden = true;
  room.doc.body.classList.toggle('watching', !stream.browsing);
}

/** Makes the streaming player the one the room's playback drives, for the rest of the visit. */
export function useHboPlayer(room: Room): void {
  room.doc.body.classList.add('hbo-on');
  const visit = room.visit;
  if (!visit || remoteActive(room)) return;
  room.el.video.pause();
  visit.active = 'remote';
  syncPolicy(room);
  visit.sync.usePlayer(room.remote, room.hboParams);
}

/** The light behind the page, taken from the title's artwork; clearing only fades it out. */
export function setAmbient(room: Room, url: string | null): void {
  if (url === room.stream.ambientUrl) return;
  room.stream.ambientUrl = url;
  const layer = room.el.ambient;
  if (url) layer.style.backgroundImage = `url(${JSON.stringify(url)})`;
  layer.classList.toggle('on', url !== null);
}

export function endBrowsing(room: Room): void {
  room.stream.browsing = false;
  room.el.room.classList.remove('browsing');
}

/** Opens the service over the screen area for choosing a title. */
export async function browseHbo(room: Room, url: string = HBO_START_URL): Promise<void> {
  const { el, stream } = room;
  stream.browsing = true;
  el.empty.hidden = true;
  room.doc.body.classList.remove('watching');
  el.room.classList.add('browsing');
  const reply = await openWebview(room, url);
  if (isOk(reply)) return;
  endBrowsing(room);
  el.empty.hidden = false;
  toast(room, 'Não foi possível abrir a HBO.');
}

/** The names of the title open in the webview, as its last reports gave them. */
export function titleNow(room: Room): TitleNames {
  return titleNames(room.remote.title, room.remote.info);
}

/** Asks the room to watch the title open in the webview, from where this member is in it. */
export function shareCurrent(room: Room, startPlaying = false): void {
  const s = room.stream;
  const visit = room.visit;
  // The member may have gone back to the service's pages since the title opened.
  if (!s.titleOpen || !visit || visit.stopped) return;
  const id = cleanHboUrl(s.url);
  const names = titleNow(room);
  const position = room.remote.now();
  const at = Number.isFinite(position) ? Math.max(0, position) : 0;
  const play = startPlaying || room.remote.isPlaying();
  s.loadedId = id;
  useHboPlayer(room);
  visit.sync.content(contentRefOf(id, names, room.remote.duration), { at, play });
  endBrowsing(room);
  s.creating = false;
  room.doc.body.classList.add('watching');
}
