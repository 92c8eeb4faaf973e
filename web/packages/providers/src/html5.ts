// Drives a video element of the page itself: nudges the rate, measures how long seeks take, and
// judges stalls by whether the media advances, looking at the element several times a second.
import type { BufferHooks, Player, PlayerCaps } from '@ruvo/sync-core';
import { bufferedAhead, READY_AHEAD_SEC, readyAheadNeeded } from './buffered';
import { ProgressWatch, type StallTiming } from './progress';
import { lowerMedian, recordSeekSample } from './seek-latency';

export type { StallTiming } from './progress';

const HAVE_METADATA = 1;
const HAVE_CURRENT_DATA = 2;
const HAVE_FUTURE_DATA = 3;
/** How often the element is looked at, in ms. */
const LOOK_EVERY_MS = 100;
/** Standing still this long while asked to play already counts as buffering for the sync client, in ms. */
const BUFFERING_AFTER_MS = 250;
/** The rates every engine plays well, pitch kept; outside them one engine plays wrongly or backwards. */
export const MIN_RATE = 0.5;
export const MAX_RATE = 2;

/**
 * Chosen with bench/stall-debounce. On a slow link WebKit stopped 18 times in 30 s, for 0.9-1.6 s
 * each, with 0.3-0.9 s of play between. Half a second standing still is a stall (300 ms took
 * seeks that land in 100-450 ms for stalls); a stall ends after a second of running or of resting
 * ready, longer than those runs between stops, so such a link is one stall, not 10-17. A try to
 * restart it every 2 s, three at most, gives up before the room's ten-second hold limit.
 * Started or sought, WebKit with a sound output stands still 0.5-1.9 s before the media runs (it
 * opens the output again): counted as a stall, the room held everyone and paused this member,
 * whose next start stood still as long again. That is the first start after a load; a paused seek
 * of media that has run ran 0.5 s on within 0.6 s in 43 of 43 healthy starts of a bare element at
 * load 30-50, so 0.8 s standing exactly still is a freeze, with room for a loaded machine's looks.
 */
export const DEFAULT_STALL_TIMING: Readonly<StallTiming> = Object.freeze({
  stallAfterMs: 500,
  startStallAfterMs: 2500,
  readyAfterMs: 1000,
  retryEveryMs: 2000,
  maxRetries: 3,
  freezeAfterMs: 800,
});

interface Reload {
  /** The source loaded again; another one given meanwhile is left alone. */
  src: string;
  /** The position it lands on: where the element stood, or where a seek since asked for. */
  at: number;
  rate: number;
  /** Nothing has paused the element since the reload began. */
  resume: boolean;
}

export class Html5Player implements Player {
  readonly caps: PlayerCaps;
  /** Measured seek durations in ms, oldest first. */
  readonly seekSamples: number[] = [];
  private seekStartedAt = -1;
  /** A seek landed while playing with the engine not yet ready: measured once the media runs. */
  private seekLandedUnready = false;
  private hooks: BufferHooks | undefined;
  /** A reload under way, until its metadata: where it lands, and whether it plays on. */
  private reloading: Reload | undefined;
  private readonly watch: ProgressWatch;

  /**
   * `clock` gives monotonic instants in ms; it must be the clock the sync client uses.
   */
  constructor(
    readonly el: HTMLVideoElement,
    initialSeekLatencyMs = 150,
    private readonly clock: () => number = () => performance.now(),
    timing: Readonly<StallTiming> = DEFAULT_STALL_TIMING,
  ) {
    this.caps = { rate: true, seekLatencyMs: initialSeekLatencyMs, positionAccuracyMs: 20, bufferEvents: true };
    this.watch = new ProgressWatch(timing);
    // Rate nudges must not be heard as a change of pitch.
    el.preservesPitch = true;
    el.addEventListener('seeked', () => this.measureSeek());
    setInterval(() => this.look(), LOOK_EVERY_MS);
  }

  /** While the source loads again the element stands at 0; the position it will land on counts. */
  now(): number {
    return this.reloading?.at ?? this.el.currentTime;
  }

  isActive(): boolean {
    return this.el.readyState >= HAVE_METADATA && this.el.error === null;
  }

  /** At the end there is nothing left to play; counting it as playing stops play retries. */
  isPlaying(): boolean {
    return this.el.ended || !this.el.paused;
  }

  /**
   * Asked to play but not advancing: seeking, starting (an engine may stand still for a second or
   * two, and correcting it meanwhile starts it anew), or standing still, whatever readyState says.
   */
  hasEnded(): boolean {
    return this.el.ended;
  }

  isBuffering(): boolean {
    const el = this.el;
    if (el.paused || el.ended) return false;
    return el.seeking || this.watch.isStarting || this.watch.isStalled || this.watch.stuckMs(this.clock()) >= BUFFERING_AFTER_MS;
  }

