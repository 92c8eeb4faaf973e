// Faces: a person's avatar framed as its owner cropped it, or the initial of the name. Names,
// handles and avatars of other users come in batches from the rooms server and stay fresh for
// a minute; at most one batch is under way at a time.
import { isObj } from '@ruvo/protocol';
import { initial, textOf } from './text';

export interface ImagePos {
  x: number;
  y: number;
  z: number;
  ar: number;
}

export interface FaceInfo {
  uid: string;
  name: string;
  handle?: string;
  avatar?: string;
  avatarPos?: ImagePos;
}

export interface FaceEntry {
  name: string;
  handle: string | null;
  avatar: string | null;
  avatarPos: ImagePos | null;
  /** Wall-clock instant the entry was stored, in milliseconds. */
  at: number;
}

export const BANNER_AR = 440 / 130;
/** An entry, or a uid asked for and left out of the answer, counts as fresh this long (ms). */
export const FACE_FRESH_MS = 60000;
/** Users asked for in one request. */
export const FACE_BATCH = 40;

const IMG_URL = /^https?:\/\/[^/]+\/v1\/img\/[0-9a-f]{32}$/;

/** Whether `value` is one of the rooms server's image addresses. */
export function imgOk(value: unknown): value is string {
  return typeof value === 'string' && IMG_URL.test(value);
}

/** Paints `url` as the element's background, placed by `pos` when given. */
export function frame(el: HTMLElement, url: string, pos?: ImagePos | null): void {
  el.style.backgroundImage = `url(${JSON.stringify(url)})`;
  if (!pos) {
    el.style.backgroundSize = 'cover';
    el.style.backgroundPosition = 'center';
    return;
  }
  const { width, height } = el.getBoundingClientRect();
  const e = width > 0 && height > 0 ? width / height : el.classList.contains('pf-banner') ? BANNER_AR : 1;
  el.style.backgroundSize = pos.ar > e ? `auto ${pos.z * 100}%` : `${pos.z * 100}% auto`;
  el.style.backgroundPosition = `${pos.x}% ${pos.y}%`;
}

export function setImg(el: HTMLElement, url: unknown, pos?: ImagePos | null): void {
  const ok = imgOk(url);
  el.classList.toggle('has-img', ok);
  if (ok) {
    frame(el, url, pos);
  } else {
    el.style.backgroundImage = '';
    el.style.backgroundSize = '';
    el.style.backgroundPosition = '';
  }
}

export function imagePos(value: unknown): ImagePos | null {
  if (!isObj(value)) return null;
  const { x, y, z, ar } = value;
  const finite = [x, y, z, ar].every((n) => typeof n === 'number' && Number.isFinite(n));
  return finite ? { x: x as number, y: y as number, z: z as number, ar: ar as number } : null;
}

/** Asks the rooms server for users' faces; answers the reply or throws. */
export type FaceFetch = (uids: string[]) => Promise<unknown>;

export class FaceCache {
  readonly entries = new Map<string, FaceEntry>();
  /** When each uid was last asked for, in wall-clock milliseconds. */
  private readonly asked = new Map<string, number>();
  private busy = false;

  constructor(
    private readonly fetchFaces: FaceFetch,
    private readonly wallNow: () => number,
    /** Redraws every view that shows faces. */
    private readonly redraw: () => void,
  ) {}

  /** The cached name when it has one, else `fallback`. */
  nameOf(uid: string, fallback: string): string {
    const cached = this.entries.get(uid)?.name;
    return cached ? cached : fallback;
  }

  /** Brings the cache up to date for `uids` in the background; dropped while a request runs. */
  async ensure(uids: readonly string[]): Promise<void> {
    if (this.busy) return;
    const now = this.wallNow();
    const fresh = (uid: string): boolean => {
      const entry = this.entries.get(uid);
      if (entry && now - entry.at < FACE_FRESH_MS) return true;
      const asked = this.asked.get(uid);
      return asked !== undefined && now - asked < FACE_FRESH_MS;
    };
    const wanted = [...new Set(uids)].filter((uid) => uid !== '' && !fresh(uid)).slice(0, FACE_BATCH);
    if (wanted.length === 0) return;
    this.busy = true;
    for (const uid of wanted) this.asked.set(uid, now);
    let reply: unknown;
    try {
      reply = await this.fetchFaces(wanted);
    } catch {
      return;
    } finally {
      this.busy = false;
    }
    if (!isObj(reply) || reply.ok !== true) return;
    const at = this.wallNow();
    for (const user of Array.isArray(reply.users) ? reply.users : []) {
      if (!isObj(user) || typeof user.uid !== 'string') continue;
      this.entries.set(user.uid, {
        name: textOf(user.name),
        handle: typeof user.handle === 'string' ? user.handle : null,
        avatar: imgOk(user.avatar) ? user.avatar : null,
        avatarPos: imagePos(user.avatarPos),
        at,
      });
    }
    this.redraw();
  }

  /** A new face element for `uid`, with `fallback` as the name when the cache has none. */
  faceEl(doc: Document, uid: string, fallback: string): HTMLSpanElement {
    const span = doc.createElement('span');
    span.className = 'face';
    const entry = this.entries.get(uid);
    if (entry?.avatar) setImg(span, entry.avatar, entry.avatarPos);
    else span.textContent = initial(this.nameOf(uid, fallback));
    if (entry?.handle) span.title = `@${entry.handle}`;
    return span;
  }
}
