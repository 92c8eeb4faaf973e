// The stall and seek bookkeeping of Html5Player, step by step on a stand-in element and a
// hand-moved clock. The real element is exercised in tests/browser.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_STALL_TIMING, Html5Player, type StallTiming } from './html5';

/** The part of a video element the player reads, with states a test sets directly. */
class StandInVideo extends EventTarget {
  paused = true;
  ended = false;
  seeking = false;
  readyState = 4;
  duration = 600;
  error: MediaError | null = null;
  playbackRate = 1;
  preservesPitch = false;
  ranges: [number, number][] = [];
  currentSrc = 'https://127.0.0.1/clip.webm';
  /** Positions the player set, in order. */
  assigned: number[] = [];
  private t = 0;
  get currentTime(): number {
    return this.t;
  }
  set currentTime(v: number) {
    this.assigned.push(v);
    this.t = v;
  }
  /** Moves the position as running media would, unseen by `assigned`. */
  advance(sec: number): void {
    this.t += sec;
  }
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
  /** Times the source was loaded again. */
  loads = 0;
  /** As the element does: pauses, forgets position and rate, and has the metadata a moment later. */
  load() {
    this.loads += 1;
    this.paused = true;
    this.t = 0;
    this.playbackRate = 1;
    setTimeout(() => this.dispatchEvent(new Event('loadedmetadata')), 50);
  }
}

/** Time passes with the media standing still (`ms`) or running at rate 1 (`run`). */
type Step =
  | { ms: number }
  | { run: number }
  | { event: string }
  | { set: Partial<Pick<StandInVideo, 'paused' | 'ended' | 'seeking' | 'readyState' | 'currentTime' | 'ranges'>> };

const TIMING = { stallAfterMs: 500, startStallAfterMs: 500, readyAfterMs: 1000, retryEveryMs: 2000, maxRetries: 3, freezeAfterMs: 800 };
const LOOK_MS = 10;

let nowMs = 0;
beforeEach(() => {
  vi.useFakeTimers();
  nowMs = 0;
});
afterEach(() => vi.useRealTimers());

function rig(timing: StallTiming = TIMING) {
  const el = new StandInVideo();
  const player = new Html5Player(el as unknown as HTMLVideoElement, undefined, () => nowMs, timing);
  const calls: string[] = [];
  player.attach({ stalled: () => calls.push('stalled'), ready: () => calls.push('ready') });
  const pass = (ms: number, running: boolean) => {
    for (let left = ms; left > 0; left -= LOOK_MS) {
      const step = Math.min(LOOK_MS, left);
      nowMs += step;
      if (running && !el.paused && !el.seeking) el.advance(step / 1000);
      vi.advanceTimersByTime(step);
    }
  };
  const run = (steps: Step[]) => {
    for (const step of steps) {
      if ('ms' in step) pass(step.ms, false);
      else if ('run' in step) pass(step.run, true);
      else if ('event' in step) el.dispatchEvent(new Event(step.event));
      else Object.assign(el, step.set);
    }
  };
  return { el, player, calls, run };
}

type Rig = ReturnType<typeof rig>;
const playing: Step = { set: { paused: false } };
const paused: Step = { set: { paused: true } };

