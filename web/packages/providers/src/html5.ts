// Drives a video element of the page itself: nudges the rate, measures how long seeks take, and
// detects stalls from the element's events with a buffer poll as a safety net.
import { bufferedAhead, readyAheadNeeded } from './buffered';
import type { BufferHooks, Player, PlayerCaps } from './player';
import { lowerMedian, recordSeekSample } from './seek-latency';

export type { BufferHooks, Player, PlayerCaps } from './player';

const HAVE_METADATA = 1;
const HAVE_CURRENT_DATA = 2;
const HAVE_FUTURE_DATA = 3;
/** A wait shorter than this is a hiccup, not a stall (ms). */
const STALL_TEST_DELAY_MS = 300;
const READY_POLL_EVERY_MS = 250;

export class Html5Player implements Player {
  /** Seconds of contiguous buffered media ahead of the playhead that end a stall. */
  static readonly READY_AHEAD_SEC = 2;

  readonly caps: PlayerCaps;
  /** Measured seek durations in ms, oldest first. */
  readonly seekSamples: number[] = [];
  private seekStartedAt = -1;
  private stallTimer: ReturnType<typeof setTimeout> | undefined;
  private readyPoll: ReturnType<typeof setInterval> | undefined;
  private reportedStall = false;
  private hooks: BufferHooks | undefined;

  /**
   * `clock` gives monotonic instants in ms; it must be the clock the sync client uses.
   */
  constructor(
    readonly el: HTMLVideoElement,
    initialSeekLatencyMs = 150,
    private readonly clock: () => number = () => performance.now(),
  ) {
    this.caps = { rate: true, seekLatencyMs: initialSeekLatencyMs, positionAccuracyMs: 20, bufferEvents: true };
    // Rate nudges must not be heard as a change of pitch.
    el.preservesPitch = true;
    const arm = () => this.armStallTest();
    const recover = () => this.recover();
    el.addEventListener('waiting', arm);
    el.addEventListener('seeking', arm);
    el.addEventListener('seeked', () => {
      this.measureSeek();
      if (!el.paused && el.readyState < HAVE_FUTURE_DATA) this.armStallTest();
      if (el.readyState >= HAVE_FUTURE_DATA) this.recover();
    });
    el.addEventListener('playing', recover);
    el.addEventListener('canplay', recover);
    el.addEventListener('canplaythrough', recover);
  }

  now(): number {
    return this.el.currentTime;
  }

  isActive(): boolean {
    return this.el.readyState >= HAVE_METADATA && this.el.error === null;
  }

  /** At the end there is nothing left to play; counting it as playing stops play retries. */
  isPlaying(): boolean {
    return this.el.ended || !this.el.paused;
  }

  isBuffering(): boolean {
    const el = this.el;
    return !el.paused && !el.ended && (el.seeking || el.readyState < HAVE_FUTURE_DATA);
  }

  play(): void {
    if (this.el.ended) return;
    // The browser may refuse to start media; the sync client asks again.
    this.el.play().catch(() => {});
  }

  pause(): void {
    this.el.pause();
  }

  seek(sec: number): void {
    const duration = this.el.duration;
    let target = Math.max(0, sec);
    if (Number.isFinite(duration)) target = Math.min(target, duration);
    // The element throws on a non-finite position; such a target means nothing to seek to.
    if (!Number.isFinite(target)) return;
    this.seekStartedAt = this.clock();
    this.el.currentTime = target;
  }

  setRate(rate: number): void {
    this.el.playbackRate = rate;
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
    const ms = this.clock() - this.seekStartedAt;
    this.seekStartedAt = -1;
    if (recordSeekSample(this.seekSamples, ms, this.el.readyState)) {
      this.caps.seekLatencyMs = lowerMedian(this.seekSamples);
    }
  }

  private armStallTest(): void {
    if (this.stallTimer !== undefined || this.el.paused || this.reportedStall) return;
    this.stallTimer = setTimeout(() => {
      this.stallTimer = undefined;
      const el = this.el;
      if (this.reportedStall || el.paused || !(el.seeking || el.readyState < HAVE_FUTURE_DATA)) return;
      this.reportedStall = true;
      this.hooks?.stalled();
      this.startReadyPoll();
    }, STALL_TEST_DELAY_MS);
  }

  // The browser does not always announce readiness for a paused element, and the room pauses
  // every member, the stalled one included, while it waits for the stalled one.
  private startReadyPoll(): void {
    if (this.readyPoll !== undefined) return;
    this.readyPoll = setInterval(() => {
      const el = this.el;
      if (el.seeking || el.readyState < HAVE_CURRENT_DATA) return;
      const needed = readyAheadNeeded(Html5Player.READY_AHEAD_SEC, el.duration, el.currentTime);
      if (this.bufferedAhead() >= needed) this.recover();
    }, READY_POLL_EVERY_MS);
  }

  private recover(): void {
    if (this.stallTimer !== undefined) clearTimeout(this.stallTimer);
    this.stallTimer = undefined;
    if (this.readyPoll !== undefined) clearInterval(this.readyPoll);
    this.readyPoll = undefined;
    if (!this.reportedStall) return;
    this.reportedStall = false;
    this.hooks?.ready();
  }
}
