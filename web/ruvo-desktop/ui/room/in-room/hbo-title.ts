// What the page makes of the streaming webview's reports: whether a title is open, the address
// the room shares for it, the names it goes by and the content reference sent to the room.
// Everything here reads the report as untrusted: the streaming page writes most of it.
import { type ContentRef, isArtUrl, isObj, MAX_CONTENT_ID_BYTES, MAX_MEDIA_TIME } from '@ruvo/protocol';
import { holdsMedia } from '@ruvo/providers';
import deployment from '@ruvo/deployment';

/** Where browsing the service begins: its web player's root. */
export const HBO_START_URL: string = deployment.hbo_start_url;

const HBO_DOMAINS: readonly string[] = deployment.hbo_domains;
const WATCH_PATH = '/video/watch/';
const SHOW_CHARS = 80;
const FULL_CHARS = 200;

/** The first `n` characters (code points) of a text, so that no cut leaves half a character. */
export const firstChars = (text: string, n: number): string => Array.from(text).slice(0, n).join('');

const finite = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

/**
 * A title is open: a watch page of the service itself (the only kind the room may be asked to
 * watch) whose player knows a real duration and has the title loaded, at an address the room can keep (the server refuses a longer one, and the page would be left watching
 * a title the room never took).
 */
export function titleIsOpen(state: unknown, url: unknown): boolean {
  if (!isObj(state) || typeof url !== 'string' || !isWatchAddress(url)) return false;
  if (new TextEncoder().encode(cleanHboUrl(url)).length > MAX_CONTENT_ID_BYTES) return false;
  if (state.present !== true) return false;
  const dur = finite(state.dur);
  if (dur === undefined || dur <= 0 || dur >= MAX_MEDIA_TIME) return false;
  const show = typeof state.show === 'string' ? state.show : '';
  return show !== '' || holdsMedia(state);
}

/** Origin and path only: a query or fragment (tracking, the position, a profile) is the member's own. */
export function cleanHboUrl(address: string): string {
  try {
    const url = new URL(address);
    return url.origin + url.pathname;
  } catch {
    return address;
  }
}

/** A watch page of the service: where a title plays. */
export function isWatchAddress(address: string): boolean {
  return address.includes(WATCH_PATH) && isServiceUrl(address);
}

/** An https address on one of the service's hosts, the only kind the room may be asked to watch. */
export function isServiceUrl(address: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.protocol !== 'https:' || url.username !== '' || url.password !== '') return false;
  const host = url.hostname;
  return HBO_DOMAINS.some((d) => host === d || host.endsWith(`.${d}`));
}

export interface TitleNames {
  /** The show's name, for naming a room. */
  show: string;
  /** Show and episode, for the room's content. */
  full: string;
  art: string | null;
}

/** Directional isolates would reorder the text around a title wherever it is shown. */
const ISOLATES = /[\u2066-\u2069]/g;
/** The service's name at the end of a document title, with its separator. */
const SERVICE_SUFFIX = /\s*[|\u2022\u2013-]\s*HBO Max.*$/is;

/** The names of the open title from the page's document title and the bridge's title card. */
export function titleNames(docTitle: string | undefined, info: { show: string; ep: string; art: string | null }): TitleNames {
  const page = (docTitle || 'HBO Max').replace(ISOLATES, '').replace(SERVICE_SUFFIX, '');
  const show = info.show.replace(ISOLATES, '');
  const ep = info.ep.replace(ISOLATES, '');
  return {
    show: firstChars(show !== '' ? show : page, SHOW_CHARS),
    full: firstChars(show !== '' ? (ep !== '' ? `${show} · ${ep}` : show) : page, FULL_CHARS),
    art: info.art,
  };
}

/** The content reference the page shares for the open title, members in the protocol's order. */
export function contentRefOf(id: string, names: TitleNames, duration: number | null): ContentRef {
  const ref: ContentRef = { provider: 'hbo', id, title: names.full };
  if (isArtUrl(names.art)) ref.art = names.art as string;
  const dur = finite(duration);
  if (dur !== undefined && dur > 0 && dur < MAX_MEDIA_TIME) ref.durationSec = dur;
  return ref;
}
