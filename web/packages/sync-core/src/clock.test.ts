import { describe, expect, it } from 'vitest';
import { ClockEstimator } from './clock';

/** Adds a sample with the given round trip and offset, the server taking 2 ms to answer. */
function addSample(c: ClockEstimator, rtt: number, offset: number, at = 0): void {
  const c0 = at;
  const c3 = at + rtt + 2;
  const s1 = c0 + offset + rtt / 2;
  expect(c.add(c0, s1, s1 + 2, c3)).toEqual({ rtt: expect.closeTo(rtt, 9), offset: expect.closeTo(offset, 9) });
}

describe('ClockEstimator.add', () => {
  it('measures round trip and offset of one exchange', () => {
    const c = new ClockEstimator();
    expect(c.add(1000, 5010, 5012, 1030)).toEqual({ rtt: 28, offset: 3996 });
    expect(c.sampleCount).toBe(1);
    expect(c.minRtt).toBe(28);
  });

  it.each([
    ['server time beyond the round trip', [1000, 5010, 5050, 1030]],
    ['a missing member', [1000, 5010, undefined, 1030]],
    ['a member that is text', [1000, '5010', 5012, 1030]],
    ['a member that is not a number', [1000, NaN, 5012, 1030]],
    ['an infinite member', [1000, 5010, Infinity, 1030]],
    ['server instants whose offset overflows', [1000, 1e308, 1e308, 1030]],
  ])('refuses %s without counting it', (_name, args) => {
    const c = new ClockEstimator();
    expect(c.add(...(args as [unknown, unknown, unknown, unknown]))).toBeUndefined();
    expect(c.sampleCount).toBe(0);
    expect(c.offset).toBe(0);
    expect(c.minRtt).toBe(Number.POSITIVE_INFINITY);
  });

  it('accepts a round trip of exactly 0', () => {
    const c = new ClockEstimator();
    expect(c.add(10, 20, 20, 10)).toEqual({ rtt: 0, offset: 10 });
  });
});

describe('ClockEstimator.offset', () => {
  it('takes the median of the fastest three, ignoring a slow outlier', () => {
    const c = new ClockEstimator();
    [
      [10, 100],
      [50, 900],
      [12, 104],
      [11, 97],
    ].forEach(([rtt, offset]) => addSample(c, rtt!, offset!));
    expect(c.offset).toBeCloseTo(100, 9);
    expect(c.minRtt).toBeCloseTo(10, 9);
  });

  it('is the mean of two while not yet ready; the third sample makes it ready', () => {
    const c = new ClockEstimator();
    addSample(c, 10, 100);
    expect(c.ready).toBe(false);
    addSample(c, 20, 110);
    expect(c.ready).toBe(false);
    expect(c.offset).toBeCloseTo(105, 9);
    addSample(c, 30, 300);
    expect(c.ready).toBe(true);
    expect(c.offset).toBeCloseTo(110, 9);
  });

  it('of equal round trips trusts the oldest three', () => {
    const c = new ClockEstimator();
    [1, 2, 3, 1000].forEach((offset) => addSample(c, 20, offset));
    expect(c.offset).toBeCloseTo(2, 9);
  });

  it('holds 16 samples: the seventeenth drops the first', () => {
    const c = new ClockEstimator();
    addSample(c, 1, 5000);
    for (let i = 0; i < 15; i++) addSample(c, 10, 7);
    expect(c.offset).toBeCloseTo(7, 9);
    expect(c.minRtt).toBeCloseTo(1, 9);
    addSample(c, 10, 7);
    expect(c.sampleCount).toBe(16);
    expect(c.minRtt).toBeCloseTo(10, 9);
  });

  it('honours another window and best count', () => {
    const c = new ClockEstimator(2, 1);
    addSample(c, 5, 1);
    expect(c.ready).toBe(true);
    addSample(c, 9, 2);
    addSample(c, 8, 3);
    expect(c.offset).toBeCloseTo(3, 9);
  });

  it('forgets everything on reset', () => {
    const c = new ClockEstimator();
    [1, 2, 3].forEach((o) => addSample(c, 10, o));
    c.reset();
    expect([c.ready, c.sampleCount, c.offset]).toEqual([false, 0, 0]);
  });
});
