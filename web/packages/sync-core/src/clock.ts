// Estimates the offset between the rooms server's clock and the page's monotonic clock from
// ping/pong round trips. Only the newest samples are held, only the fastest round trips are
// trusted, and their median is taken, so a delayed pong cannot pull the estimate.

export interface ClockSample {
  /** Server clock minus client clock, in milliseconds. */
  offset: number;
  /** Network round trip without the server's processing time, in milliseconds. */
  rtt: number;
}

export class ClockEstimator {
  private samples: ClockSample[] = [];

  /**
   * @param windowSize how many of the newest samples are held
   * @param bestCount how many fastest samples form the estimate, and how many make it ready
   */
  constructor(
    readonly windowSize = 16,
    readonly bestCount = 3,
  ) {}

  /**
   * One round trip: `c0` and `c3` are the client instants (ms) the ping left and the pong
   * arrived; `s1` and `s2` the server instants (ms) the ping arrived and the pong left.
   * Refuses a sample whose round trip is not a finite, non-negative number, and one whose
   * offset overflows (only a broken server sends such instants).
   */
  add(c0: unknown, s1: unknown, s2: unknown, c3: unknown): ClockSample | undefined {
    if (typeof c0 !== 'number' || typeof s1 !== 'number' || typeof s2 !== 'number' || typeof c3 !== 'number') {
      return undefined;
    }
    const rtt = c3 - c0 - (s2 - s1);
    if (!Number.isFinite(rtt) || rtt < 0) return undefined;
    const offset = (s1 - c0 + (s2 - c3)) / 2;
    if (!Number.isFinite(offset)) return undefined;
    const sample = { offset, rtt };
    this.samples.push(sample);
    if (this.samples.length > this.windowSize) this.samples.shift();
    return sample;
  }

  get ready(): boolean {
    return this.samples.length >= this.bestCount;
  }

  /** Server clock minus client clock in milliseconds; 0 while no sample is held. */
  get offset(): number {
    if (this.samples.length === 0) return 0;
    // Array.prototype.sort is stable: equal round trips keep their arrival order.
    const best = [...this.samples]
      .sort((a, b) => a.rtt - b.rtt)
      .slice(0, this.bestCount)
      .map((s) => s.offset)
      .sort((a, b) => a - b);
    const mid = best.length >> 1;
    return best.length % 2 === 1 ? best[mid]! : (best[mid - 1]! + best[mid]!) / 2;
  }

  get sampleCount(): number {
    return this.samples.length;
  }

  /** The lowest held round trip in milliseconds; infinity while none is held. */
  get minRtt(): number {
    return this.samples.reduce((min, s) => Math.min(min, s.rtt), Number.POSITIVE_INFINITY);
  }

  reset(): void {
    this.samples = [];
  }
}
