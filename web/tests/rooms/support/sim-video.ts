// An in-memory video for a member: its position runs on the same monotonic clock as the sync
// client, at its rate while it plays; a seek lands after the seek latency (the picture stands
// still at the target until then); a stall stops it until it recovers.
import type { BufferHooks, Player, PlayerCaps } from '@ruvo/sync-core';

export class SimVideo implements Player {
  readonly caps: PlayerCaps;
  paused = true;
  stalled = false;
  rate = 1;
  /** Every position the sync client sought, in seconds. */
  readonly seeks: number[] = [];
  private base = 0;
  /** Instant from which the position runs on from `base`; later than now while a seek lands. */
  private baseAt: number;
  private hooks: BufferHooks | undefined;

  /** `drift`: how much faster than the clock the media runs (1.001 gains a millisecond a second). */
  constructor(
    private readonly clock: () => number,
    private readonly seekLatencyMs = 0,
    canRate = true,
    private readonly drift = 1,
  ) {
    this.caps = { rate: canRate, seekLatencyMs, positionAccuracyMs: 20, bufferEvents: true };
    this.baseAt = clock();
  }

  now(): number {
    if (this.paused || this.stalled) return this.base;
    return this.base + (Math.max(0, this.clock() - this.baseAt) / 1000) * this.rate * this.drift;
  }

  /** A seek has not landed yet. */
  get seeking(): boolean {
    return this.clock() < this.baseAt;
  }

  play(): void {
    this.rebase();
    this.paused = false;
  }

  pause(): void {
    this.rebase();
    this.paused = true;
  }

  seek(sec: number): void {
    this.seeks.push(sec);
    this.base = Math.max(0, sec);
    this.baseAt = this.clock() + this.seekLatencyMs;
  }

  setRate(rate: number): void {
    this.rebase();
    this.rate = rate;
  }

  isPlaying(): boolean {
    return !this.paused;
  }

  isBuffering(): boolean {
    return !this.paused && this.stalled;
  }

  attach(hooks: BufferHooks): void {
    this.hooks = hooks;
  }

  /** The media stops arriving: the picture stands still and the stall is reported. */
  stall(): void {
    this.rebase();
    this.stalled = true;
    this.hooks?.stalled();
  }

  /** The media arrives again. */
  recover(): void {
    this.rebase();
    this.stalled = false;
    this.hooks?.ready();
  }

  private rebase(): void {
    const now = this.clock();
    if (now < this.baseAt) return; // a landing seek keeps its target and its landing instant
    this.base = this.now();
    this.baseAt = now;
  }
}
