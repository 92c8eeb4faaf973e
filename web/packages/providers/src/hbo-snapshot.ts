// The state of the streaming service's player as the bridge script reports it. Positions and
// durations in seconds.
import { READY_AHEAD_SEC, readyAheadNeeded } from './buffered';

const HAVE_CURRENT_DATA = 2;
const HAVE_FUTURE_DATA = 3;

export interface HboDiag {
  /** The first 80 distinct data-testid values of the page, in document order. */
  testids: string[];
  /** The control selectors that match at least one element. */
  selectorsMatched: string[];
}

/** Without a video only `kind`, `present` (false) and `overlay` are set. */
export interface HboSnapshot {
  /** Why the report was sent: "tick", "event:play", "echo:seeked", "ruvo:toggle", ... */
  kind: string;
  /** A video element exists. */
  present: boolean;
  t?: number;
  paused?: boolean;
  ended?: boolean;
  rate?: number;
  volume?: number;
  muted?: boolean;
  /** The element's readyState, 0 to 4. */
  rs?: number;
  /** Seconds buffered contiguously ahead of the playhead. */
  ahead?: number;
  seeking?: boolean;
  /** The duration when finite, else null. */
  dur?: number | null;
  title?: string;
  /** Control elements hidden while the service's controls are masked; -1 while not masked. */
  controlsMasked?: number;
  overlay: boolean;
  art?: string | null;
  show?: string;
  ep?: string;
  /** Target position of a "seek" intent. */
  to?: number;
  diag?: HboDiag;
}

const finite = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

/**
 * The reported video holds media to play: its ready state says so, or, as WebKit keeps the ready
 * state at 2 however much it holds, the media buffered after the playhead does. Reads the fields
 * as untrusted: anything of the wrong type counts as missing.
 */
export function holdsMedia(s: { present?: unknown; rs?: unknown; t?: unknown; ahead?: unknown; dur?: unknown }): boolean {
  if (s.present !== true) return false;
  const rs = finite(s.rs) ?? 0;
  if (rs >= HAVE_FUTURE_DATA) return true;
  const t = finite(s.t);
  if (rs < HAVE_CURRENT_DATA || t === undefined) return false;
  return (finite(s.ahead) ?? 0) >= readyAheadNeeded(READY_AHEAD_SEC, finite(s.dur) ?? Infinity, t);
}
