// The synchronisation simulator: plays each scenario with each kind of player, with our
// reconciler thresholds and with those of two well-known peers, and prints how closely the
// members follow the room. Options: --members N (4), --seeds K (3), --delay LO-HI one-way ms
// (15-60), --asym MS (±20), --jitter MS (3), --remote-stall-after MS (0, as the page builds the
// streaming player), --stall-grace MS (how long the server lets a stall last before it holds
// the room; our server's value by default).
import {
  DEFAULT_PARAMS,
  type ReconcileParams,
  SEEK_ONLY_PARAMS,
} from '../../web/packages/sync-core/src/reconcile';
import type { PlayerKind } from './member';
import { STALL_HOLD_GRACE_MS } from './model-server';
import type { PathParams } from './network';
import type { Rng } from './rng';
import { SCENARIOS } from './scenarios';
import { bandMs, type RunResult, simulate, STEADY_AFTER_MS } from './simulate';
import { mean, quantile } from './stats';

interface Thresholds {
  name: string;
  params(kind: PlayerKind): Readonly<ReconcileParams>;
}

const ours = (kind: PlayerKind): Readonly<ReconcileParams> => (kind === 'page-video' ? DEFAULT_PARAMS : SEEK_ONLY_PARAMS);

// Only the reconciler's thresholds change; everything else is the same client.
const THRESHOLDS: Thresholds[] = [
  { name: 'ruvo', params: ours },
  { name: 'peer a (0.95x >1.5 s, seek >4 s)', params: (k) => ({ ...ours(k), deadZoneMs: 1500, nudgePct: 0.05, nudgeMaxMs: 4000 }) },
  { name: 'peer b (rate >60 ms, seek >400 ms)', params: (k) => ({ ...ours(k), deadZoneMs: 60, nudgeMaxMs: 400 }) },
];

const KINDS: PlayerKind[] = ['page-video', 'streaming'];

function option(name: string, fallback: string): string {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 && process.argv[i + 1] !== undefined ? process.argv[i + 1]! : fallback;
}

const members = Number(option('members', '4'));
const seeds = Number(option('seeds', '3'));
const [delayLo, delayHi] = option('delay', '15-60').split('-').map(Number) as [number, number];
const asym = Number(option('asym', '20'));
const jitter = Number(option('jitter', '3'));
const remoteStallAfterMs = Number(option('remote-stall-after', '0'));
const stallGraceMs = Number(option('stall-grace', String(STALL_HOLD_GRACE_MS)));

const pathFor = (rng: Rng): PathParams => ({
  delayMs: rng.uniform(delayLo, delayHi ?? delayLo),
  asymmetryMs: rng.uniform(-asym, asym),
  jitterMs: jitter,
  spikeChance: 0.01,
  spikeMs: 60,
});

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
  `sync simulator: ${members} members, ${seeds} seeds, one-way delay ${delayLo}-${delayHi} ms, ` +
    `asymmetry up to ±${asym} ms, jitter ${jitter} ms (+1% spikes of 60 ms), ` +
    `streaming stall reported after ${remoteStallAfterMs} ms of buffering, room held after ${stallGraceMs} ms of a stall`,
);
console.log(
  `|err| = true gap to the room; steady state = from ${STEADY_AFTER_MS / 1000} s after the last event; ` +
    `back in band = every member's own measured gap within ` +
    `${bandMs('page-video', false)} ms (page video) / ${bandMs('streaming', false)} ms (streaming), ` +
    `${bandMs('page-video', true)} ms while the room holds, for 1 s`,
);
console.log('targets: page video p95 <= 60 ms and back in band <= 1 s after a seek; streaming p95 <= 300 ms\n');

/** Our thresholds' figures per scenario and kind, for the closing comparison with the targets. */
const ourResults = new Map<string, RunResult>();

const started = Date.now();
for (const scenario of SCENARIOS) {
  console.log(`== ${scenario.name}`);
  console.log(
    pad('player', 11) + pad('thresholds', 36) + pad('|err| p50/p95/p99 ms', 22) + pad('back in band med/max s', 24) +
      pad('clock err/limit ms', 20) + pad('seeks/min', 11) + 'rates/min',
  );
  for (const kind of KINDS) {
    for (const th of THRESHOLDS) {
      const runs = Array.from({ length: seeds }, (_, s) => simulate(scenario, kind, th.params(kind), members, pathFor, 1000 + s, remoteStallAfterMs, stallGraceMs));
      const r = merge(runs);
      if (th === THRESHOLDS[0]) ourResults.set(`${scenario.name}/${kind}`, r);
      const err = [0.5, 0.95, 0.99].map((q) => fmt(quantile(r.steadyErrMs, q))).join('/');
      const back =
        r.recoveryMs.length + r.unrecovered === 0
          ? '-'
          : `${fmt(quantile(r.recoveryMs, 0.5) / 1000, 2)}/${fmt(Math.max(...r.recoveryMs) / 1000, 2)}` +
            (r.unrecovered ? ` (${r.unrecovered} never)` : '');
      const clock = `${fmt(mean(r.clockErrMs), 1)}/${fmt(mean(r.clockLimitMs), 1)}`;
      console.log(
        pad(kind, 11) + pad(th.name, 36) + pad(err, 22) + pad(back, 24) + pad(clock, 20) +
          pad(fmt(r.seeks / r.memberMinutes, 1), 11) + fmt(r.rateChanges / r.memberMinutes, 1),
      );
    }
  }
  console.log('');
}
const worstP95 = (kind: PlayerKind): [number, string] =>
  SCENARIOS.map((sc): [number, string] => [quantile(ourResults.get(`${sc.name}/${kind}`)!.steadyErrMs, 0.95), sc.name]).reduce(
    (a, b) => (b[0] > a[0] ? b : a),
  );
const verdict = (ok: boolean): string => (ok ? 'met' : 'NOT met');
const [videoP95, videoWhere] = worstP95('page-video');
const [streamP95, streamWhere] = worstP95('streaming');
const seekBack = ourResults.get('seek/page-video')!;
const seekBackMax = Math.max(...seekBack.recoveryMs);
console.log('against the targets, with our thresholds:');
console.log(`  page video: worst steady p95 ${fmt(videoP95)} ms (${videoWhere}): ${verdict(videoP95 <= 60)}`);
console.log(
  `  page video: back in band after a seek within ${fmt(seekBackMax / 1000, 2)} s at most` +
    `${seekBack.unrecovered ? ` (${seekBack.unrecovered} never)` : ''}: ${verdict(seekBackMax <= 1000 && !seekBack.unrecovered)}`,
);
console.log(`  streaming: worst steady p95 ${fmt(streamP95)} ms (${streamWhere}): ${verdict(streamP95 <= 300)}`);
console.log(`(${((Date.now() - started) / 1000).toFixed(1)} s of real time)`);
