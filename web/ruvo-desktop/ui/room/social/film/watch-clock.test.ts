import { describe, expect, it } from 'vitest';
import { DEFAULT_LOG_AFTER_MS, logAfterMs, WatchClock } from './watch-clock';

const TICK = 1000;

/** Ticks while counting until the clock says to log; answers the seconds it took, or null. */
function secondsToLog(clock: WatchClock, key: string, durationSec: number | undefined, limit = 2000): number | null {
  for (let s = 1; s <= limit; s++) if (clock.tick(key, true, durationSec).log) return s;
  return null;
}

describe('watch clock', () => {
  it.each([
    ['60000', 60000],
    [' 1500 ', 1500],
    ['abc', DEFAULT_LOG_AFTER_MS],
    ['0', DEFAULT_LOG_AFTER_MS],
    ['', DEFAULT_LOG_AFTER_MS],
    [null, DEFAULT_LOG_AFTER_MS],
  ])('the stored setting %j means %d ms', (stored, ms) => expect(logAfterMs(stored)).toBe(ms));

  it.each([
    ['a 10-minute episode at half its running time', DEFAULT_LOG_AFTER_MS, 600, 300],
    ['a 30-minute title, by default', DEFAULT_LOG_AFTER_MS, 1800, 600],
    ['a two-hour film, by default', DEFAULT_LOG_AFTER_MS, 7200, 600],
    ['a title without a running time', DEFAULT_LOG_AFTER_MS, undefined, 600],
    ['one minute when set so', 60000, 7200, 60],
  ])('logs %s after the right number of seconds', (_name, after, duration, seconds) => {
    expect(secondsToLog(new WatchClock(after, TICK), 'ROOM0001|t', duration)).toBe(seconds);
  });

  it('logs a key once however long it is watched, across leaving and coming back', () => {
    const clock = new WatchClock(3000, TICK);
    expect(secondsToLog(clock, 'R|t', undefined)).toBe(3);
    expect(clock.tick('', false).askAbout).toBe('R|t');
    expect(secondsToLog(clock, 'R|t', undefined, 20)).toBeNull();
    // Another title in the same room is a key of its own.
    expect(secondsToLog(clock, 'R|u', undefined)).toBe(3);
  });

  it('counts only ticks that count, and asks about the previous key once when it changes', () => {
    const clock = new WatchClock(3000, TICK);
    const steps = [
      clock.tick('R|t', false),
      clock.tick('R|t', true),
      clock.tick('R|t', false),
      clock.tick('R|t', true),
      clock.tick('R|t', true),
      clock.tick('R|u', true),
      clock.tick('R|u', true),
      clock.tick('', false),
      clock.tick('', false),
    ];
    expect(steps.map((s) => [s.askAbout, s.log])).toEqual([
      [null, false],
      [null, false],
      [null, false],
      [null, false],
      [null, true],
      ['R|t', false],
      [null, false],
      ['R|u', false],
      [null, false],
    ]);
    expect(clock.watched.get('R|u')).toBe(2000);
  });
});
