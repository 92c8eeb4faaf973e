// The surface through which the sync client drives actual playback. Media positions are in
// seconds (with fractions); durations and instants are in milliseconds.

/** What a player can do; the sync client reads these afresh on every use. */
export interface PlayerCaps {
  /** The playback rate can be nudged. */
  rate: boolean;
  /** How long a seek takes to land, in milliseconds; the sync client seeks this far ahead. */
  seekLatencyMs: number;
  /** How exact `now()` is, in milliseconds; only reported to the server. */
  positionAccuracyMs: number;
  /** The player reports stalls through its hooks; only reported to the server. */
  bufferEvents: boolean;
}

/** Stall notifications; a player calls each at most once per stall, `stalled` first. */
export interface BufferHooks {
  /** A stall began. */
  stalled(): void;
  /** The stall ended. */
  ready(): void;
}

export interface Player {
  readonly caps: PlayerCaps;
  /** The current media position in seconds. */
  now(): number;
  play(): void;
  pause(): void;
  /** Jumps to `sec` seconds. */
  seek(sec: number): void;
  setRate(rate: number): void;
  /** Media is loaded and the player can follow. */
  isActive?(): boolean;
  /** Playing, or at the end of the media. */
  isPlaying?(): boolean;
  /** Asked to play but not advancing. */
  isBuffering?(): boolean;
  /** Stopped at the end of the media. */
  hasEnded?(): boolean;
  /** Registers the hooks, replacing earlier ones. */
  attach(hooks: BufferHooks): void;
}
