// One member's network path to the rooms server: a one-way delay each way, the difference
// between them (asymmetry) and random jitter. Delivery keeps order, as a WebSocket over TCP
// does: a late frame holds back the ones behind it.
import type { VirtualTime } from '@ruvo/sync-core';
import type { Rng } from './rng';

export interface PathParams {
  /** Mean of the two one-way delays, in ms. */
  delayMs: number;
  /** Upstream minus downstream one-way delay, in ms. */
  asymmetryMs: number;
  /** Mean of the exponential jitter added to every frame, in ms. */
  jitterMs: number;
  /** Chance that a frame meets a congestion spike. */
  spikeChance: number;
  /** Mean extra delay of a spike, in ms. */
  spikeMs: number;
}

class Direction {
  private lastArrival = Number.NEGATIVE_INFINITY;

  constructor(
    private readonly vt: VirtualTime,
    private readonly rng: Rng,
    private readonly baseMs: number,
    private readonly params: PathParams,
  ) {}

  /** Delivers `fn` after this direction's delay, never before an earlier frame. */
  carry(fn: () => void): void {
    const p = this.params;
    let delay = this.baseMs + this.rng.exponential(p.jitterMs);
    if (this.rng.next() < p.spikeChance) delay += this.rng.exponential(p.spikeMs);
    const arrival = Math.max(this.vt.now() + delay, this.lastArrival);
    this.lastArrival = arrival;
    this.vt.schedule(fn, arrival - this.vt.now());
  }
}

export class Path {
  readonly up: Direction;
  readonly down: Direction;

  constructor(
    vt: VirtualTime,
    rng: Rng,
    readonly params: PathParams,
  ) {
    this.up = new Direction(vt, rng.fork(), params.delayMs + params.asymmetryMs / 2, params);
    this.down = new Direction(vt, rng.fork(), params.delayMs - params.asymmetryMs / 2, params);
  }

  /** The best the clock estimate can do: half the difference of the one-way delays, in ms. */
  get offsetLimitMs(): number {
    return Math.abs(this.params.asymmetryMs) / 2;
  }
}
