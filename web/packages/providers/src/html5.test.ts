// The stall and seek bookkeeping of Html5Player, step by step on a stand-in element and a
// hand-moved clock. The real element is exercised in tests/browser.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Html5Player } from './html5';

/** The part of a video element the player reads, with states a test sets directly. */
class StandInVideo extends EventTarget {
  paused = true;
  ended = false;
  seeking = false;
  readyState = 4;
  currentTime = 0;
  duration = 600;
  error: MediaError | null = null;
  playbackRate = 1;
  preservesPitch = false;
  ranges: [number, number][] = [];
  get buffered() {
    const r = this.ranges;
    return { length: r.length, start: (i: number) => r[i]![0], end: (i: number) => r[i]![1] };
  }
  play() {
    this.paused = false;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
}

type Step =
  | { ms: number }
  | { event: string }
  | { set: Partial<Pick<StandInVideo, 'paused' | 'seeking' | 'readyState' | 'currentTime' | 'ranges'>> };

let nowMs = 0;
beforeEach(() => {
  vi.useFakeTimers();
  nowMs = 0;
});
afterEach(() => vi.useRealTimers());

function rig() {
  const el = new StandInVideo();
  const player = new Html5Player(el as unknown as HTMLVideoElement, undefined, () => nowMs);
  const calls: string[] = [];
  player.attach({ stalled: () => calls.push('stalled'), ready: () => calls.push('ready') });
  const run = (steps: Step[]) => {
    for (const step of steps) {
      if ('ms' in step) {
        nowMs += step.ms;
        vi.advanceTimersByTime(step.ms);
      } else if ('event' in step) el.dispatchEvent(new Event(step.event));
      else Object.assign(el, step.set);
    }
  };
  return { el, player, calls, run };
}

const playing: Step = { set: { paused: false, readyState: 4 } };
const starved: Step = { set: { paused: false, readyState: 2 } };

describe('Html5Player stalls', () => {
  it.each<{ name: string; steps: Step[]; calls: string[] }>([
    { name: '"waiting" then "playing" within 300 ms reports nothing', steps: [starved, { event: 'waiting' }, { ms: 200 }, playing, { event: 'playing' }, { ms: 1000 }], calls: [] },
    { name: 'a wait that lasts 300 ms is a stall', steps: [starved, { event: 'waiting' }, { ms: 299 }], calls: [] },
    { name: 'reported once however long it lasts', steps: [starved, { event: 'waiting' }, { ms: 300 }, { event: 'waiting' }, { ms: 5000 }], calls: ['stalled'] },
    { name: 'and ended once', steps: [starved, { event: 'waiting' }, { ms: 300 }, playing, { event: 'canplay' }, { event: 'playing' }, { ms: 1000 }], calls: ['stalled', 'ready'] },
    { name: 'a paused element is not armed', steps: [{ set: { paused: true, readyState: 1 } }, { event: 'waiting' }, { ms: 1000 }], calls: [] },
    { name: 'a pause before the test runs is no stall', steps: [starved, { event: 'waiting' }, { ms: 100 }, { set: { paused: true } }, { ms: 1000 }], calls: [] },
    { name: 'the test itself finds the element ready', steps: [starved, { event: 'waiting' }, { ms: 100 }, playing, { ms: 1000 }], calls: [] },
    {
      name: 'a seek that lands in time reports nothing',
      steps: [playing, { set: { seeking: true } }, { event: 'seeking' }, { ms: 200 }, { set: { seeking: false } }, { event: 'seeked' }, { ms: 1000 }],
      calls: [],
    },
    { name: 'a seek that does not land is a stall', steps: [playing, { set: { seeking: true } }, { event: 'seeking' }, { ms: 300 }], calls: ['stalled'] },
    { name: 'landing without data arms the test', steps: [starved, { event: 'seeked' }, { ms: 300 }], calls: ['stalled'] },
    { name: 'landing with data ends a stall', steps: [starved, { event: 'waiting' }, { ms: 300 }, playing, { event: 'seeked' }], calls: ['stalled', 'ready'] },
    { name: 'landing without data does not', steps: [starved, { event: 'waiting' }, { ms: 300 }, { event: 'seeked' }, { ms: 100 }], calls: ['stalled'] },
    {
      name: 'a second stall is reported again',
      steps: [starved, { event: 'waiting' }, { ms: 300 }, playing, { event: 'playing' }, starved, { event: 'waiting' }, { ms: 300 }],
      calls: ['stalled', 'ready', 'stalled'],
    },
  ])('$name', ({ steps, calls }) => {
    const r = rig();
    r.run(steps);
    expect(r.calls).toEqual(calls);
  });
});

describe('Html5Player ready poll', () => {
  // Stalled at 100 s, then paused by the room; the browser announces nothing.
  const stalledThenPaused: Step[] = [{ set: { currentTime: 100 } }, starved, { event: 'waiting' }, { ms: 300 }, { set: { paused: true } }];
  it.each<{ name: string; at?: number; ranges: [number, number][]; readyState?: number; seeking?: boolean; ready: boolean }>([
    { name: '2 s buffered ahead ends it', ranges: [[90, 102]], ready: true },
    { name: '1.9 s does not', ranges: [[90, 101.9]], ready: false },
    { name: 'a range just after the playhead counts', ranges: [[100.04, 102.1]], ready: true },
    { name: 'ready state 1 does not', ranges: [[90, 110]], readyState: 1, ready: false },
    { name: 'a seek in progress does not', ranges: [[90, 110]], seeking: true, ready: false },
    { name: '1 s before the end, 0.95 s is enough', at: 599, ranges: [[590, 599.95]], ready: true },
    { name: '1 s before the end, 0.9 s is not', at: 599, ranges: [[590, 599.9]], ready: false },
  ])('$name', ({ at = 100, ranges, readyState = 2, seeking = false, ready }) => {
    const r = rig();
    r.run([...stalledThenPaused, { set: { currentTime: at, ranges, readyState, seeking } }, { ms: 250 }, { ms: 250 }]);
    expect(r.calls).toEqual(ready ? ['stalled', 'ready'] : ['stalled']);
  });

  it('stops once the stall has ended', () => {
    const r = rig();
    r.run([...stalledThenPaused, { set: { ranges: [[0, 600]] } }, { ms: 250 }]);
    expect(vi.getTimerCount()).toBe(0);
    expect(r.calls).toEqual(['stalled', 'ready']);
  });
});

describe('Html5Player seek latency', () => {
  it.each<{ name: string; seeks: { ms: number; readyState?: number }[]; latency: number; held: number }>([
    { name: 'starts at the initial latency', seeks: [], latency: 150, held: 0 },
    { name: 'takes the lower median', seeks: [{ ms: 100 }, { ms: 300 }, { ms: 200 }], latency: 200, held: 3 },
    { name: 'leaves out a seek of 1200 ms', seeks: [{ ms: 1200 }], latency: 150, held: 0 },
    { name: 'leaves out a seek that lands with ready state 2', seeks: [{ ms: 100, readyState: 2 }], latency: 150, held: 0 },
  ])('$name', ({ seeks, latency, held }) => {
    const r = rig();
    for (const seek of seeks) {
      r.player.seek(10);
      r.run([{ ms: seek.ms }, { set: { readyState: seek.readyState ?? 4 } }, { event: 'seeked' }]);
    }
    expect([r.player.caps.seekLatencyMs, r.player.seekSamples.length]).toEqual([latency, held]);
  });

  it('measures only seeks it made, each once', () => {
    const r = rig();
    r.run([{ ms: 50 }, { event: 'seeked' }]);
    r.player.seek(10);
    r.run([{ ms: 80 }, { event: 'seeked' }, { ms: 80 }, { event: 'seeked' }]);
    expect(r.player.seekSamples).toEqual([80]);
  });
});

describe('Html5Player seek targets', () => {
  it.each([
    { to: -3, duration: 600, want: 0 },
    { to: 1e6, duration: 600, want: 600 },
    { to: 42.5, duration: 600, want: 42.5 },
    { to: 1e6, duration: Infinity, want: 1e6 },
    { to: 1e6, duration: NaN, want: 1e6 },
    { to: NaN, duration: 600, want: 7 },
    { to: Infinity, duration: 600, want: 600 },
    { to: Infinity, duration: Infinity, want: 7 },
  ])('seek($to) with duration $duration goes to $want', ({ to, duration, want }) => {
    const r = rig();
    Object.assign(r.el, { duration, currentTime: 7 });
    r.player.seek(to);
    expect(r.el.currentTime).toBe(want);
  });
});
