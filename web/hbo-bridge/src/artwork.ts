// The title's artwork as the service shows it: the image of the watched title's tile, else the
// hero image of the last title page, sized by the image host's own query.
import { ART_HOST, HERO_CONTAINER, HERO_VALID_MS, IMAGE_QUERY, MAX_ART_URL_LENGTH, MAX_TILES, TILE_SUFFIX } from './constants';

const VIDEO_ID = /^[0-9a-f-]{36}$/i;
const WATCH_PATH = /\/video\/watch\/([0-9a-f-]{36})/i;

/** An https address on the image host, without credentials and not overly long. */
export function artOk(address: string): boolean {
  if (address.length > MAX_ART_URL_LENGTH) return false;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  return url.protocol === 'https:' && url.hostname === ART_HOST && !url.username && !url.password;
}

/** The same address asking the image host for a mid-sized WebP. */
export function sized(address: string): string {
  const url = new URL(address);
  url.search = IMAGE_QUERY;
  return url.href;
}

/** The lower-cased video id of a watch page's path, or "". */
export function watchId(path: string): string {
  return WATCH_PATH.exec(path)?.[1]?.toLowerCase() ?? '';
}

function imageAddress(img: HTMLImageElement | null | undefined): string {
  return img ? img.currentSrc || img.src : '';
}

export class Artwork {
  readonly tiles = new Map<string, string>();
  private hero: string | null = null;
  private heroAt = 0;

  collect(doc: Document, now: number): void {
    for (const el of doc.querySelectorAll(`[data-testid$="${TILE_SUFFIX}"]`)) {
      const testid = el.getAttribute('data-testid') ?? '';
      const id = testid.slice(0, -TILE_SUFFIX.length);
      const img = el instanceof HTMLImageElement ? el : el.querySelector('img');
      const address = imageAddress(img);
      if (VIDEO_ID.test(id) && address && artOk(address) && this.tiles.size < MAX_TILES) {
        this.tiles.set(id.toLowerCase(), sized(address));
      }
    }
    const container = doc.querySelector(HERO_CONTAINER);
    if (!container) return;
    let widest: HTMLImageElement | null = null;
    for (const img of container.querySelectorAll('img')) {
      const wide = img.naturalWidth >= 300 && img.naturalWidth / Math.max(1, img.naturalHeight) < 2.5;
      if (wide && (!widest || img.naturalWidth > widest.naturalWidth)) widest = img;
    }
    const address = imageAddress(widest);
    if (address && artOk(address)) {
      this.hero = sized(address);
      this.heroAt = now;
    }
  }

  current(path: string, now: number): string | null {
    const tile = this.tiles.get(watchId(path));
    if (tile) return tile;
    return this.hero && now - this.heroAt < HERO_VALID_MS ? this.hero : null;
  }
}
