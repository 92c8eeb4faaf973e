// Which media events of the service's player go out as reports. The page itself can fire the
// video's events, thousands a second, and each report costs the program and the room's page a
// call: an event is reported only when the state it shows differs from the last report's, and
// such reports go out at most one per EVENT_REPORT_GAP_MS, the first at once, the rest of a gap
// as one report at its end with the state of that moment.
import type { HboSnapshot } from '@ruvo/providers';
import { EVENT_REPORT_GAP_MS, JUMP_SEC } from './constants';

/** Members that change on their own while the video plays, or ride on one report only. */
const NOT_COMPARED = new Set(['kind', 't', 'ahead', 'diag', 'to']);

/**
 * Whether `next` tells something that `last`, reported `elapsedMs` earlier, did not: a member
 * other than the position differs, or the position is not where playing on from `last` puts it.
 */
export function tellsNews(last: HboSnapshot | null, next: HboSnapshot, elapsedMs: number): boolean {
  if (!last) return true;
  const keys = new Set([...Object.keys(last), ...Object.keys(next)]);
  for (const key of keys) {
    if (NOT_COMPARED.has(key)) continue;
    if (last[key as keyof HboSnapshot] !== next[key as keyof HboSnapshot]) return true;
  }
  if (last.t === undefined || next.t === undefined) return last.t !== next.t;
  const running = !last.paused && !last.seeking && !last.ended;
  const expected = last.t + (running ? (elapsedMs / 1000) * (last.rate ?? 1) : 0);
  return Math.abs(next.t - expected) > JUMP_SEC;
}

export interface EventReportsEnv {
  /** Wall-clock instant in ms. */
  now(): number;
  /** Runs `fn` once after `ms` milliseconds. */
  later(fn: () => void, ms: number): void;
  /** Whether the player's state now differs from the last report's. */
  news(): boolean;
  /** Sends the report of the given kind. */
  report(kind: string): void;
}

export class EventReports {
  private lastAt = Number.NEGATIVE_INFINITY;
  /** The kind of the first event of the current gap not yet reported; null when none waits. */
  private waiting: string | null = null;

  constructor(private readonly env: EventReportsEnv) {}

  /** A media event of the video, reported as `kind`. */
  event(kind: string): void {
    if (this.waiting !== null || !this.env.news()) return;
    const wait = this.lastAt + EVENT_REPORT_GAP_MS - this.env.now();
    if (wait <= 0) return this.send(kind);
    this.waiting = kind;
    this.env.later(() => {
      const kind = this.waiting!;
      this.waiting = null;
      if (this.env.news()) this.send(kind);
    }, wait);
  }

  private send(kind: string): void {
    this.lastAt = this.env.now();
    this.env.report(kind);
  }
}
