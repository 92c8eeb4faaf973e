// Random and half-valid server frames must never make the page raise, nor reach a player as a
// position or rate that a video element would refuse.
import { describe, expect, it } from 'vitest';
import type { BufferHooks, Player, PlayerCaps } from './player';
import { decodeServerFrame } from '@ruvo/protocol';
import { SyncClient } from './client';
import { DEFAULT_PARAMS } from './reconcile';
import { VirtualTime } from './virtual-time';
import { seededRandom } from '@ruvo/test-support/seeded-random';

const TYPES = ['welcome', 'state', 'presence', 'chat', 'react', 'clock.pong', 'denied', 'error', 'x'];
const KEYS = [
  'seq',
  'playback',
  'c0',
  's1',
  's2',
  'paused',
  'rate',
  'anchorMediaTime',
  'anchorServerTime',
  'waitingFor',
  'version',
  'content',
  'durationSec',
  'participants',
  '__proto__',
];

function value(r: () => number, depth: number): unknown {
  const pick = Math.floor(r() * 12);
  switch (pick) {
    case 0:
      return null;
    case 1:
      return r() < 0.5;
    case 2:
      return Math.floor(r() * 200) - 50;
    case 3:
      return (r() - 0.5) * 1e12;
    case 4:
      return [0, -0, 1e308, -1e308, 5e-324][Math.floor(r() * 5)];
    case 5:
      return String.fromCharCode(...Array.from({ length: Math.floor(r() * 6) }, () => Math.floor(r() * 0xffff)));
    case 6:
    case 7:
      return depth > 2 ? {} : object(r, depth + 1);
    case 8:
      return depth > 2 ? [] : Array.from({ length: Math.floor(r() * 3) }, () => value(r, depth + 1));
    case 9:
      return validPlayback(r);
    default:
      return Math.floor(r() * 20);
  }
}

function object(r: () => number, depth: number): Record<string, unknown> {
  const o: Record<string, unknown> = {};
  const n = Math.floor(r() * 5);
  for (let i = 0; i < n; i++) o[KEYS[Math.floor(r() * KEYS.length)]!] = value(r, depth);
  return o;
}

function validPlayback(r: () => number): Record<string, unknown> {
  const p: Record<string, unknown> = {
    paused: r() < 0.5,
    rate: [1, 2, 0, -1, 0.5][Math.floor(r() * 5)],
    anchorMediaTime: (r() - 0.2) * 5000,
    anchorServerTime: (r() - 0.5) * 1e7,
    waitingFor: r() < 0.8 ? [] : ['x'],
    version: Math.floor(r() * 10),
    content: r() < 0.5 ? null : { provider: 'hbo', id: 'i', title: 't', durationSec: value(r, 3) },
  };
  // Spoil one member now and then.
  if (r() < 0.3) p[Object.keys(p)[Math.floor(r() * 7)]!] = value(r, 3);
  return p;
}

/** The text of one random frame: garbage, a near-frame, or a plausible frame with odd members. */
function randomFrame(r: () => number): string {
  const roll = r();
  if (roll < 0.1) return String.fromCharCode(...Array.from({ length: Math.floor(r() * 30) }, () => 32 + Math.floor(r() * 95)));
  const d: Record<string, unknown> = object(r, 0);
  if (r() < 0.7) d.seq = Math.floor(r() * 40);
  if (r() < 0.5) d.playback = validPlayback(r);
  if (r() < 0.3) Object.assign(d, { c0: r() * 1e4, s1: value(r, 3), s2: value(r, 3) });
  const frame: Record<string, unknown> = {
    v: r() < 0.9 ? 1 : value(r, 3),
    t: TYPES[Math.floor(r() * TYPES.length)],
    d: r() < 0.95 ? d : value(r, 1),
  };
  const text = JSON.stringify(frame).replace(/1e\+308/g, r() < 0.5 ? '1e999' : '1e308');
  return r() < 0.05 ? text.slice(0, Math.floor(r() * text.length)) : text;
}

/** Like a video element: a position or rate that is not a finite number raises. */
class StrictPlayer implements Player {
  caps: PlayerCaps = { rate: true, seekLatencyMs: 150, positionAccuracyMs: 20, bufferEvents: true };
  pos = 0;
  playing = false;
  now(): number {
    return this.pos;
  }
  play(): void {
    this.playing = true;
  }
  pause(): void {
    this.playing = false;
  }
  seek(sec: number): void {
    if (!Number.isFinite(sec)) throw new TypeError(`seek to ${sec}`);
    this.pos = sec;
  }
  setRate(rate: number): void {
    if (!Number.isFinite(rate)) throw new TypeError(`rate ${rate}`);
  }
  isPlaying(): boolean {
    return this.playing;
  }
  attach(_hooks: BufferHooks): void {}
}

describe('malformed server frames', () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])('seed %i: nothing raises', (seed) => {
    const r = seededRandom(seed);
    const vt = new VirtualTime();
    const player = new StrictPlayer();
    const client = new SyncClient(
      { clientId: 'abcdefabcdef', clock: () => vt.now(), send: () => {}, schedule: (fn, ms) => vt.schedule(fn, ms) },
      player,
      DEFAULT_PARAMS,
    );
    let passed = 0;
    client.onMessage = () => void (passed += 1);
    client.connected();
    for (let i = 0; i < 3; i++) client.receive(JSON.stringify({ v: 1, t: 'clock.pong', d: { c0: vt.now(), s1: 5, s2: 5 } }));
    for (let i = 0; i < 2000; i++) {
      const raw = randomFrame(r);
      const decoded = decodeServerFrame(raw);
      if (decoded) expect(Object.keys(decoded)).toEqual(['t', 'd']);
      player.pos = r() < 0.1 ? (r() - 0.5) * 1e4 : player.pos;
      expect(() => client.receive(raw)).not.toThrow();
      if (i % 10 === 0) expect(() => vt.advance(r() * 600)).not.toThrow();
    }
    expect(passed).toBeGreaterThan(0);
  });
});
