// Reading the element's buffered ranges.

/** The part of `TimeRanges` we read, so that plain ranges can stand in for it. */
export interface Ranges {
  readonly length: number;
  start(index: number): number;
  end(index: number): number;
}

/** Seconds of contiguous buffered media ahead of the playhead that end a stall while paused. */
export const READY_AHEAD_SEC = 2;
/** A range that starts this little after the playhead still counts as under it (s). */
const START_SLACK_SEC = 0.05;
/** The last frames need not be buffered for playback to reach the end (s). */
const END_SLACK_SEC = 0.05;

/** Seconds buffered contiguously ahead of `t`: the first range (in order) that covers it. */
export function bufferedAhead(ranges: Ranges, t: number): number {
  for (let i = 0; i < ranges.length; i++) {
    const start = ranges.start(i);
    const end = ranges.end(i);
    if (start <= t + START_SLACK_SEC && end >= t) return end - t;
  }
  return 0;
}

/**
 * Seconds that must be buffered ahead of `t` to end a stall: `aheadSec`, or less near the end
 * of the media, where there is no more to buffer.
 */
export function readyAheadNeeded(aheadSec: number, duration: number, t: number): number {
  const remaining = Number.isFinite(duration) ? duration - t : Infinity;
  return Math.min(aheadSec, remaining - END_SLACK_SEC);
}
