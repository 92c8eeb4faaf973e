// The page's side of the rooms server's real-time protocol: constants, the records the server
// sends, client frame encoding, server frame decoding, the room's expected position and the
// artwork address test. Media positions are in seconds; instants and durations in milliseconds.
import deployment from '@ruvo/deployment';

export const PROTOCOL_VERSION = 1;
/** The largest frame the protocol admits, in bytes; the page neither measures nor splits against it. */
export const MAX_FRAME_BYTES = 16 * 1024;
/** Upper bound of an expected position when the content carries no duration, in seconds (one day). */
export const MAX_MEDIA_TIME = 86400;
/** The longest content id the server accepts, in UTF-8 bytes; a longer one is refused. */
export const MAX_CONTENT_ID_BYTES = 2048;
/** The streaming service's image CDN host: the only host artwork is accepted from. */
export const ART_HOSTS: ReadonlySet<string> = new Set([deployment.art_host]);

/** The page's identity in the room: 12 lower-case hexadecimal digits. */
export type ClientId = string;

/** Makes a `ClientId` from 6 random bytes. */
export function newClientId(): ClientId {
  const bytes = crypto.getRandomValues(new Uint8Array(6));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

export interface ContentRef {
  provider: string;
  /** Origin and path of the title's watch page, without query or fragment. */
  id: string;
  title: string;
  art?: string;
  durationSec?: number;
}

export interface PlaybackState {
  paused: boolean;
  rate: number;
  /** Media position at the anchor instant, in seconds. */
  anchorMediaTime: number;
  /** The anchor instant on the server's clock, in milliseconds. */
  anchorServerTime: number;
  /** Members the room waits for; while any are listed the room holds. */
  waitingFor: ClientId[];
  version: number;
  content: ContentRef | null;
}

export interface Participant {
  clientId: ClientId;
  uid: string;
  name: string;
  role: string;
  buffering: boolean;
}

export interface Membership {
  permissions: string[];
  role: string;
}

export interface StateCause {
  by: ClientId;
  kind: string;
}

/** One frame on the wire; `id` only on client frames. */
export interface ProtocolFrame {
  v: number;
  t: string;
  id?: string;
  d?: Record<string, unknown>;
}

/** A client frame before encoding: everything but `v`. */
export type ClientMessage = Omit<ProtocolFrame, 'v'>;

/** A decoded server frame: only its type and fields are read. */
export interface ServerFrame {
  t: string;
  d: Record<string, unknown>;
}

export function isObj(x: unknown): x is Record<string, unknown> {
  return typeof x === 'object' && x !== null && !Array.isArray(x);
}

/** The text of a client frame: `v` first, then `t`, `id`, `d`; members without a value left out. */
export function encode(m: ClientMessage): string {
  const frame: ProtocolFrame = { v: PROTOCOL_VERSION, t: m.t, id: m.id, d: m.d };
  return JSON.stringify(frame);
}

/** Decodes one server frame; null for anything that is not a version-1 frame. Never raises. */
export function decodeServerFrame(raw: unknown): ServerFrame | null {
  if (typeof raw !== 'string') return null;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!isObj(value)) return null;
  const { v, t, d } = value;
  if (v !== PROTOCOL_VERSION || typeof t !== 'string' || !isObj(d)) return null;
  return { t, d };
}

/**
 * Whether `x` has every member of a `PlaybackState` with its type and finite numbers, so that
 * applying it cannot hand a player a position or rate it refuses.
 */
export function isPlaybackState(x: unknown): x is PlaybackState {
  return (
    isObj(x) &&
    typeof x.paused === 'boolean' &&
    Number.isFinite(x.rate) &&
    Number.isFinite(x.anchorMediaTime) &&
    Number.isFinite(x.anchorServerTime) &&
    Array.isArray(x.waitingFor) &&
    Number.isFinite(x.version) &&
    (x.content === null || isObj(x.content))
  );
}

/** The room holds (does not advance) while paused or while it waits for a member. */
export function isHolding(p: PlaybackState): boolean {
  return Boolean(p.paused) || (Array.isArray(p.waitingFor) && p.waitingFor.length > 0);
}

/** Where a member should be, in seconds, at server instant `serverNow` (ms) under state `p`. */
export function expectedMediaTime(p: PlaybackState, serverNow: number): number {
  if (isHolding(p)) return p.anchorMediaTime;
  const t = p.anchorMediaTime + ((serverNow - p.anchorServerTime) / 1000) * p.rate;
  const duration = isObj(p.content) ? p.content.durationSec : undefined;
  const bound = typeof duration === 'number' ? duration : MAX_MEDIA_TIME;
  return Math.min(Math.max(t, 0), bound);
}

/** Whether `u` is an acceptable artwork address: https on the image host, no credentials, no port. */
export function isArtUrl(u: unknown): boolean {
  // The empty text, which the rooms server sends for a room without artwork, is not parsed: a
  // refused parse throws, and 200 throws cost the room list more than drawing it.
  if (typeof u !== 'string' || u === '' || u.length > 1024) return false;
  let url: URL;
  try {
    url = new URL(u);
  } catch {
    return false;
  }
  return url.protocol === 'https:' && ART_HOSTS.has(url.hostname) && url.username === '' && url.password === '' && url.port === '';
}
