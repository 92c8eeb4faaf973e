import { describe, expect, it } from 'vitest';
import {
  DEFAULT_PARAMS,
  type ReconcileAction,
  type ReconcileParams,
  Reconciler,
  SEEK_ONLY_PARAMS,
  SLOW_SEEK_PARAMS,
  SOLO_PARAMS,
} from './reconcile';

const none: ReconcileAction = { kind: 'none' };
const rate = (r: number): ReconcileAction => ({ kind: 'rate', rate: r });
const seek = (to: number): ReconcileAction => ({ kind: 'seek', to });

/** One control step: the error in ms and the expected action; steps are 250 ms apart from instant 0. */
type Step = [errMs: number, want: ReconcileAction];

interface Case {
  name: string;
  params: Readonly<ReconcileParams>;
  canRate?: boolean;
  baseRate?: number;
  /** An external jump at this instant before the first step. */
  resetAt?: number;
  steps: Step[];
}

const EXPECTED_SEC = 50;

// A table, one case a line: the formatter would spread each case over many.
// prettier-ignore
const cases: Case[] = [
  { name: 'small errors need nothing', params: DEFAULT_PARAMS, steps: [[100, none], [-100, none], [120, none], [-120, none]] },
  { name: 'ahead: one step of hysteresis, then a slow-down', params: DEFAULT_PARAMS, steps: [[200, none], [200, rate(0.96)]] },
  { name: 'behind: a speed-up', params: DEFAULT_PARAMS, steps: [[-200, none], [-200, rate(1.04)]] },
  { name: 'nudges scale with the base rate', params: DEFAULT_PARAMS, baseRate: 2, steps: [[200, none], [200, rate(1.92)]] },
  { name: 'an in-band step restarts the count', params: DEFAULT_PARAMS, steps: [[200, none], [50, none], [200, none], [200, rate(0.96)]] },
  {
    name: 'a nudge ends when the error is small',
    params: DEFAULT_PARAMS,
    steps: [[200, none], [200, rate(0.96)], [100, rate(0.96)], [20, rate(1)], [100, none]],
  },
  { name: 'a nudge ends at exactly nudgeStopMs', params: DEFAULT_PARAMS, steps: [[200, none], [200, rate(0.96)], [25, rate(1)]] },
  { name: 'a nudge ends when it overshoots', params: DEFAULT_PARAMS, steps: [[200, none], [200, rate(0.96)], [-30, rate(1)]] },
  { name: 'an error of exactly 0 counts as overshot', params: DEFAULT_PARAMS, steps: [[-200, none], [-200, rate(1.04)], [0, rate(1)]] },
  {
    name: 'a nudge turns into a seek when the error grows too large',
    params: DEFAULT_PARAMS,
    steps: [[200, none], [200, rate(0.96)], [1600, seek(EXPECTED_SEC)], [3000, none], [3000, none]],
  },
  {
    name: 'a large error seeks at once, then cools down for 600 ms',
    params: DEFAULT_PARAMS,
    steps: [[1600, seek(EXPECTED_SEC)], [9000, none], [-9000, none], [1600, seek(EXPECTED_SEC)]],
  },
  { name: 'exactly nudgeMaxMs is nudged, not sought', params: DEFAULT_PARAMS, steps: [[1500, none], [1500, rate(0.96)]] },
  {
    name: 'a player that cannot change rate seeks after the hysteresis',
    params: SEEK_ONLY_PARAMS,
    canRate: false,
    steps: [[500, none], [500, none], [500, seek(EXPECTED_SEC)]],
  },
  {
    name: 'seek-only: an in-band step restarts the count',
    params: SEEK_ONLY_PARAMS,
    canRate: false,
    steps: [[500, none], [500, none], [300, none], [500, none], [500, none], [-500, seek(EXPECTED_SEC)]],
  },
  { name: 'seek-only: 400 ms is in band', params: SEEK_ONLY_PARAMS, canRate: false, steps: [[400, none], [400, none], [400, none], [400, none]] },
  {
    name: 'after a jump: nothing while settling, then one seek',
    params: DEFAULT_PARAMS,
    resetAt: 0,
    steps: [[5000, none], [200, seek(EXPECTED_SEC)]],
  },
  {
    name: 'after a jump in band: proceeds normally',
    params: DEFAULT_PARAMS,
    resetAt: 0,
    steps: [[5000, none], [100, none], [200, none], [200, rate(0.96)]],
  },
  {
    name: 'slow seeks: the jump seek aims 0.8 s ahead, after 2.5 s of settling',
    params: SLOW_SEEK_PARAMS,
    canRate: false,
    resetAt: 0,
    steps: [...Array.from({ length: 10 }, (): Step => [3000, none]), [1600, seek(EXPECTED_SEC + 0.8)]],
  },
  {
    name: 'slow seeks: the lead scales with the base rate',
    params: SLOW_SEEK_PARAMS,
    canRate: false,
    baseRate: 2,
    steps: [[4500, seek(EXPECTED_SEC + 1.6)]],
  },
  {
    name: 'solo never acts, also after a jump',
    params: SOLO_PARAMS,
    canRate: false,
    resetAt: 0,
    steps: [[1e9, none], [1e9, none], [-1e9, none], [1e9, none], [1e9, none], [5, none]],
  },
];

