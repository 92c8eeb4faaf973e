import { describe, expect, it } from 'vitest';
import { bufferedAhead, readyAheadNeeded } from './buffered';

const ranges = (...pairs: [number, number][]) => ({
  length: pairs.length,
  start: (i: number) => pairs[i]![0],
  end: (i: number) => pairs[i]![1],
});

describe('bufferedAhead', () => {
  it.each([
    { name: 'nothing buffered', r: ranges(), t: 5, want: 0 },
    { name: 'inside a range', r: ranges([0, 8]), t: 5, want: 3 },
    { name: 'a range that starts just after the playhead', r: ranges([5.04, 9]), t: 5, want: 4 },
    { name: 'a range that starts too far after', r: ranges([5.06, 9]), t: 5, want: 0 },
    { name: 'a range that ended before the playhead', r: ranges([0, 4.9]), t: 5, want: 0 },
    { name: 'the first covering range in order wins', r: ranges([0, 2], [4, 6], [4.5, 20]), t: 5, want: 1 },
    { name: 'at the end of a range', r: ranges([0, 5]), t: 5, want: 0 },
  ])('$name', ({ r, t, want }) => {
    expect(bufferedAhead(r, t)).toBeCloseTo(want, 9);
  });
});

describe('readyAheadNeeded', () => {
  it.each([
    { name: 'far from the end', duration: 600, t: 10, want: 2 },
    { name: 'one second before the end', duration: 600, t: 599, want: 0.95 },
    { name: 'an unknown duration', duration: NaN, t: 10, want: 2 },
    { name: 'a live stream', duration: Infinity, t: 10, want: 2 },
  ])('$name', ({ duration, t, want }) => {
    expect(readyAheadNeeded(2, duration, t)).toBeCloseTo(want, 9);
  });
});
