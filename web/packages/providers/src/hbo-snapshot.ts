// The state of the streaming service's player as the bridge script reports it. Positions and
// durations in seconds.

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
