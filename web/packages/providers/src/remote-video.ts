// Stands for the streaming service's own player in the child webview. It knows that player only
// from the bridge script's snapshots, extrapolates the position between them, derives stalls
// from them and drives the player with fire-and-forget commands. It cannot change the rate.
import type { BufferHooks, Player, PlayerCaps } from '@ruvo/sync-core';
import { READY_AHEAD_SEC, readyAheadNeeded } from './buffered';
import { type HboSnapshot, holdsMedia } from './hbo-snapshot';

/** Hands one command to the streaming player; the value is in seconds for "seek". */
export type SendCommand = (action: 'play' | 'pause' | 'seek', value?: number) => void;

/** The snapshot fields this player reads, each kept only when it has the right type. */
type Seen = Pick<
  HboSnapshot,
  'present' | 't' | 'paused' | 'ended' | 'rate' | 'rs' | 'ahead' | 'seeking' | 'dur' | 'title' | 'art' | 'show' | 'ep'
>;

export interface TitleInfo {
  art: string | null;
  show: string;
  ep: string;
}

const HAVE_METADATA = 1;
const HAVE_CURRENT_DATA = 2;
const HAVE_FUTURE_DATA = 3;
/** A snapshot without a ready state is taken as ready to play, not as ready to follow. */
const MISSING_RS_FOR_PLAYBACK = 4;
const MISSING_RS_FOR_ACTIVE = 0;

export class RemoteVideoPlayer implements Player {
  readonly caps: PlayerCaps;
  private s: Seen = { present: false };
  private at: number;
  private hooks: BufferHooks | undefined;
  private stalled = false;
  private bufferingSince: number | undefined;
  /** The position ran on since the snapshot before, unsought: the media plays, whatever `rs` says. */
  private advanced = false;
  /** Since when the position has stood still while the player was asked to play. */
  private stillSince: number | undefined;

  /**
   * `seekLatencyMs`: how long the service's player takes to land a seek. `stallAfterMs`: how
   * long it must buffer before that counts as a stall. `clock` gives monotonic instants in ms;
   * it must be the clock the sync client uses.
   */
  constructor(
    private readonly send: SendCommand,
    seekLatencyMs = 400,
    private readonly stallAfterMs = 0,
    private readonly clock: () => number = () => performance.now(),
  ) {
    this.caps = { rate: false, seekLatencyMs, positionAccuracyMs: 250, bufferEvents: true };
    this.at = clock();
  }

  /** Feeds one snapshot as the bridge reported it; anything malformed reads as missing fields. */
  update(snap: unknown): void {
    const now = this.clock();
    const before = this.s;
    this.s = readSnapshot(snap);
    this.at = now;
    const s = this.s;
    // WebKit keeps readyState at 2 while the video runs after a seek: a position that moves is
    // the surer sign.
    this.advanced =
      s.present && before.present && s.t !== undefined && before.t !== undefined && s.t > before.t && !s.seeking && !before.seeking;
    if (!s.present) return;
    const asked = !s.paused && !s.ended;
    if (!asked || s.seeking || this.advanced) this.stillSince = undefined;
    else this.stillSince ??= now;
    // A start or a landed seek stands still for a moment before it runs: where the ready state
    // cannot tell, only standing still for longer is a stall.
    const starting = this.stillSince !== undefined && now - this.stillSince < STILL_STALL_MS && holdsAhead(s);
    const buffering = asked && !canPlay(s) && !this.advanced && !starting;
    if (buffering) {
      this.bufferingSince ??= now;
      if (!this.stalled && now - this.bufferingSince >= this.stallAfterMs) {
        this.stalled = true;
        this.hooks?.stalled();
      }
      return;
    }
    this.bufferingSince = undefined;
    // The room pauses every member while it waits for a stalled one, this player included: a
    // paused snapshot alone would end the stall at once, let the room go, and stall it again
    // as soon as it is played. So a stall ends only once the player can actually play.
    if (this.stalled && (s.ended === true || canPlay(s) || this.advanced || restsReady(s))) {
      this.stalled = false;
      this.hooks?.ready();
    }
  }

