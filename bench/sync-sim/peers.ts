// The correction rules the simulator compares: ours (the page's real Reconciler with the set the
// room screen picks) and two peers, each named by the thresholds it works with and run as that
// peer corrects. Only the correction step differs: the sync client around it (clock estimate,
// applying states, the jump of more than 1 s on a new state, holding) is the same for all.
import type { SyncClient } from '@ruvo/sync-core';
import { DEFAULT_PARAMS, type ReconcileAction, type ReconcileParams, SEEK_ONLY_PARAMS } from '@ruvo/sync-core';
import type { Correction, PlayerKind } from './member';

export interface Contender {
  name: string;
  /** Whether the server anchors starts ahead by a learned lead; unset: as the run says. */
  lead?: boolean;
  params(kind: PlayerKind): Readonly<ReconcileParams>;
  /** Replaces the client's correction step; none keeps the page's own reconciler. */
  correction?: Correction;
}

/** How a peer corrects, in ms and fractions of the rate. */
interface PeerRule {
  /** Ahead of the room by more than this: slow down (infinite: never). */
  slowBeyondMs: number;
  /** Behind the room by more than this: speed up (infinite: never). */
  speedBeyondMs: number;
  /** Either way by more than this: seek to the room's position. */
  seekBeyondMs: number;
  ratePct: number;
  /** A rate change ends once the gap is this small or has changed sign. */
  stopMs: number;
}

/** Successive measurements beyond a threshold before a peer acts (as ours, for a fair race). */
const PEER_HYSTERESIS = 2;
/** After a seek, no action for this long, in ms (as ours). */
const PEER_SEEK_COOLDOWN_MS = 600;
/** After a new state, measurements are ignored for this long, in ms (as ours). */
const PEER_SETTLE_MS = 250;

const NONE: ReconcileAction = Object.freeze({ kind: 'none' });

/** A peer's correction step, with the surface the sync client calls. */
class PeerCorrection {
  private count = 0;
  private sign = 0; // of the running rate change: +1 slowing (ahead), -1 speeding (behind), 0 none
  private cooldownUntil = Number.NEGATIVE_INFINITY;
  private settleUntil = Number.NEGATIVE_INFINITY;

  constructor(private readonly rule: PeerRule) {}

  get isNudging(): boolean {
    return this.sign !== 0;
  }

  reset(eventAtMs?: number): void {
    this.count = 0;
    this.sign = 0;
    if (eventAtMs !== undefined) this.settleUntil = eventAtMs + PEER_SETTLE_MS;
  }

  step(errMs: number, baseRate: number, canRate: boolean, expectedSec: number, nowMs: number): ReconcileAction {
    const r = this.rule;
    if (nowMs < this.cooldownUntil || nowMs < this.settleUntil) return NONE;
    if (this.sign !== 0) {
      if (Math.abs(errMs) <= r.stopMs || Math.sign(errMs) !== this.sign) {
        this.sign = 0;
        this.count = 0;
        return { kind: 'rate', rate: baseRate };
      }
      if (Math.abs(errMs) <= r.seekBeyondMs) return { kind: 'rate', rate: baseRate * (1 - this.sign * r.ratePct) };
    }
    const beyond =
      Math.abs(errMs) > r.seekBeyondMs ? 'seek' : errMs > r.slowBeyondMs ? 'slow' : -errMs > r.speedBeyondMs ? 'speed' : undefined;
    if (!beyond || (beyond !== 'seek' && !canRate)) {
      this.count = 0;
      return NONE;
    }
    this.count += 1;
    if (this.count < PEER_HYSTERESIS) return NONE;
    this.count = 0;
    if (beyond === 'seek') {
      this.sign = 0;
      this.cooldownUntil = nowMs + PEER_SEEK_COOLDOWN_MS;
      return { kind: 'seek', to: Math.max(0, expectedSec) };
    }
    this.sign = beyond === 'slow' ? 1 : -1;
    return { kind: 'rate', rate: baseRate * (1 - this.sign * r.ratePct) };
  }
}

function peer(rule: PeerRule): Correction {
  return (client: SyncClient) => {
    // The client keeps its correction step private; a peer takes its place on the same client.
    (client as unknown as { reconciler: PeerCorrection }).reconciler = new PeerCorrection(rule);
  };
}

const ours = (kind: PlayerKind): Readonly<ReconcileParams> => (kind === 'page-video' ? DEFAULT_PARAMS : SEEK_ONLY_PARAMS);

export const CONTENDERS: Contender[] = [
  { name: 'ruvo', params: ours },
  { name: 'ruvo, server without lead', params: ours, lead: false },
  {
    name: 'slows 5% >1.5 s ahead, seeks >4 s',
    params: ours,
    correction: peer({ slowBeyondMs: 1500, speedBeyondMs: Infinity, seekBeyondMs: 4000, ratePct: 0.05, stopMs: 100 }),
  },
  {
    name: 'rate ±4% >60 ms, seeks >400 ms',
    params: ours,
    correction: peer({ slowBeyondMs: 60, speedBeyondMs: 60, seekBeyondMs: 400, ratePct: 0.04, stopMs: 25 }),
  },
];