describe('Html5Player stalls, judged by the position', () => {
  it.each<{ name: string; steps: Step[]; calls: string[] }>([
    {
      name: 'running media reports nothing, whatever readyState says',
      steps: [playing, { set: { readyState: 2 } }, { run: 5000 }],
      calls: [],
    },
    { name: 'standing still shorter than the debounce reports nothing', steps: [playing, { ms: 450 }, { run: 2000 }], calls: [] },
    { name: 'standing still longer while asked to play is a stall', steps: [playing, { ms: 600 }], calls: ['stalled'] },
    { name: 'reported once however long it lasts', steps: [playing, { ms: 5000 }, { event: 'waiting' }, { ms: 5000 }], calls: ['stalled'] },
    { name: 'a moment of running does not end it', steps: [playing, { ms: 600 }, { run: 800 }, { ms: 100 }], calls: ['stalled'] },
    { name: 'running for a second ends it, without any event', steps: [playing, { ms: 600 }, { run: 1100 }], calls: ['stalled', 'ready'] },
    {
      name: 'a flapping link is one stall, not one per stop',
      steps: [playing, ...Array.from({ length: 8 }, (): Step[] => [{ ms: 900 }, { run: 600 }]).flat(), { run: 1200 }],
      calls: ['stalled', 'ready'],
    },
    { name: 'a paused element is no stall', steps: [paused, { ms: 3000 }], calls: [] },
    {
      name: 'a seek that lands and runs reports nothing',
      steps: [playing, { set: { seeking: true } }, { ms: 300 }, { set: { seeking: false } }, { run: 1000 }],
      calls: [],
    },
    { name: 'a seek that does not land is a stall', steps: [playing, { set: { seeking: true } }, { ms: 600 }], calls: ['stalled'] },
    {
      name: 'the end of the media ends it at once',
      steps: [playing, { ms: 600 }, { set: { ended: true, paused: true } }, { ms: 120 }],
      calls: ['stalled', 'ready'],
    },
    {
      name: 'a second stall is reported again',
      steps: [playing, { ms: 600 }, { run: 1100 }, { ms: 600 }],
      calls: ['stalled', 'ready', 'stalled'],
    },
  ])('$name', ({ steps, calls }) => {
    const r = rig();
    r.run(steps);
    expect(r.calls).toEqual(calls);
  });

  // WebKit with a sound output stands still up to about two seconds after each start or seek.
  it.each<{ name: string; steps: Step[]; calls: string[] }>([
    { name: 'a start that stands still 2 s and runs reports nothing', steps: [playing, { ms: 2000 }, { run: 2000 }], calls: [] },
    { name: 'a start that stands still past the grace is a stall', steps: [playing, { ms: 2600 }], calls: ['stalled'] },
    {
      name: 'once running, half a second standing still is a stall',
      steps: [playing, { ms: 1500 }, { run: 500 }, { ms: 600 }],
      calls: ['stalled'],
    },
    {
      name: 'a seek while running has the grace too',
      steps: [playing, { run: 1000 }, { set: { seeking: true } }, { ms: 300 }, { set: { seeking: false } }, { ms: 1500 }, { run: 1000 }],
      calls: [],
    },
    {
      name: 'so has a start after a pause',
      steps: [playing, { run: 1000 }, paused, { ms: 500 }, playing, { ms: 2000 }, { run: 1000 }],
      calls: [],
    },
    {
      name: 'creeping on by a hundredth of a second now and then is standing still',
      steps: [
        { set: { currentTime: 0 } },
        playing,
        ...Array.from({ length: 30 }, (_, i): Step[] => [{ ms: 100 }, { set: { currentTime: (i + 1) * 0.01 } }]).flat(),
      ],
      calls: ['stalled'],
    },
  ])('with the default timing, $name', ({ steps, calls }) => {
    const r = rig(DEFAULT_STALL_TIMING);
    r.run(steps);
    expect(r.calls).toEqual(calls);
  });

  it.each([
    { name: 'stands still in a stall', stuckMs: 1900, loads: 0 },
    { name: 'has stood still 2 s: loaded again and put back there', stuckMs: 2200, loads: 1 },
    { name: 'has stood still 4 s: loaded again once more', stuckMs: 4200, loads: 2 },
    { name: 'has stood still 6 s: its third and last try', stuckMs: 6200, loads: 3 },
    { name: 'has stood still a minute: it gave up after three tries', stuckMs: 60000, loads: 3 },
  ])('a player stuck while playing is restarted: $name', ({ stuckMs, loads }) => {
    const r = rig();
    r.run([{ set: { currentTime: 42 } }, playing, { ms: stuckMs }]);
    expect(r.el.assigned.slice(1)).toEqual(Array(loads).fill(42));
    expect(r.el.loads).toBe(loads);
    expect(r.calls).toEqual(['stalled']);
  });

  // WebKit's freeze after a seek: nothing but a reload ends it, and the room waits meanwhile.
  it('loads a start that stands still past the grace again at once, where it stood', () => {
    const r = rig(DEFAULT_STALL_TIMING);
    r.run([{ set: { currentTime: 42 } }, playing, { ms: 2700 }]);
    expect([r.calls, r.el.loads]).toEqual([['stalled'], 1]);
    r.run([{ ms: 100 }]);
    expect([r.el.currentTime, r.el.paused]).toEqual([42, false]);
  });

  it.each([
    { name: 'plays on at its rate', meanwhile: () => {}, want: [42, 1.04, false] },
    { name: 'stays paused when the room paused it meanwhile', meanwhile: (r: Rig) => r.player.pause(), want: [42, 1.04, true] },
    { name: 'plays where the room sought it meanwhile', meanwhile: (r: Rig) => r.player.seek(50), want: [50, 1.04, false] },
    { name: 'plays at the rate the room set meanwhile', meanwhile: (r: Rig) => r.player.setRate(0.97), want: [42, 0.97, false] },
    {
      name: 'plays on when the room paused and played it meanwhile',
      meanwhile: (r: Rig) => (r.player.pause(), r.player.play()),
      want: [42, 1.04, false],
    },
    {
      name: 'leaves a source given meanwhile at its start',
      meanwhile: (r: Rig) => (r.el.currentSrc = 'https://127.0.0.1/other.webm'),
      want: [0, 1, true],
    },
  ])('after loading again it $name', ({ meanwhile, want }) => {
    const r = rig();
    r.player.setRate(1.04);
    r.run([{ set: { currentTime: 42 } }, playing, { ms: 2120 }]);
    expect(r.el.loads).toBe(1);
    // Meanwhile the element stands at 0; the player reports where it will land.
    expect([r.el.currentTime, r.player.now()]).toEqual([0, 42]);
    meanwhile(r);
    r.run([{ ms: 100 }]);
    expect([r.el.currentTime, r.el.playbackRate, r.el.paused]).toEqual(want);
  });

  it('tries again in a later stall', () => {
    const r = rig();
    r.run([playing, { ms: 7000 }, { run: 1100 }, { ms: 2300 }]);
    expect(r.el.assigned).toHaveLength(4);
    expect(r.calls).toEqual(['stalled', 'ready', 'stalled']);
  });

  it.each([
    { name: 'running', steps: [playing, { run: 1000 }], buffering: false },
    { name: 'just started, not yet running', steps: [paused, { ms: 200 }, playing, { ms: 50 }], buffering: true },
    { name: 'standing still for a while', steps: [playing, { run: 1000 }, { ms: 400 }], buffering: true },
    { name: 'seeking', steps: [playing, { set: { seeking: true } }], buffering: true },
    { name: 'paused and standing still', steps: [paused, { ms: 1000 }], buffering: false },
  ])('counts as buffering for the sync client when $name: $buffering', ({ steps, buffering }) => {
    const r = rig();
    r.run(steps as Step[]);
    expect(r.player.isBuffering()).toBe(buffering);
  });
});

