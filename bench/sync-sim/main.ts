// The synchronisation simulator: plays each scenario with each kind of player, with our
// correction and with two peers', and prints how closely the members follow the room, then a
// summary of every contender. Options: --members N (4), --seeds K (12), --delay LO-HI one-way ms
// (15-60), --asym MS (±20), --jitter MS (3), --read-noise MS (8, on every read of a player's
// position), --drift-ppm PPM (100: each media clock runs up to this far off real time),
// --media-spread 0|1 (1: each start and each seek of a player takes a time drawn of its own; 0:
// every one takes the median), --lead 0|1 (1: the server anchors starts ahead by a learned lead),
// --remote-stall-after MS
// (0, as the page builds the streaming player), --stall-grace MS (how long the server lets a
// stall last before it holds the room; our server's value by default).
import type { PlayerKind } from './member';
import { STALL_HOLD_GRACE_MS, START_ALLOWANCE_MS } from './model-server';
import type { PathParams } from './network';
import { CONTENDERS, type Contender } from './peers';
import type { Rng } from './rng';
import { SCENARIOS } from './scenarios';
import { bandMs, type RunResult, type Setting, simulate, STEADY_AFTER_MS } from './simulate';
import { mean, quantile } from './stats';

const KINDS: PlayerKind[] = ['page-video', 'streaming'];

function option(name: string, fallback: string): string {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 && process.argv[i + 1] !== undefined ? process.argv[i + 1]! : fallback;
}

const seeds = Number(option('seeds', '12'));
const [delayLo, delayHi] = option('delay', '15-60').split('-').map(Number) as [number, number];
const asym = Number(option('asym', '20'));
const jitter = Number(option('jitter', '3'));
const lead = option('lead', '1') !== '0';

const setting: Setting = {
  members: Number(option('members', '4')),
  pathFor: (rng: Rng): PathParams => ({
    delayMs: rng.uniform(delayLo, delayHi ?? delayLo),
    asymmetryMs: rng.uniform(-asym, asym),
    jitterMs: jitter,
    spikeChance: 0.01,
    spikeMs: 60,
  }),
  media: {
    readNoiseMs: Number(option('read-noise', '8')),
    driftPpm: Number(option('drift-ppm', '100')),
    spread: option('media-spread', '1') !== '0',
  },
  remoteStallAfterMs: Number(option('remote-stall-after', '0')),
  stallGraceMs: Number(option('stall-grace', String(STALL_HOLD_GRACE_MS))),
  lead,
};

function merge(results: RunResult[]): RunResult {
  const all = <K extends keyof RunResult>(k: K) => results.flatMap((r) => r[k] as number[]);
  const sum = (k: 'seeks' | 'rateChanges' | 'memberMinutes' | 'unrecovered') => results.reduce((n, r) => n + r[k], 0);
  return {
    steadyErrMs: all('steadyErrMs'),
    recoveryMs: all('recoveryMs'),
    clockErrMs: all('clockErrMs'),
    clockLimitMs: all('clockLimitMs'),
    unrecovered: sum('unrecovered'),
    seeks: sum('seeks'),
    rateChanges: sum('rateChanges'),
    memberMinutes: sum('memberMinutes'),
  };
}

const fmt = (x: number, digits = 0): string => (Number.isFinite(x) ? x.toFixed(digits) : x > 0 ? 'inf' : '-');
const pad = (s: string, n: number): string => s.padEnd(n);

