// Decides, once per control step, what to do about the gap between where the player is and where
// the room expects it: nothing, a temporary rate change that lets it drift back (a nudge), or a
// seek. All times are in milliseconds; positions in seconds.

export interface ReconcileParams {
  /** Errors up to this size (inclusive) need no correction, in ms. */
  deadZoneMs: number;
  /** Size of a nudge: the rate becomes base rate × (1 ∓ nudgePct). */
  nudgePct: number;
  /** Errors larger than this are fixed by a seek, never by a nudge, in ms. */
  nudgeMaxMs: number;
  /** Successive out-of-band steps before a correction starts. */
  hysteresis: number;
  /** How far ahead of the expected position a corrective seek aims at base rate, in ms. */
  seekLeadMs: number;
  /** After a corrective seek, no action for this long, in ms. */
  seekCooldownMs: number;
  /** A nudge ends once the error is at most this size (inclusive), in ms. */
  nudgeStopMs: number;
  /** After an external jump, measurements are ignored for this long, in ms. */
  settleMs: number;
}

/** For the page's own video element, which can change rate. */
export const DEFAULT_PARAMS: Readonly<ReconcileParams> = Object.freeze({
  deadZoneMs: 120,
  nudgePct: 0.04,
  nudgeMaxMs: 1500,
  hysteresis: 2,
  seekLeadMs: 0,
  seekCooldownMs: 600,
  nudgeStopMs: 25,
  settleMs: 250,
});

/** For the streaming service's player, which only seeks, in a room of two or more. */
export const SEEK_ONLY_PARAMS: Readonly<ReconcileParams> = Object.freeze({
  ...DEFAULT_PARAMS,
  deadZoneMs: 400,
  hysteresis: 3,
});

/** Wide tolerances for a player whose seeks land slowly. */
export const SLOW_SEEK_PARAMS: Readonly<ReconcileParams> = Object.freeze({
  ...SEEK_ONLY_PARAMS,
  deadZoneMs: 1500,
  nudgeMaxMs: 4000,
  hysteresis: 4,
  seekLeadMs: 800,
  seekCooldownMs: 3000,
  settleMs: 2500,
});

/** For a member alone in the room: never acts. */
export const SOLO_PARAMS: Readonly<ReconcileParams> = Object.freeze({
  ...SEEK_ONLY_PARAMS,
  deadZoneMs: Number.POSITIVE_INFINITY,
  nudgeMaxMs: Number.POSITIVE_INFINITY,
});

export type ReconcileAction = { kind: 'none' } | { kind: 'rate'; rate: number } | { kind: 'seek'; /** seconds */ to: number };

const NONE: ReconcileAction = Object.freeze({ kind: 'none' });

export class Reconciler {
  private outOfBand = 0;
  private nudging = false;
  private nudgeSign = 0;
  private cooldownUntil = Number.NEGATIVE_INFINITY;
  private eventAt: number | undefined;

  constructor(readonly p: Readonly<ReconcileParams>) {}

  get isNudging(): boolean {
    return this.nudging;
  }

  /**
   * Something outside moved the playhead or the player stopped following. With an instant (ms)
   * the next measurement after the settle time is treated as a discrete jump. The cooldown and
   * the player's rate are left as they are.
   */
  reset(eventAtMs?: number): void {
    this.outOfBand = 0;
    this.nudging = false;
    this.nudgeSign = 0;
    if (eventAtMs !== undefined) this.eventAt = eventAtMs;
  }

  /**
   * @param errMs local minus expected position in ms (positive: the player is ahead)
   * @param baseRate the room's rate
   * @param canRate whether the player can change its rate
   * @param expectedSec the expected position now, in seconds
   * @param nowMs the client's monotonic instant
   */
  step(errMs: number, baseRate: number, canRate: boolean, expectedSec: number, nowMs: number): ReconcileAction {
    const p = this.p;
    const err = Math.abs(errMs);
    if (nowMs < this.cooldownUntil) return NONE;

    if (this.eventAt !== undefined) {
      if (nowMs - this.eventAt < p.settleMs) return NONE;
      this.eventAt = undefined;
      if (err > p.deadZoneMs) return this.seek(baseRate, expectedSec, nowMs);
    }

    if (this.nudging) {
      const overshot = Math.sign(errMs) !== this.nudgeSign;
      if (err <= p.nudgeStopMs || overshot) {
        this.nudging = false;
        this.outOfBand = 0;
        return { kind: 'rate', rate: baseRate };
      }
      if (err > p.nudgeMaxMs) return this.seek(baseRate, expectedSec, nowMs);
      return { kind: 'rate', rate: baseRate * (1 - this.nudgeSign * p.nudgePct) };
    }

    if (err <= p.deadZoneMs) {
      this.outOfBand = 0;
      return NONE;
    }
    if (err > p.nudgeMaxMs) return this.seek(baseRate, expectedSec, nowMs);
    this.outOfBand += 1;
    if (this.outOfBand < p.hysteresis) return NONE;
    if (!canRate) return this.seek(baseRate, expectedSec, nowMs);

    this.nudging = true;
    this.nudgeSign = Math.sign(errMs);
    return { kind: 'rate', rate: baseRate * (1 - this.nudgeSign * p.nudgePct) };
  }

  private seek(baseRate: number, expectedSec: number, nowMs: number): ReconcileAction {
    this.outOfBand = 0;
    this.nudging = false;
    this.cooldownUntil = nowMs + this.p.seekCooldownMs;
    return { kind: 'seek', to: Math.max(0, expectedSec + (this.p.seekLeadMs / 1000) * baseRate) };
  }
}
