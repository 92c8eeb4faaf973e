import { describe, expect, it } from 'vitest';
import { formatTime } from './time-format';

describe('formatTime', () => {
  it.each([
    [0, '0:00'],
    [65, '1:05'],
    [59.99, '0:59'],
    [600, '10:00'],
    [3600, '1:00:00'],
    [3725, '1:02:05'],
    [36000, '10:00:00'],
    [-4, '0:00'],
    [NaN, '0:00'],
    [Infinity, '0:00'],
  ])('%s reads %s', (sec, text) => {
    expect(formatTime(sec)).toBe(text);
  });
});