  play(): void {
    if (this.el.ended) return;
    if (this.el.paused) this.watch.started();
    if (this.reloading) this.reloading.resume = true;
    // The browser may refuse to start media; the sync client asks again.
    this.el.play().catch(() => {});
  }

  pause(): void {
    if (this.reloading) this.reloading.resume = false;
    this.el.pause();
  }

  seek(sec: number): void {
    const duration = this.el.duration;
    let target = Math.max(0, sec);
    if (Number.isFinite(duration)) target = Math.min(target, duration);
    // The element throws on a non-finite position; such a target means nothing to seek to.
    if (!Number.isFinite(target)) return;
    // The reload lands there: one seek instead of two.
    if (this.reloading) {
      this.reloading.at = target;
      return;
    }
    this.seekStartedAt = this.clock();
    this.seekLandedUnready = false;
    this.watch.started();
    this.el.currentTime = target;
  }

  /** Kept inside the rates the engines play well; a rate that is no number is ignored. */
  setRate(rate: number): void {
    if (!Number.isFinite(rate)) return;
    const kept = Math.min(MAX_RATE, Math.max(MIN_RATE, rate));
    if (this.reloading) this.reloading.rate = kept;
    this.el.playbackRate = kept;
  }

  attach(hooks: BufferHooks): void {
    this.hooks = hooks;
  }

  /** Seconds buffered contiguously ahead of the playhead. */
  bufferedAhead(): number {
    return bufferedAhead(this.el.buffered, this.el.currentTime);
  }

  private measureSeek(): void {
    if (this.seekStartedAt === -1) return;
    // WebKit keeps readyState at 2 after a seek while playing, and then stands still while it
    // opens its sound output: the seek has landed only when the media runs again.
    if (this.el.readyState < HAVE_FUTURE_DATA && !this.el.paused) {
      this.seekLandedUnready = true;
      return;
    }
    this.recordSeek(this.el.readyState);
  }

  private recordSeek(readyState: number): void {
    const ms = this.clock() - this.seekStartedAt;
    this.seekStartedAt = -1;
    this.seekLandedUnready = false;
    if (recordSeekSample(this.seekSamples, ms, readyState)) {
      this.caps.seekLatencyMs = lowerMedian(this.seekSamples);
    }
  }

  private look(): void {
    const el = this.el;
    // A reload pauses the element for a moment; the stall's tries count on through it.
    const verdict = this.watch.look(
      { t: el.currentTime, paused: el.paused && !this.reloading?.resume, ended: el.ended, seeking: el.seeking, ready: this.enoughAhead() },
      this.clock(),
      this.watch.isStalled && this.enoughAhead(),
    );
    if (this.seekLandedUnready) {
      if (this.watch.running) this.recordSeek(HAVE_FUTURE_DATA);
      else if (el.paused) this.seekStartedAt = -1;
      this.seekLandedUnready &&= !el.paused;
    }
    if (verdict === 'stalled') this.hooks?.stalled();
    else if (verdict === 'ready') this.hooks?.ready();
    else if (verdict === 'reload') this.reload();
  }

  // WebKit with a sound output sometimes freezes after a seek, paused or playing (2-4 of 14-20
  // seeks of a bare element at load 30, none of 18 pauses and plays): "playing", readyState 2, no
  // "waiting", the position exactly where the seek put it. GStreamer's log shows why: the
  // pipeline started at a base time of some 10^6 hours read from its sound output's clock, so
  // its sinks wait for an instant that never comes, and the sound output overflows. That clock
  // outlives a seek, a pause and play, a change of rate, volume, muting or sound track (none of
  // these moved it in 28 tries); loading the source again makes a new pipeline and does, and it
  // also fetches a download that stopped. So it is the first try, not the last.
  private reload(): void {
    const el = this.el;
    // A reload still waiting for its metadata keeps its place: the element stands at 0 meanwhile.
    if (!this.reloading) {
      this.reloading = { src: el.currentSrc, at: el.currentTime, rate: el.playbackRate, resume: true };
      el.addEventListener('loadedmetadata', () => this.reloaded(), { once: true });
    }
    el.load();
  }

  private reloaded(): void {
    const r = this.reloading!;
    this.reloading = undefined;
    const el = this.el;
    // Another source given meanwhile starts where it starts.
    if (el.currentSrc !== r.src) return;
    // Loading forgets the rate and the position, and pauses.
    el.playbackRate = r.rate;
    el.currentTime = r.at;
    if (r.resume) this.play();
  }

  // The room pauses every member, the stalled one included, while it waits for the stalled one:
  // a paused element ends its stall once enough media is in. Engines that claim the whole file
  // as buffered end it as soon as the element has settled. A start that stands still with this
  // much in is no download's fault.
  private enoughAhead(): boolean {
    const el = this.el;
    if (el.readyState < HAVE_CURRENT_DATA) return false;
    return this.bufferedAhead() >= readyAheadNeeded(READY_AHEAD_SEC, el.duration, el.currentTime);
  }
}