// WebKit's freeze after a seek: the position stays exactly where the seek put it, while a start on
// a pipeline that has played runs at once and the first start after a load creeps on by hundredths.
describe('Html5Player freeze after a seek', () => {
  /** Media in and run for a while, then paused and sought to 42 s while paused, as the room does. */
  const soughtWhilePaused: Step[] = [
    { set: { ranges: [[0, 600]], readyState: 4 } },
    playing,
    { run: 3000 },
    paused,
    { ms: 700 },
    { set: { currentTime: 42 } },
    { ms: 500 },
  ];
  const creeping = (ms: number): Step[] =>
    Array.from({ length: ms / 100 }, (_, i): Step[] => [{ ms: 100 }, { set: { currentTime: 42 + (i + 1) * 0.01 } }]).flat();

  it.each<{ name: string; steps: Step[]; loads: number; calls: string[] }>([
    { name: 'a start that stands exactly still is loaded again, the room not held', steps: [playing, { ms: 900 }], loads: 1, calls: [] },
    { name: 'a start that runs at once is left alone', steps: [playing, { ms: 50 }, { run: 2000 }], loads: 0, calls: [] },
    {
      name: 'a start that creeps on by hundredths is a start, not a freeze',
      steps: [playing, ...creeping(2000), { run: 1000 }],
      loads: 0,
      calls: [],
    },
    {
      name: 'a start with too little media in waits out the grace as a stall',
      steps: [{ set: { ranges: [[40, 43]] } }, playing, { ms: 2700 }],
      loads: 1,
      calls: ['stalled'],
    },
    {
      name: 'a seek while running that stands exactly still is loaded again too',
      steps: [playing, { run: 1000 }, { set: { seeking: true, currentTime: 10 } }, { ms: 100 }, { set: { seeking: false } }, { ms: 900 }],
      loads: 1,
      calls: [],
    },
    {
      name: 'the first start after loading is not taken for a freeze, and runs on where it stood',
      steps: [playing, { ms: 900 }, { ms: 1500 }, { run: 1000 }],
      loads: 1,
      calls: [],
    },
    {
      name: 'a reload that does not run on is a stall after the grace, counted from the reload',
      steps: [playing, { ms: 900 }, { ms: 2300 }],
      loads: 1,
      calls: [],
    },
  ])('$name', ({ steps, loads, calls }) => {
    const r = rig(DEFAULT_STALL_TIMING);
    r.run([...soughtWhilePaused, ...steps]);
    expect([r.el.loads, r.calls]).toEqual([loads, calls]);
  });

  it('plays the reloaded source on from the sought position', () => {
    const r = rig(DEFAULT_STALL_TIMING);
    r.run([...soughtWhilePaused, playing, { ms: 900 }]);
    expect([r.el.loads, r.player.now()]).toEqual([1, 42]);
    r.run([{ ms: 100 }]);
    expect([r.el.currentTime, r.el.paused]).toEqual([42, false]);
  });

  it('reports the stall once the reload has stood still past the grace, and loads it again', () => {
    const r = rig(DEFAULT_STALL_TIMING);
    r.run([...soughtWhilePaused, playing, { ms: 900 }, { ms: 2700 }]);
    expect([r.el.loads, r.calls]).toEqual([2, ['stalled']]);
  });
});

