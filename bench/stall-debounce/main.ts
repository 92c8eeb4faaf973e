// How the page's video player's stall bounds behave on the links where the engines were
// measured: for each pair of bounds, the real Html5Player over a modelled element, in virtual
// time, seeded. Prints a table; never fails.
import { DEFAULT_STALL_TIMING, Html5Player, type StallTiming } from '@ruvo/providers';
import { VirtualTime } from '@ruvo/sync-core';
import { Rng } from '../sync-sim/rng';
import { useVirtualTimers } from '../sync-sim/virtual-timers';

/** A video element whose media runs only while the link delivers it, and whose seeks take a while. */
class ModelElement extends EventTarget {
  paused = true;
  ended = false;
  seeking = false;
  readyState = 2; // WebKit keeps 2 while running after a seek: the player must not rely on it
  duration = 7200;
  error = null;
  playbackRate = 1;
  preservesPitch = true;
  buffered = { length: 1, start: () => 0, end: () => 7200 }; // WebKit claims the whole file
  private pos = 0;
  private since: number;
  constructor(
    private readonly vt: VirtualTime,
    /** Whether the link delivers media at this instant. */
    readonly flowing: (at: number) => boolean,
    private readonly seekMs: () => number,
  ) {
    super();
    this.since = vt.now();
  }
  /** Media runs in 10 ms steps wherever the link delivers and nothing holds it. */
  private settle(): void {
    for (let at = this.since; at + 10 <= this.vt.now(); at += 10) {
      if (!this.paused && !this.seeking && this.flowing(at)) this.pos += 0.01 * this.playbackRate;
      this.since = at + 10;
    }
  }
  get currentTime(): number {
    this.settle();
    return this.pos;
  }
  set currentTime(t: number) {
    this.settle();
    this.pos = t;
    this.seeking = true;
    this.vt.schedule(() => {
      this.settle();
      this.seeking = false;
      this.dispatchEvent(new Event('seeked'));
    }, this.seekMs());
  }
  play(): Promise<void> {
    this.settle();
    this.paused = false;
    return Promise.resolve();
  }
  pause(): void {
    this.settle();
    this.paused = true;
  }
  /** Loading again pauses, forgets the position and rate, and has the metadata after a seek's while. */
  load(): void {
    this.settle();
    this.paused = true;
    this.pos = 0;
    this.playbackRate = 1;
    this.vt.schedule(() => this.dispatchEvent(new Event('loadedmetadata')), this.seekMs());
  }
}

interface Run {
  stalls: number;
  readies: number;
  /** Instants of the reports, ms. */
  at: number[];
  /** Tries to restart the media: re-seeks and reloads. */
  tries: number;
}

function play(
  timing: StallTiming,
  seed: number,
  flowing: (rng: Rng) => (at: number) => boolean,
  durationMs: number,
  seekMs = () => 30,
): Run {
  const vt = new VirtualTime(0);
  const restore = useVirtualTimers(vt);
  try {
    const rng = new Rng(seed);
    const el = new ModelElement(vt, flowing(rng), seekMs);
    const player = new Html5Player(el as unknown as HTMLVideoElement, 150, () => vt.now(), timing);
    const run: Run = { stalls: 0, readies: 0, at: [], tries: 0 };
    player.attach({
      stalled: () => {
        run.stalls += 1;
        run.at.push(vt.now());
      },
      ready: () => {
        run.readies += 1;
        run.at.push(vt.now());
      },
    });
    // Every try ends in one seek: to where the element stands, or to there once it loaded again.
    el.addEventListener('seeked', () => (run.tries += 1));
    player.play();
    vt.advance(durationMs);
    return run;
  } finally {
    restore();
  }
}

/** A slow link as WebKit saw it: stops of 0.9-1.6 s with 0.3-0.9 s of play between (18 in 30 s). */
function flapping(rng: Rng): (at: number) => boolean {
  const edges: number[] = [];
  let t = 1000;
  while (t < 40_000) {
    t += rng.uniform(300, 900);
    edges.push(t);
    t += rng.uniform(900, 1600);
    edges.push(t);
  }
  return (at) => edges.filter((e) => e <= at).length % 2 === 0;
}

/** A good link with one real stop of 3 s at 5 s. */
const oneStop = () => (at: number) => at < 5000 || at >= 8000;

const seeds = 5;
const grid: StallTiming[] = [];
for (const stallAfterMs of [300, 500, 800]) {
  for (const readyAfterMs of [100, 500, 1000, 1500]) grid.push({ ...DEFAULT_STALL_TIMING, stallAfterMs, readyAfterMs });
}

const pad = (s: string | number, n: number) => String(s).padEnd(n);
console.log(
  `stall bounds of the page's video player; ${seeds} seeds; chosen: stall after ${DEFAULT_STALL_TIMING.stallAfterMs} ms, ready after ${DEFAULT_STALL_TIMING.readyAfterMs} ms`,
);
console.log(
  pad('stall after', 13) +
    pad('ready after', 13) +
    pad('flapping 30 s: reports', 24) +
    pad('seeks 100-450 ms: false stalls', 32) +
    pad('3 s stop: reported after', 26) +
    'ready after media',
);
for (const timing of grid) {
  const flap = Array.from({ length: seeds }, (_, s) => play(timing, 100 + s, flapping, 31_000));
  const flapReports = flap.map((r) => r.stalls);
  // Twenty seeks while playing on a good link, each landing in 100-450 ms.
  let falseStalls = 0;
  for (let s = 0; s < seeds; s++) {
    const rng = new Rng(200 + s);
    const vt = new VirtualTime(0);
    const restore = useVirtualTimers(vt);
    try {
      const el = new ModelElement(
        vt,
        () => true,
        () => rng.uniform(100, 450),
      );
      const player = new Html5Player(el as unknown as HTMLVideoElement, 150, () => vt.now(), timing);
      player.attach({ stalled: () => (falseStalls += 1), ready: () => {} });
      player.play();
      for (let i = 0; i < 20; i++) {
        vt.advance(2000);
        player.seek(el.currentTime + 30);
      }
      vt.advance(2000);
    } finally {
      restore();
    }
  }
  const stop = play(timing, 1, oneStop, 12_000);
  const reportedAfter = stop.at[0] === undefined ? '-' : `${Math.round(stop.at[0] - 5000)} ms`;
  const readyAfter = stop.at[1] === undefined ? '-' : `${Math.round(stop.at[1] - 8000)} ms`;
  console.log(
    pad(`${timing.stallAfterMs} ms`, 13) +
      pad(`${timing.readyAfterMs} ms`, 13) +
      pad(`${Math.min(...flapReports)}-${Math.max(...flapReports)}`, 24) +
      pad(falseStalls / seeds, 32) +
      pad(reportedAfter, 26) +
      readyAfter,
  );
}
const watchdog = play(DEFAULT_STALL_TIMING, 1, () => (at) => at < 2000, 30_000);
console.log(
  `\nwatchdog, media gone for good after 2 s: ${watchdog.tries} tries, a re-seek then reloads ` +
    `(every ${DEFAULT_STALL_TIMING.retryEveryMs} ms, at most ${DEFAULT_STALL_TIMING.maxRetries}), stall reported once: ${watchdog.stalls === 1}`,
);
