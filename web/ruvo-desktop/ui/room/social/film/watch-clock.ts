// Counts the time a member watches each title in each room, and says when a title has been
// watched long enough to go into the diary and when the member moved on from one.

/** Watched time after which a title is logged, unless the page's storage says otherwise (ms). */
export const DEFAULT_LOG_AFTER_MS = 600000;
export const LOG_AFTER_KEY = 'ruvo.logAfterMs';

/** The stored setting as a number of milliseconds: missing, empty, not a number or zero gives the default. */
export function logAfterMs(stored: string | null): number {
  const n = stored === null || stored.trim() === '' ? NaN : Number(stored);
  return Number.isFinite(n) && n !== 0 ? n : DEFAULT_LOG_AFTER_MS;
}

export interface WatchStep {
  /** The key the member moved on from, to ask about; null when nothing changed. */
  askAbout: string | null;
  /** This tick crossed the key's need: log the title now. */
  log: boolean;
}

export class WatchClock {
  /** Milliseconds counted per key ("room|content id") for the life of the page. */
  readonly watched = new Map<string, number>();
  private lastKey = '';

  constructor(
    readonly logAfter: number,
    private readonly tickMs: number,
  ) {}

  /**
   * One tick. `key` is empty outside a room or without a title; `counting` says whether this
   * tick's time counts; `durationSec` is the title's running time when known.
   */
  tick(key: string, counting: boolean, durationSec?: number): WatchStep {
    const askAbout = this.lastKey !== '' && this.lastKey !== key ? this.lastKey : null;
    this.lastKey = key;
    if (key === '' || !counting) return { askAbout, log: false };
    const before = this.watched.get(key) ?? 0;
    const after = before + this.tickMs;
    this.watched.set(key, after);
    // Half the running time when that is sooner: a short episode counts once half seen.
    const need = typeof durationSec === 'number' && durationSec > 0 ? Math.min(this.logAfter, durationSec * 500) : this.logAfter;
    return { askAbout, log: before < need && after >= need };
  }
}