describe('Html5Player stall paused by the room', () => {
  // Stalled at 100 s, then paused by the room; the browser announces nothing.
  const stalledThenPaused: Step[] = [{ set: { currentTime: 100 } }, playing, { ms: 600 }, paused];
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
    r.run([...stalledThenPaused, { set: { currentTime: at, ranges, readyState, seeking } }, { ms: 1100 }]);
    expect(r.calls).toEqual(ready ? ['stalled', 'ready'] : ['stalled']);
  });

  it('ends it only after resting ready for as long as running media would need', () => {
    const r = rig();
    r.run([...stalledThenPaused, { set: { ranges: [[0, 600]] } }, { ms: 900 }]);
    expect(r.calls).toEqual(['stalled']);
    r.run([{ ms: 200 }]);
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

  it.each([
    { name: 'counts once the media runs again', standMs: 600, held: 1 },
    { name: 'leaves it out when that takes over a second', standMs: 1200, held: 0 },
  ])('a seek that lands at ready state 2 while playing, as in WebKit, $name', ({ standMs, held }) => {
    const r = rig();
    r.run([playing, { run: 500 }]);
    r.player.seek(10);
    r.run([
      { set: { seeking: true } },
      { ms: 50 },
      { set: { seeking: false, readyState: 2 } },
      { event: 'seeked' },
      { ms: standMs },
      { run: 300 },
    ]);
    expect(r.player.seekSamples).toHaveLength(held);
    // The element is looked at every 100 ms: running is seen on the second look that it ran.
    if (held) expect(r.player.caps.seekLatencyMs).toBeGreaterThanOrEqual(50 + standMs);
    if (held) expect(r.player.caps.seekLatencyMs).toBeLessThanOrEqual(50 + standMs + 200);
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

describe('Html5Player rates', () => {
  it.each([
    { rate: 1.04, want: 1.04 },
    { rate: 0.96, want: 0.96 },
    { rate: 17, want: 2 },
    { rate: 0.05, want: 0.5 },
    { rate: 0, want: 0.5 },
    { rate: -1, want: 0.5 },
    { rate: Number.NaN, want: 1.25 },
  ])('setRate($rate) plays at $want', ({ rate, want }) => {
    const r = rig();
    r.el.playbackRate = 1.25;
    r.player.setRate(rate);
    expect(r.el.playbackRate).toBe(want);
  });
});
