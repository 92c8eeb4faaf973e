// A model of a video element good enough for the players: position, rate, seeks that take time
// to land, a start latency drawn anew for every play, stalls and loading, with the media events
// a browser fires (queued as tasks, as browsers do). Its media clock drifts from the real one by
// a few ppm, and every read of `currentTime` carries a little noise, as a browser's does.
// It also stands for the video inside the streaming service's page.
import type { VirtualTime } from '@ruvo/sync-core';
import type { Rng } from './rng';

export interface MediaTiming {
  /** Median time for a seek to land, in ms. */
  seekMedianMs: number;
  /** Log-space spread of seek times. */
  seekSigma: number;
  /** Median time from play() to the playhead moving, in ms; each play draws its own. */
  startMedianMs: number;
  /** Log-space spread of start times. */
  startSigma: number;
  /** Time to load new media, in ms. */
  loadMs: number;
  /** Standard deviation of the noise on each read of `currentTime`, in ms. */
  readNoiseMs: number;
}

const HAVE_NOTHING = 0;
const HAVE_METADATA = 1;
const HAVE_CURRENT_DATA = 2;
const HAVE_ENOUGH_DATA = 4;

export class SimVideoElement extends EventTarget {
  preservesPitch = false;
  readonly error = null;
  readyState = HAVE_NOTHING;
  paused = true;
  seeking = false;
  loaded = false;
  private rate = 1;
  private stalled = false;
  private starting = false;
  private pos0 = 0;
  private t0: number;
  private durationSec = Number.NaN;
  private cancelSeek: (() => void) | undefined;
  private cancelStart: (() => void) | undefined;

  constructor(
    private readonly vt: VirtualTime,
    private readonly rng: Rng,
    readonly timing: MediaTiming,
    /** How much faster than real time the media clock runs, in parts per million. */
    private readonly driftPpm = 0,
  ) {
    super();
    this.t0 = vt.now();
  }

  /**
   * What a page reads: the true position, with reading noise while the media runs. A paused,
   * stalled or seeking element reports the one position it stands at, as browsers do; noise
   * there would look like progress to a page that judges stalls by the position moving.
   */
  get currentTime(): number {
    const t = this.truePosition;
    return this.advancing() ? Math.max(0, t + (this.rng.normal() * this.timing.readNoiseMs) / 1000) : t;
  }

  /** Where the media really is, in seconds. */
  get truePosition(): number {
    if (!this.advancing()) return this.pos0;
    const elapsed = ((this.vt.now() - this.t0) / 1000) * (1 + this.driftPpm * 1e-6);
    return Math.min(this.pos0 + elapsed * this.rate, this.durationSec);
  }

  set currentTime(sec: number) {
    if (!Number.isFinite(sec)) throw new TypeError('non-finite currentTime');
    if (!this.loaded) return;
    this.reanchor();
    this.pos0 = Math.min(Math.max(sec, 0), this.durationSec);
    this.seeking = true;
    this.readyState = HAVE_METADATA;
    this.cancelSeek?.();
    this.fire('seeking');
    const landMs = this.rng.logNormal(this.timing.seekMedianMs, this.timing.seekSigma);
    this.cancelSeek = this.vt.schedule(() => {
      this.cancelSeek = undefined;
      this.reanchor();
      this.seeking = false;
      this.readyState = this.stalled ? HAVE_CURRENT_DATA : HAVE_ENOUGH_DATA;
      this.fire('seeked');
      if (!this.paused && !this.stalled) this.fire('playing');
    }, landMs);
  }

  get playbackRate(): number {
    return this.rate;
  }

  set playbackRate(r: number) {
    if (!Number.isFinite(r)) throw new TypeError('non-finite playbackRate');
    this.reanchor();
    this.rate = r;
  }

  get duration(): number {
    return this.durationSec;
  }

  get ended(): boolean {
    return this.loaded && this.truePosition >= this.durationSec;
  }

  /** Buffered media: a window around the playhead, nothing ahead while stalled. */
  get buffered(): TimeRanges {
    const t = this.truePosition;
    const ranges: Array<[number, number]> = this.loaded
      ? [[Math.max(0, t - 5), this.stalled ? t : Math.min(this.durationSec, t + 30)]]
      : [];
    return {
      length: ranges.length,
      start: (i: number) => ranges[i]![0],
      end: (i: number) => ranges[i]![1],
    };
  }

  play(): Promise<void> {
    if (this.paused) {
      this.reanchor();
      this.paused = false;
      this.fire('play');
      if (this.loaded && !this.seeking && !this.stalled) {
        this.starting = true;
        this.cancelStart = this.vt.schedule(
          () => {
            this.reanchor();
            this.starting = false;
            this.fire('playing');
          },
          this.rng.logNormal(this.timing.startMedianMs, this.timing.startSigma),
        );
      }
    }
    return Promise.resolve();
  }

  pause(): void {
    if (this.paused) return;
    this.reanchor();
    this.paused = true;
    this.starting = false;
    this.cancelStart?.();
    this.fire('pause');
  }

  /** The network fails to deliver media for `ms` milliseconds. */
  stall(ms: number): void {
    this.reanchor();
    this.stalled = true;
    this.readyState = HAVE_CURRENT_DATA;
    this.fire('waiting');
    this.vt.schedule(() => {
      this.reanchor();
      this.stalled = false;
      if (!this.seeking) this.readyState = HAVE_ENOUGH_DATA;
      this.fire('canplay');
      if (!this.paused && !this.seeking) this.fire('playing');
    }, ms);
  }

  /** Loads new media of `durationSec` seconds: nothing plays until it is ready, paused at 0. */
  load(durationSec: number): void {
    this.cancelSeek?.();
    this.cancelStart?.();
    this.loaded = false;
    this.readyState = HAVE_NOTHING;
    this.paused = true;
    this.seeking = false;
    this.starting = false;
    this.pos0 = 0;
    this.durationSec = Number.NaN;
    this.vt.schedule(() => {
      this.loaded = true;
      this.durationSec = durationSec;
      this.readyState = HAVE_ENOUGH_DATA;
      this.t0 = this.vt.now();
      this.fire('loadedmetadata');
      this.fire('canplay');
    }, this.timing.loadMs);
  }

  private advancing(): boolean {
    return this.loaded && !this.paused && !this.seeking && !this.stalled && !this.starting;
  }

  /** Fixes the position before any change of what moves it. */
  private reanchor(): void {
    this.pos0 = this.truePosition;
    this.t0 = this.vt.now();
  }

  private fire(type: string): void {
    this.vt.schedule(() => this.dispatchEvent(new Event(type)), 0);
  }
}
