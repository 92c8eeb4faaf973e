// A virtual clock with a one-shot scheduler, for driving the sync engine in tests and
// simulations without waiting: instants in milliseconds, timers run in instant order (timers
// due at the same instant in the order they were scheduled).

interface Timer {
  at: number;
  order: number;
  fn: () => void;
  done: boolean;
}

export class VirtualTime {
  private instant: number;
  /** A binary min-heap by (at, order); cancelled timers are dropped when they surface. */
  private heap: Timer[] = [];
  private order = 0;
  private live = 0;

  constructor(start = 0) {
    this.instant = start;
  }

  /** The present instant in milliseconds. */
  now(): number {
    return this.instant;
  }

  /** Runs `fn` once, `ms` milliseconds from now; returns its cancellation. */
  schedule(fn: () => void, ms: number): () => void {
    const timer: Timer = { at: this.instant + Math.max(0, ms), order: this.order++, fn, done: false };
    this.push(timer);
    this.live += 1;
    return () => {
      if (timer.done) return;
      timer.done = true;
      this.live -= 1;
    };
  }

  /** Timers neither run nor cancelled. */
  pending(): number {
    return this.live;
  }

  /** Moves the clock `ms` forward, running every timer that falls due on the way. */
  advance(ms: number): void {
    this.runUntil(this.instant + ms);
  }

  /** Moves the clock to `until`, running every timer due by then, earliest first. */
  runUntil(until: number): void {
    for (;;) {
      const next = this.heap[0];
      if (!next || next.at > until) break;
      this.pop();
      if (next.done) continue;
      next.done = true;
      this.live -= 1;
      this.instant = next.at;
      next.fn();
    }
    this.instant = Math.max(this.instant, until);
  }

  private static before(a: Timer, b: Timer): boolean {
    return a.at < b.at || (a.at === b.at && a.order < b.order);
  }

  private push(t: Timer): void {
    const h = this.heap;
    h.push(t);
    let i = h.length - 1;
    while (i > 0) {
      const parent = (i - 1) >> 1;
      if (!VirtualTime.before(h[i]!, h[parent]!)) break;
      [h[i], h[parent]] = [h[parent]!, h[i]!];
      i = parent;
    }
  }

  private pop(): void {
    const h = this.heap;
    const last = h.pop()!;
    if (h.length === 0) return;
    h[0] = last;
    let i = 0;
    for (;;) {
      const l = 2 * i + 1;
      const r = l + 1;
      let m = i;
      if (l < h.length && VirtualTime.before(h[l]!, h[m]!)) m = l;
      if (r < h.length && VirtualTime.before(h[r]!, h[m]!)) m = r;
      if (m === i) return;
      [h[i], h[m]] = [h[m]!, h[i]!];
      i = m;
    }
  }
}