console.log(
  `sync simulator: ${setting.members} members, ${seeds} seeds, one-way delay ${delayLo}-${delayHi} ms, ` +
    `asymmetry up to ±${asym} ms, jitter ${jitter} ms (+1% spikes of 60 ms); ` +
    `position reads ±${setting.media.readNoiseMs} ms (sd), media clocks ±${setting.media.driftPpm} ppm, ` +
    (setting.media.spread
      ? `start latency and seek time drawn per play and seek (medians 40/120 ms page video, 150/400 ms streaming); `
      : `every start and seek takes the median (40/120 ms page video, 150/400 ms streaming); `) +
    `streaming stall reported after ${setting.remoteStallAfterMs} ms of buffering, room held after ${setting.stallGraceMs} ms of a stall; ` +
    (lead
      ? `server anchors starts and stops where the members will be (learned delay, + ${START_ALLOWANCE_MS} ms to start)`
      : 'server anchors at receipt'),
);
console.log(
  `|err| = true gap to the room; steady state = from ${STEADY_AFTER_MS / 1000} s after the last event; ` +
    `back in band = every member's own measured gap within ` +
    `${bandMs('page-video', false)} ms (page video) / ${bandMs('streaming', false)} ms (streaming), ` +
    `${bandMs('page-video', true)} ms while the room holds, for 1 s`,
);
console.log(
  'clock err/limit = mean error of the clock-offset estimate / half the path asymmetry the model was given: ' +
    'round trips cannot see asymmetry, so no estimator from them can beat that limit; it is an input, not a measurement',
);
console.log('targets: page video p95 <= 60 ms and back in band <= 1 s after a seek; streaming p95 <= 300 ms\n');

const results = new Map<string, RunResult>();
const key = (scenario: string, kind: PlayerKind, c: Contender): string => `${scenario}/${kind}/${c.name}`;

const started = Date.now();
for (const scenario of SCENARIOS) {
  console.log(`== ${scenario.name}`);
  console.log(
    pad('player', 11) +
      pad('correction', 36) +
      pad('|err| p50/p95/p99 ms', 22) +
      pad('back in band med/max s', 24) +
      pad('clock err/limit ms', 20) +
      pad('seeks/min', 11) +
      'rates/min',
  );
  for (const kind of KINDS) {
    for (const c of CONTENDERS) {
      const runSetting = { ...setting, lead: c.lead ?? setting.lead };
      if (c.lead !== undefined && c.lead === setting.lead) continue; // the same as plain "ruvo"
      const r = merge(Array.from({ length: seeds }, (_, s) => simulate(scenario, kind, c, runSetting, 1000 + s)));
      results.set(key(scenario.name, kind, c), r);
      const err = [0.5, 0.95, 0.99].map((q) => fmt(quantile(r.steadyErrMs, q))).join('/');
      const back =
        r.recoveryMs.length + r.unrecovered === 0
          ? '-'
          : `${fmt(quantile(r.recoveryMs, 0.5) / 1000, 2)}/${fmt(Math.max(...r.recoveryMs) / 1000, 2)}` +
            (r.unrecovered ? ` (${r.unrecovered} never)` : '');
      const clock = `${fmt(mean(r.clockErrMs), 1)}/${fmt(mean(r.clockLimitMs), 1)}`;
      console.log(
        pad(kind, 11) +
          pad(c.name, 36) +
          pad(err, 22) +
          pad(back, 24) +
          pad(clock, 20) +
          pad(fmt(r.seeks / r.memberMinutes, 1), 11) +
          fmt(r.rateChanges / r.memberMinutes, 1),
      );
    }
  }
  console.log('');
}

// Every contender over all scenarios: its worst steady p95, its worst recovery after a seek and
// how often it seeks.
console.log('summary, every contender over all scenarios:');
console.log(pad('player', 11) + pad('correction', 36) + pad('worst steady p95 ms', 34) + pad('seek: back in band max s', 26) + 'seeks/min');
for (const kind of KINDS) {
  for (const c of CONTENDERS) {
    const rows = SCENARIOS.map((sc) => [sc.name, results.get(key(sc.name, kind, c))] as const).filter(([, r]) => r);
    if (!rows.length) continue;
    const [worstName, worst] = rows
      .map(([name, r]) => [name, quantile(r!.steadyErrMs, 0.95)] as const)
      .reduce((a, b) => (b[1] > a[1] ? b : a));
    const seek = results.get(key('seek', kind, c))!;
    const all = merge(rows.map(([, r]) => r!));
    const back = `${fmt(Math.max(...seek.recoveryMs) / 1000, 2)}${seek.unrecovered ? ` (${seek.unrecovered} never)` : ''}`;
    console.log(
      pad(kind, 11) + pad(c.name, 36) + pad(`${fmt(worst)} (${worstName})`, 34) + pad(back, 26) + fmt(all.seeks / all.memberMinutes, 2),
    );
  }
}
console.log(`(${((Date.now() - started) / 1000).toFixed(1)} s of real time)`);
