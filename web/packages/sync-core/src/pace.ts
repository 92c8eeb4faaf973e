// A token bucket over the client's own clock: a burst at once, then a steady rate.

export class Pace {
  private tokens: number;
  private at = Number.NaN;

  constructor(
    private readonly burst: number,
    private readonly perSecond: number,
  ) {
    this.tokens = burst;
  }

  /** Takes one token at instant `now` (ms) and answers true, or answers false when none is left. */
  take(now: number): boolean {
    if (!Number.isNaN(this.at)) this.tokens = Math.min(this.burst, this.tokens + ((now - this.at) / 1000) * this.perSecond);
    this.at = now;
    if (this.tokens < 1) return false;
    this.tokens -= 1;
    return true;
  }
}
