// What the room watches, as the stage shows it. Opening and driving the streaming service's
// player (browsing, sharing, watching alone, the overlay, cinema mode) is the streaming work;
// this shows the room's content reference and the empty screen.
import { type ContentRef, isArtUrl } from '@ruvo/protocol';
import type { Room } from './context';
import { canChoose } from './room-view';

export function renderContent(room: Room, ref: ContentRef | null): void {
  const { el } = room;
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
  el.nowProvider.textContent = ref ? (ref.provider === 'hbo' ? 'HBO Max' : 'link') : '';
  el.hboControls.hidden = ref?.provider !== 'hbo';
  el.empty.hidden = false;
  if (!ref) {
    const synced = room.visit?.sync.state !== undefined;
    el.emptyHint.textContent = !synced ? 'Conectando…' : canChoose(room) ? '' : 'O anfitrião escolhe o título.';
  } else {
    // A streaming title shows here once the streaming player opens it over the screen.
    el.emptyHint.textContent = ref.provider === 'hbo' ? '' : 'Conteúdo não suportado.';
  }
}

/** Watching the streaming service alone; the streaming work opens it. */
export function startHbo(_room: Room, _url?: string): void {}
