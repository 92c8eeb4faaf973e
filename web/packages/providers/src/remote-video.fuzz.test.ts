// Snapshots come from another page; whatever arrives must neither throw nor break the stall
// bookkeeping.
import { expect, it } from 'vitest';
import { RemoteVideoPlayer } from './remote-video';
import { seededRandom } from '@ruvo/test-support/seeded-random';

const FIELDS = [
  'kind',
  'present',
  't',
  'paused',
  'ended',
  'rate',
  'volume',
  'muted',
  'rs',
  'seeking',
  'dur',
  'title',
  'art',
  'show',
  'ep',
  'diag',
  'overlay',
];

function anyValue(rnd: () => number, depth = 0): unknown {
  const pick = <T>(xs: readonly T[]): T => xs[Math.floor(rnd() * xs.length)] as T;
  switch (Math.floor(rnd() * 9)) {
    case 0:
      return pick([true, false]);
    case 1:
      return pick([0, 1, 2, 3, 4, -1, 0.5, 1e308, -1e308, NaN, Infinity, -Infinity, -0]);
    case 2:
      return (rnd() - 0.3) * 10000;
    case 3:
      return pick(['', '4', 'true', 'NaN', 'x'.repeat(300)]);
    case 4:
      return null;
    case 5:
      return undefined;
    case 6:
      return depth < 2 ? [anyValue(rnd, depth + 1), anyValue(rnd, depth + 1)] : [];
    case 7:
      return depth < 2 ? { valueOf: () => 3, toString: () => 'x', nested: anyValue(rnd, depth + 1) } : {};
    default:
      return Object.create(null);
  }
}

function anySnapshot(rnd: () => number): unknown {
  if (rnd() < 0.1) return anyValue(rnd);
  const snap: Record<string, unknown> = {};
  for (const field of FIELDS) {
    const roll = rnd();
    if (roll < 0.2) continue;
    if (roll < 0.6) snap[field] = anyValue(rnd);
    else snap[field] = plausible(field, rnd);
  }
  return snap;
}

// Mostly well-typed values, so that the stall and position paths are really exercised.
function plausible(field: string, rnd: () => number): unknown {
  switch (field) {
    case 'present':
      return rnd() < 0.9;
    case 'paused':
    case 'ended':
    case 'seeking':
      return rnd() < 0.3;
    case 'rs':
      return Math.floor(rnd() * 5);
    case 't':
    case 'dur':
      return rnd() * 7200;
    case 'rate':
      return 0.5 + rnd() * 1.5;
    default:
      return 'text';
  }
}

it.each([1, 2, 3, 42, 2026])('random snapshots never throw (seed %i)', (seed) => {
  const rnd = seededRandom(seed);
  let nowMs = 0;
  const calls: string[] = [];
  const player = new RemoteVideoPlayer(
    () => {},
    400,
    Math.floor(rnd() * 1500),
    () => nowMs,
  );
  player.attach({ stalled: () => calls.push('stalled'), ready: () => calls.push('ready') });
  for (let i = 0; i < 2000; i++) {
    nowMs += rnd() * 400;
    player.update(anySnapshot(rnd));
    nowMs += rnd() * 400;
    expect(Number.isFinite(player.now())).toBe(true);
    expect(typeof player.isActive()).toBe('boolean');
    expect(typeof player.isPlaying()).toBe('boolean');
    expect(player.isBuffering()).toBe(calls.at(-1) === 'stalled');
    const { art, show, ep } = player.info;
    expect([typeof show, typeof ep, art === null || typeof art === 'string']).toEqual(['string', 'string', true]);
    const title = player.title;
    expect(title === undefined || typeof title === 'string').toBe(true);
    const duration = player.duration;
    expect(duration === null || Number.isFinite(duration)).toBe(true);
  }
  // Hooks strictly alternate, starting with a stall, and the run did exercise them.
  calls.forEach((call, i) => expect(call).toBe(i % 2 === 0 ? 'stalled' : 'ready'));
  expect(calls.length).toBeGreaterThan(10);
});