  /** The reported position, moved on by the time since the snapshot arrived (transport delay not corrected). */
  now(): number {
    const s = this.s;
    if (!s.present || s.t === undefined) return 0;
    const moving = !s.paused && !s.ended && !s.seeking && ((s.rs ?? MISSING_RS_FOR_PLAYBACK) >= HAVE_FUTURE_DATA || this.advanced);
    if (!moving) return s.t;
    return s.t + ((this.clock() - this.at) / 1000) * (s.rate ?? 1);
  }

  isActive(): boolean {
    return this.s.present && (this.s.rs ?? MISSING_RS_FOR_ACTIVE) >= HAVE_METADATA;
  }

  isPlaying(): boolean {
    return this.s.present && (this.s.ended === true || this.s.paused === false);
  }

  isBuffering(): boolean {
    return this.stalled;
  }

  hasEnded(): boolean {
    return this.s.present && this.s.ended === true;
  }

  /**
   * The service's player holds media to play: it says so by its ready state, or, as WebKit keeps
   * the ready state at 2 however much it holds, by the media buffered after the playhead.
   */
  hasMedia(): boolean {
    return holdsMedia(this.s);
  }

  play(): void {
    this.send('play');
  }

  pause(): void {
    this.send('pause');
  }

  seek(sec: number): void {
    this.send('seek', Math.max(0, sec));
  }

  /** The service's player is kept in step by seeks alone. */
  setRate(_rate: number): void {}

  attach(hooks: BufferHooks): void {
    this.hooks = hooks;
  }

  get title(): string | undefined {
    return this.s.title;
  }

  get info(): TitleInfo {
    return { art: this.s.art ?? null, show: this.s.show ?? '', ep: this.s.ep ?? '' };
  }

  /** In seconds; null when the service's player does not know it. */
  get duration(): number | null {
    return this.s.dur ?? null;
  }
}

/**
 * Where the ready state cannot tell a stall (WebKit keeps it at 2 however much it holds): a
 * position that stands still this long while asked to play is one, in ms.
 */
const STILL_STALL_MS = 1000;

/** Enough media ahead of the playhead and no seek in progress, whether paused or not. */
function canPlay(s: Seen): boolean {
  return (s.rs ?? MISSING_RS_FOR_PLAYBACK) >= HAVE_FUTURE_DATA && s.seeking !== true;
}

/**
 * Paused at a shown frame with enough media after it. WebKit keeps a paused video at readyState 2
 * however much it holds: by readyState alone its stall would last until the room plays again.
 */
function restsReady(s: Seen): boolean {
  return s.paused === true && holdsAhead(s);
}

/** A shown frame, no seek in progress and enough media after it, whatever the ready state above 2 says. */
function holdsAhead(s: Seen): boolean {
  return s.seeking !== true && (s.rs ?? MISSING_RS_FOR_PLAYBACK) >= HAVE_CURRENT_DATA && enoughAhead(s);
}

/** As much media buffered after the playhead as ends a stall. */
function enoughAhead(s: Seen): boolean {
  return s.t !== undefined && (s.ahead ?? 0) >= readyAheadNeeded(READY_AHEAD_SEC, s.dur ?? Infinity, s.t);
}

function readSnapshot(raw: unknown): Seen {
  if (typeof raw !== 'object' || raw === null) return { present: false };
  const r = raw as Record<string, unknown>;
  const seen: Seen = { present: r.present === true };
  const t = finite(r.t);
  if (t !== undefined) seen.t = t;
  const rate = finite(r.rate);
  if (rate !== undefined) seen.rate = rate;
  const rs = finite(r.rs);
  if (rs !== undefined) seen.rs = rs;
  const ahead = finite(r.ahead);
  if (ahead !== undefined) seen.ahead = ahead;
  const dur = finite(r.dur);
  if (dur !== undefined) seen.dur = dur;
  if (typeof r.paused === 'boolean') seen.paused = r.paused;
  if (typeof r.ended === 'boolean') seen.ended = r.ended;
  if (typeof r.seeking === 'boolean') seen.seeking = r.seeking;
  if (typeof r.title === 'string') seen.title = r.title;
  if (typeof r.art === 'string') seen.art = r.art;
  if (typeof r.show === 'string') seen.show = r.show;
  if (typeof r.ep === 'string') seen.ep = r.ep;
  return seen;
}

function finite(v: unknown): number | undefined {
  return typeof v === 'number' && Number.isFinite(v) ? v : undefined;
}
