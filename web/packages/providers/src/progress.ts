// Judges a video element by what its media does, not by the events it fires: engines differ in
// their events (one never fires "playing" after a paused seek and keeps readyState at 2 while
// the video runs; another can stop while "playing" without a "waiting"), but a position that
// advances is running media in every one of them.

/** What the watch reads of the element at each look. */
export interface MediaLook {
  /** currentTime, in seconds. */
  t: number;
  paused: boolean;
  ended: boolean;
  seeking: boolean;
  /** Enough media is in to play on from where it stands. */
  ready: boolean;
}

export interface StallTiming {
  /** Standing still this long while asked to play is a stall, in ms. */
  stallAfterMs: number;
  /** The same, from a start or a seek until the media first runs again, in ms. */
  startStallAfterMs: number;
  /** Advancing again, or resting paused and ready, for this long ends a stall, in ms. */
  readyAfterMs: number;
  /** Still stuck this long into a stall, and again this long after each try to restart it, in ms. */
  retryEveryMs: number;
  /** Tries per stall (each a reload); then the watch only waits for the media. */
  maxRetries: number;
  /**
   * A start on media that has run since its source was loaded, standing exactly still this long
   * with enough media in, is the engine's freeze, in ms: the source is loaded again at once.
   */
  freezeAfterMs: number;
}

/** 'reload': load the source again at the position where it stands. */
export type Verdict = 'stalled' | 'ready' | 'reload';

/** A position that moves slower than this share of the clock stands still. */
const MIN_RUNNING_RATE = 0.25;
/** A frozen engine's position moves by less than this, in seconds; a starting one creeps by hundredths. */
const FROZEN_WITHIN_SEC = 0.005;

export class ProgressWatch {
  private lastT = Number.NaN;
  private lastLook = Number.NaN;
  private stillSince: number | undefined;
  /** Since when the media has run, or rested ready to run. */
  private goodSince: number | undefined;
  private stalled = false;
  private retries = 0;
  /** Paused or sought since the media last ran: the engine is still starting it. */
  private starting = true;
  private ran = false;
  /** The media has run since its source was last loaded: a start that never moves is a freeze. */
  private ranSinceLoad = false;
  /** Where the position has stood, to the millisecond, and since when. */
  private heldT = Number.NaN;
  private heldSince: number | undefined;

  constructor(private readonly timing: Readonly<StallTiming>) {}

  /** A stall was reported and has not ended. */
  get isStalled(): boolean {
    return this.stalled;
  }

  /** The element was told to play or to seek: what it does next is a start, not running on. */
  started(): void {
    this.starting = true;
    this.lastT = Number.NaN;
  }

  /** Told to play or sought, or seen paused or seeking, and not seen running since. */
  get isStarting(): boolean {
    return this.starting;
  }

  /** The last look saw the media run, unsought. */
  get running(): boolean {
    return this.ran;
  }

  /** How long the position has stood still while asked to play, in ms (0 while it runs or rests). */
  stuckMs(now: number): number {
    return this.stillSince === undefined ? 0 : now - this.stillSince;
  }

  /**
   * One look at the element at instant `now` (ms). `pausedIsReady` says whether a paused,
   * settled element may count as ready to play (the caller knows what its media has buffered).
   */
  look(m: MediaLook, now: number, pausedIsReady: boolean): Verdict | undefined {
    // WebKit creeps on by a hundredth of a second now and then while it opens its sound output:
    // that is not media running.
    const advanced = m.t - this.lastT >= (MIN_RUNNING_RATE * (now - this.lastLook)) / 1000 && m.t > this.lastT;
    this.lastT = m.t;
    this.lastLook = now;
    this.ran = advanced && !m.seeking && !m.paused;
    this.ranSinceLoad ||= this.ran;
    if (m.paused || m.seeking) this.starting = true;
    else if (advanced) this.starting = false;
    if (m.paused || m.seeking || !(Math.abs(m.t - this.heldT) < FROZEN_WITHIN_SEC)) {
      this.heldT = m.t;
      this.heldSince = now;
    }
    if (m.ended) {
      this.stillSince = this.goodSince = undefined;
      return this.stalled ? this.end() : undefined;
    }
    if (m.paused) {
      // Settled and ready for as long as running media would have to run: one engine never
      // tells a paused element's media apart from none, and a stall ended too soon starts again.
      this.stillSince = undefined;
      if (m.seeking || !pausedIsReady) this.goodSince = undefined;
      else this.goodSince ??= now;
      return this.endIfGoodFor(now);
    }
    if (advanced && !m.seeking) {
      this.stillSince = undefined;
      this.goodSince ??= now;
      return this.endIfGoodFor(now);
    }
    this.goodSince = undefined;
    this.stillSince ??= now;
    const still = now - this.stillSince;
    const t = this.timing;
    if (!this.stalled && this.isFrozen(m, now)) {
      // A start of its own: the room is not held for a reload that usually ends it within seconds.
      this.stillSince = undefined;
      return this.reload();
    }
    if (!this.stalled) {
      if (still < (this.starting ? t.startStallAfterMs : t.stallAfterMs)) return undefined;
      this.stalled = true;
      return 'stalled';
    }
    if (m.seeking || this.retries >= t.maxRetries || still < t.retryEveryMs * (this.retries + 1)) return undefined;
    this.retries += 1;
    return this.reload();
  }

  // WebKit with a sound output sometimes freezes after a seek: its position stays where the seek
  // put it, exactly, while a start on a pipeline that has played before runs within a tenth of a
  // second, and one after a reload creeps on by hundredths first.
  private isFrozen(m: MediaLook, now: number): boolean {
    return (
      this.starting && this.ranSinceLoad && m.ready && this.heldSince !== undefined && now - this.heldSince >= this.timing.freezeAfterMs
    );
  }

  private reload(): Verdict {
    this.ranSinceLoad = false;
    return 'reload';
  }

  private endIfGoodFor(now: number): Verdict | undefined {
    if (!this.stalled || this.goodSince === undefined || now - this.goodSince < this.timing.readyAfterMs) return undefined;
    return this.end();
  }

  private end(): Verdict {
    this.stalled = false;
    this.retries = 0;
    return 'ready';
  }
}
