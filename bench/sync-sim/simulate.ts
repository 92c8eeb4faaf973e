// Runs one scenario in virtual time with one kind of player and one set of thresholds, and
// measures how closely the members follow the room.
import { DEFAULT_PARAMS, SEEK_ONLY_PARAMS, VirtualTime } from '@ruvo/sync-core';
import { type MediaModel, Member, type PlayerKind } from './member';
import { ModelRoom } from './model-server';
import type { Contender } from './peers';
import type { PathParams } from './network';
import { Rng } from './rng';
import { type Scenario, title } from './scenarios';
import { useVirtualTimers } from './virtual-timers';

/** Position samples are taken this often, in ms. */
const SAMPLE_EVERY_MS = 50;
/** Clock-offset errors are sampled this often, in ms. */
const CLOCK_SAMPLE_EVERY_MS = 1000;
/** Steady state begins this long after the last event, in ms. */
export const STEADY_AFTER_MS = 5000;
/** Back in band means staying there this long, in ms. */
const IN_BAND_FOR_MS = 1000;
/** Events at the room's start are not counted as recoveries; from this instant on they are, in ms. */
const EVENTS_FROM_MS = 10_000;
/** Member 0 presses play at this instant, in ms. */
const PLAY_AT_MS = 3000;
/** While the room holds, the sync client leaves players this close alone, in ms. */
const HOLD_TOLERANCE_MS = 250;

export interface RunResult {
  /** |member − room| in steady state, in ms. */
  steadyErrMs: number[];
  /** Time until every member is back in band after each event, in ms. */
  recoveryMs: number[];
  /** Events after which the members never got back in band for long enough. */
  unrecovered: number;
  clockErrMs: number[];
  clockLimitMs: number[];
  seeks: number;
  rateChanges: number;
  memberMinutes: number;
}

/** The band a kind of player should be back in: its own parameter set's dead zone. */
export function bandMs(kind: PlayerKind, holding: boolean): number {
  const dead = kind === 'page-video' ? DEFAULT_PARAMS.deadZoneMs : SEEK_ONLY_PARAMS.deadZoneMs;
  return holding ? Math.max(dead, HOLD_TOLERANCE_MS) : dead;
}

/** What is the same for every run of one invocation. */
export interface Setting {
  members: number;
  pathFor: (rng: Rng) => PathParams;
  media: MediaModel;
  /** How long the streaming player must buffer before that counts as a stall, in ms. */
  remoteStallAfterMs: number;
  /** How long the server lets a stall last before it holds the room, in ms. */
  stallGraceMs: number;
  /** Whether the server anchors a start a learned lead ahead. */
  lead: boolean;
}

export function simulate(scenario: Scenario, kind: PlayerKind, contender: Contender, setting: Setting, seed: number): RunResult {
  const vt = new VirtualTime(0);
  const restoreTimers = useVirtualTimers(vt);
  try {
    const rng = new Rng(seed);
    const serverOffsetMs = 1.7e12 + rng.uniform(0, 1e9);
    const room = new ModelRoom(vt, serverOffsetMs, title('a'), setting.stallGraceMs, setting.lead);
    const events: number[] = [];
    room.onChange = () => events.push(vt.now());
    const members = setting.members;
    const crowd = Array.from(
      { length: members },
      (_, i) =>
        new Member(
          vt,
          rng.fork(),
          room,
          kind,
          contender.params(kind),
          setting.pathFor(rng),
          (0xa00000000000 + i).toString(16),
          setting.remoteStallAfterMs,
          setting.media,
          contender.correction,
        ),
    );
    const at = (ms: number, fn: () => void): void => void vt.schedule(fn, ms - vt.now());
    crowd.slice(0, scenario.startsWith(members)).forEach((m, i) => at(150 * i, () => m.join()));
    at(PLAY_AT_MS, () => crowd[0]!.client.play());
    scenario.script({ room, members: crowd, at });

    // errs: true gaps to the room; seen: the gaps as each member measures them.
    const samples: Array<{ t: number; errs: number[]; seen: number[]; holding: boolean }> = [];
    const sample = (): void => {
      const truth = room.truePosition();
      const present = crowd.filter((m) => m.inRoom);
      const errs = present.map((m) => (m.showsRoomContent() ? Math.abs(m.position() - truth) * 1000 : Infinity));
      const seen = present.map((m) => m.measuredErrorMs());
      samples.push({ t: vt.now(), errs, seen, holding: room.holding });
      vt.schedule(sample, SAMPLE_EVERY_MS);
    };
    vt.schedule(sample, 0);

    const clockErrMs: number[] = [];
    const clockLimitMs: number[] = [];
    const sampleClock = (): void => {
      for (const m of crowd) {
        if (!m.inRoom || !m.client.clock.ready) continue;
        clockErrMs.push(Math.abs(m.client.clock.offset - (serverOffsetMs - m.clockOffsetMs)));
        clockLimitMs.push(m.path.offsetLimitMs);
      }
      vt.schedule(sampleClock, CLOCK_SAMPLE_EVERY_MS);
    };
    vt.schedule(sampleClock, CLOCK_SAMPLE_EVERY_MS);

    vt.runUntil(scenario.durationMs);

    const steadyErrMs: number[] = [];
    let e = 0;
    for (const s of samples) {
      while (e < events.length && events[e]! <= s.t) e += 1;
      const lastEvent = e > 0 ? events[e - 1]! : Number.NEGATIVE_INFINITY;
      if (s.t >= lastEvent + STEADY_AFTER_MS && s.t >= PLAY_AT_MS + STEADY_AFTER_MS) steadyErrMs.push(...s.errs);
    }

    const recoveryMs: number[] = [];
    let unrecovered = 0;
    // The dead zone applies to what a member can measure: its clock estimate and, for the
    // streaming player, snapshot extrapolation stand between it and the truth.
    const inBand = (s: (typeof samples)[number]): boolean => s.seen.every((x) => x <= bandMs(kind, s.holding));
    // Events a few ms apart (a join and its state) are one episode.
    const episodes = events.filter((t, i) => t >= EVENTS_FROM_MS && (i === 0 || t - events[i - 1]! > 100));
    for (const start of episodes) {
      let from: number | undefined;
      let recovered: number | undefined;
      for (const s of samples) {
        if (s.t < start) continue;
        if (!inBand(s)) {
          from = undefined;
          continue;
        }
        from ??= s.t;
        if (s.t - from >= IN_BAND_FOR_MS) {
          recovered = from - start;
          break;
        }
      }
      if (recovered === undefined) unrecovered += 1;
      else recoveryMs.push(recovered);
    }

    return {
      steadyErrMs,
      recoveryMs,
      unrecovered,
      clockErrMs,
      clockLimitMs,
      seeks: crowd.reduce((n, m) => n + m.client.stats.seeks, 0),
      rateChanges: crowd.reduce((n, m) => n + m.client.stats.rateChanges, 0),
      memberMinutes: crowd.reduce((n, m) => n + m.roomMinutes(), 0),
    };
  } finally {
    restoreTimers();
  }
}
