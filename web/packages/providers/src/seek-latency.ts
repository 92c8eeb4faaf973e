// How long seeks take to land, from the durations the player measures.

const MAX_SAMPLES = 20;
/** Longer seeks are outliers (a network hiccup, a cold cache) and would skew the lead. */
const MAX_COUNTED_MS = 1000;
/** HAVE_FUTURE_DATA: below this the seek has not really landed yet. */
const LANDED_READY_STATE = 3;

/**
 * Adds one measured seek duration (ms) to `samples` (oldest first, at most 20) unless it does
 * not count, and answers whether it was kept.
 */
export function recordSeekSample(samples: number[], ms: number, readyState: number): boolean {
  if (ms > MAX_COUNTED_MS || readyState < LANDED_READY_STATE) return false;
  samples.push(ms);
  if (samples.length > MAX_SAMPLES) samples.shift();
  return true;
}

/** The lower median: for an even count the smaller of the two middle values. */
export function lowerMedian(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)] ?? Number.NaN;
}