describe('Reconciler.step', () => {
  it.each(cases)('$name', ({ params, canRate = true, baseRate = 1, resetAt, steps }) => {
    const r = new Reconciler(params);
    if (resetAt !== undefined) r.reset(resetAt);
    const got = steps.map(([errMs], i) => r.step(errMs, baseRate, canRate, EXPECTED_SEC, 250 * i));
    expect(got).toEqual(steps.map(([, want]) => want));
  });

  it('never seeks below 0', () => {
    expect(new Reconciler(DEFAULT_PARAMS).step(-5000, 1, true, -1, 0)).toEqual(seek(0));
  });

  it('a pending jump waits for the cooldown to end', () => {
    const r = new Reconciler(DEFAULT_PARAMS);
    expect(r.step(2000, 1, true, 10, 0)).toEqual(seek(10));
    r.reset(100);
    // Settled by 350 but still cooling down until 600: the jump is evaluated only then.
    expect(r.step(200, 1, true, 10, 400)).toEqual(none);
    expect(r.step(200, 1, true, 11, 600)).toEqual(seek(11));
  });

  it('reset ends a nudge and the count but keeps the cooldown and a pending jump', () => {
    const r = new Reconciler(DEFAULT_PARAMS);
    r.step(200, 1, true, 10, 0);
    expect(r.step(200, 1, true, 10, 250)).toEqual(rate(0.96));
    expect(r.isNudging).toBe(true);
    r.reset();
    expect(r.isNudging).toBe(false);
    expect(r.step(200, 1, true, 10, 500)).toEqual(none);

    const s = new Reconciler(DEFAULT_PARAMS);
    s.reset(0);
    s.reset();
    expect(s.step(300, 1, true, 10, 100)).toEqual(none);
    expect(s.step(300, 1, true, 10, 300)).toEqual(seek(10));
    s.reset();
    expect(s.step(300, 1, true, 10, 500)).toEqual(none);
  });

  it('the parameter sets differ from the default only where intended', () => {
    expect(DEFAULT_PARAMS).toEqual({
      deadZoneMs: 120,
      nudgePct: 0.04,
      nudgeMaxMs: 1500,
      hysteresis: 2,
      seekLeadMs: 0,
      seekCooldownMs: 600,
      nudgeStopMs: 25,
      settleMs: 250,
    });
    expect(SEEK_ONLY_PARAMS).toEqual({ ...DEFAULT_PARAMS, deadZoneMs: 400, hysteresis: 3 });
    expect(SLOW_SEEK_PARAMS).toEqual({
      ...SEEK_ONLY_PARAMS,
      deadZoneMs: 1500,
      nudgeMaxMs: 4000,
      hysteresis: 4,
      seekLeadMs: 800,
      seekCooldownMs: 3000,
      settleMs: 2500,
    });
    expect(SOLO_PARAMS).toEqual({ ...SEEK_ONLY_PARAMS, deadZoneMs: Infinity, nudgeMaxMs: Infinity });
  });
});
