// The avatar and banner pipeline: the native picker, the crop editor (zoom and drag), the
// upload of the picked file and the position it is shown with.
import type { Room } from '../state/context';
import type { Crop, ImageKind } from '../state/crop';
import { onConfirmed, openDialog } from '../shared/dialogs';
import { BANNER_AR, frame, type ImagePos } from '../shared/faces';
import { toast } from '../shared/notice';
import { isOk, settled } from '../shared/reply';
import { renderMe } from './social';
import { explain, failureOf } from '../shared/text';

export function newCrop(): Crop {
  return { kind: 'avatar', src: '', pos: { x: 50, y: 50, z: 1, ar: 1 }, drag: null };
}

const IMAGE_NOTICE_MS = 4000;
const UPLOADING_NOTICE_MS = 60000;
const TOO_BIG = 'A imagem passa de 20 MB.';
const NOT_IMAGE = 'Use PNG, JPG, WebP ou GIF.';

const UPLOAD_FAILURES: Readonly<Record<string, string>> = {
  'too-big': TOO_BIG,
  'not-image': NOT_IMAGE,
  'too-many-uploads': 'Muitos envios. Tente mais tarde.',
  // The server serves no picture larger than this, nor a long animation of large frames.
  'too-many-pixels': 'Imagem grande demais: até 4096 pixels de lado.',
};

const clamp = (n: number): number => Math.min(100, Math.max(0, n));

/**
 * The position after the pointer moved (dx, dy) from where the drag started, in a frame of
 * `width` × `height`: the image moves only where, drawn at zoom `z`, it overflows the frame.
 */
export function draggedPos(
  start: { x: number; y: number },
  dx: number,
  dy: number,
  box: { width: number; height: number },
  pos: { z: number; ar: number },
): { x: number; y: number } {
  const { width: w, height: h } = box;
  if (w <= 0 || h <= 0) return { x: start.x, y: start.y };
  const wide = pos.ar > w / h;
  const drawnW = wide ? h * pos.z * pos.ar : w * pos.z;
  const drawnH = wide ? h * pos.z : (w * pos.z) / pos.ar;
  const ox = drawnW - w;
  const oy = drawnH - h;
  return {
    x: ox > 0 ? clamp(start.x - (dx / ox) * 100) : start.x,
    y: oy > 0 ? clamp(start.y - (dy / oy) * 100) : start.y,
  };
}

export function paintCrop(room: Room): void {
  frame(room.el.cropFrame, room.crop.src, room.crop.pos);
}

/** Loads an address as an image; answers its natural size, or null when it is no picture. */
function loadImage(room: Room, src: string): Promise<{ width: number; height: number } | null> {
  const img = room.doc.createElement('img');
  return new Promise((resolve) => {
    img.onload = () => resolve(img.naturalWidth > 0 ? { width: img.naturalWidth, height: img.naturalHeight } : null);
    img.onerror = () => resolve(null);
    img.src = src;
  });
}

/** From the native picker to the crop editor. */
export async function pickImage(room: Room, kind: ImageKind): Promise<void> {
  const reply = await settled(() => room.bridge.pickImage());
  if (!isOk(reply)) {
    const word = failureOf(reply);
    if (word === 'cancel') return;
    toast(room, word === 'too-big' ? TOO_BIG : explain(word), IMAGE_NOTICE_MS);
    return;
  }
  const src = typeof reply.preview === 'string' ? reply.preview : '';
  const size = src === '' ? null : await loadImage(room, src);
  if (!size) {
    toast(room, NOT_IMAGE, IMAGE_NOTICE_MS);
    return;
  }
  const { crop, el } = room;
  crop.kind = kind;
  crop.src = src;
  crop.pos = { x: 50, y: 50, z: 1, ar: size.width / size.height };
  crop.drag = null;
  el.cropTitle.textContent = kind === 'avatar' ? 'Ajustar foto' : 'Ajustar banner';
  el.cropFrame.classList.toggle('round', kind === 'avatar');
  el.cropFrame.style.aspectRatio = kind === 'avatar' ? '1' : String(BANNER_AR);
  el.cropZoom.value = '1';
  openDialog(el.cropDialog);
  room.doc.defaultView?.requestAnimationFrame(() => paintCrop(room));
}

/** Sends the picked file, then the position it is shown with. */
async function uploadCropped(room: Room): Promise<void> {
  const kind = room.crop.kind;
  const { x, y, z, ar } = room.crop.pos;
  const pos: ImagePos = { x, y, z, ar };
  toast(room, 'Enviando…', UPLOADING_NOTICE_MS);
  const reply = await settled(() => room.bridge.uploadImage(kind));
  if (!isOk(reply)) {
    const word = failureOf(reply);
    toast(room, UPLOAD_FAILURES[word] ?? explain(word), IMAGE_NOTICE_MS);
    return;
  }
  // The image is already stored: a failed position call is not reported.
  await settled(() => room.bridge.people('/v1/me/profile', kind === 'avatar' ? { avatarPos: pos } : { bannerPos: pos }));
  const url = typeof reply.url === 'string' ? reply.url : null;
  if (room.social) {
    if (kind === 'avatar') {
      room.social.avatar = url;
      room.social.avatarPos = pos;
    } else {
      room.social.banner = url;
      room.social.bannerPos = pos;
    }
  }
  toast(room, kind === 'avatar' ? 'Foto atualizada' : 'Banner atualizado');
  renderMe(room);
}

export function wireCrop(room: Room): void {
  const { el, crop } = room;
  el.pfAvatar.addEventListener('click', () => void pickImage(room, 'avatar'));
  el.pfBannerBtn.addEventListener('click', () => void pickImage(room, 'banner'));
  el.cropZoom.addEventListener('input', () => {
    crop.pos.z = Number(el.cropZoom.value);
    paintCrop(room);
  });
  el.cropFrame.addEventListener('pointerdown', (e) => {
    el.cropFrame.setPointerCapture(e.pointerId);
    crop.drag = { px: e.clientX, py: e.clientY, x: crop.pos.x, y: crop.pos.y };
  });
  el.cropFrame.addEventListener('pointermove', (e) => {
    const { drag } = crop;
    if (!drag) return;
    const box = el.cropFrame.getBoundingClientRect();
    Object.assign(crop.pos, draggedPos(drag, e.clientX - drag.px, e.clientY - drag.py, box, crop.pos));
    paintCrop(room);
  });
  const endDrag = (): void => void (crop.drag = null);
  el.cropFrame.addEventListener('pointerup', endDrag);
  el.cropFrame.addEventListener('pointercancel', endDrag);
  onConfirmed(el.cropDialog, () => void uploadCropped(room));
}
