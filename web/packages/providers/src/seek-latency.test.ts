import { describe, expect, it } from 'vitest';
import { lowerMedian, recordSeekSample } from './seek-latency';

describe('seek samples', () => {
  it.each([
    { name: 'an odd count takes the middle', seeks: [100, 300, 200], median: 200, held: 3 },
    { name: 'an even count takes the smaller middle', seeks: [100, 300], median: 100, held: 2 },
    { name: 'a seek of 1200 ms is not counted', seeks: [100, 1200, 300], median: 100, held: 2 },
    { name: 'a seek of exactly 1000 ms is counted', seeks: [1000], median: 1000, held: 1 },
  ])('$name', ({ seeks, median, held }) => {
    const samples: number[] = [];
    for (const ms of seeks) recordSeekSample(samples, ms, 4);
    expect([lowerMedian(samples), samples.length]).toEqual([median, held]);
  });

  it.each([
    { readyState: 2, kept: false },
    { readyState: 3, kept: true },
    { readyState: 4, kept: true },
  ])('a seek that ends with ready state $readyState is kept: $kept', ({ readyState, kept }) => {
    const samples: number[] = [];
    expect(recordSeekSample(samples, 100, readyState)).toBe(kept);
    expect(samples).toEqual(kept ? [100] : []);
  });

  it('holds the latest 20, so the 21st drops the first', () => {
    const samples: number[] = [];
    for (let i = 1; i <= 21; i++) recordSeekSample(samples, i * 10, 4);
    expect(samples).toEqual(Array.from({ length: 20 }, (_, i) => (i + 2) * 10));
  });

  it('does not reorder the held samples', () => {
    const samples = [300, 100, 200];
    lowerMedian(samples);
    expect(samples).toEqual([300, 100, 200]);
  });
});
