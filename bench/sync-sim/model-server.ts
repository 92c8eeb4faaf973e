// A model of the rooms server's live room, keeping what the page relies on: "welcome" answers
// "hello" with the whole state, one seq counter per connection, versions that only grow, every
// accepted intent back to every member as "state", "clock.pong" echoing c0, and one server
// clock. Like our rooms server it anchors play and pause at the sender's position when the
// sender saw the current version, holds the room for a member stalled longer than the grace
// for at most 10 s, and ignores lastSeq and caps.
import {
  type ContentRef,
  decodeServerFrame,
  expectedMediaTime,
  isHolding,
  MAX_MEDIA_TIME,
  type PlaybackState,
} from '../../web/packages/protocol/src/index';
import type { VirtualTime } from '../../web/packages/sync-core/src/virtual-time';

/** The longest one stall may hold the room, in ms. */
const HOLD_LIMIT_MS = 10000;
/** How long a member must stay stalled before the room waits for it, in ms, as our server. */
export const STALL_HOLD_GRACE_MS = 1000;
/** The server's own time between a ping's arrival and its pong's departure, in ms. */
const PONG_PROCESSING_MS = 0.3;

export interface Connection {
  clientId: string | undefined;
  seq: number;
  deliver: (raw: string) => void;
  buffering: boolean;
  cancelGrace: (() => void) | undefined;
  cancelHold: (() => void) | undefined;
}

export class ModelRoom {
  playback: PlaybackState;
  /** Called with the server instant of every change of the playback state. */
  onChange: ((kind: string) => void) | undefined;
  private readonly conns = new Set<Connection>();

  constructor(
    private readonly vt: VirtualTime,
    /** Server clock minus simulation time, in ms. */
    private readonly clockOffsetMs: number,
    content: ContentRef,
    private readonly stallGraceMs = STALL_HOLD_GRACE_MS,
  ) {
    this.playback = {
      paused: true,
      rate: 1,
      anchorMediaTime: 0,
      anchorServerTime: this.serverNow(),
      waitingFor: [],
      version: 1,
      content,
    };
  }

  serverNow(): number {
    return this.vt.now() + this.clockOffsetMs;
  }

  /** Where every member should be now, in seconds. */
  truePosition(): number {
    return expectedMediaTime(this.playback, this.serverNow());
  }

  open(deliver: (raw: string) => void): Connection {
    const conn: Connection = { clientId: undefined, seq: 0, deliver, buffering: false, cancelGrace: undefined, cancelHold: undefined };
    this.conns.add(conn);
    return conn;
  }

  close(conn: Connection): void {
    if (!this.conns.delete(conn)) return;
    conn.cancelGrace?.();
    conn.cancelHold?.();
    if (conn.clientId && this.playback.waitingFor.includes(conn.clientId)) this.release(conn, 'leave');
  }

  receive(conn: Connection, raw: string): void {
    if (!this.conns.has(conn)) return;
    const f = decodeServerFrame(raw);
    if (!f) return;
    const d = f.d;
    const now = this.serverNow();
    const p = this.playback;
    switch (f.t) {
      case 'hello':
        conn.clientId = String(d.clientId);
        this.sendSeq(conn, 'welcome', {
          playback: p,
          you: { permissions: ['content'], role: 'member' },
          participants: this.participants(),
        });
        this.onChange?.('join');
        return;
      case 'clock.ping':
        this.vt.schedule(() => this.send(conn, 'clock.pong', { c0: d.c0, s1: now, s2: now + PONG_PROCESSING_MS }), PONG_PROCESSING_MS);
        return;
      case 'intent.play':
      case 'intent.pause':
        p.anchorMediaTime = d.baseVersion === p.version ? this.clamp(Number(d.atMediaTime)) : this.truePosition();
        p.paused = f.t === 'intent.pause';
        break;
      case 'intent.seek':
        p.anchorMediaTime = this.clamp(Number(d.toMediaTime));
        break;
      case 'intent.content':
        p.content = d.content as ContentRef;
        p.paused = d.play !== true;
        p.anchorMediaTime = this.clamp(typeof d.at === 'number' ? d.at : 0);
        break;
      case 'report.buffer':
        this.buffer(conn, d.state === 'stalled');
        return;
      default:
        return;
    }
    p.anchorServerTime = now;
    this.broadcastState(f.t, conn.clientId);
  }

  private buffer(conn: Connection, stalled: boolean): void {
    if (conn.buffering === stalled) return;
    conn.buffering = stalled;
    if (stalled) {
      if (this.stallGraceMs <= 0) return this.hold(conn);
      conn.cancelGrace = this.vt.schedule(() => {
        conn.cancelGrace = undefined;
        this.hold(conn);
      }, this.stallGraceMs);
    } else if (conn.cancelGrace) {
      conn.cancelGrace();
      conn.cancelGrace = undefined;
    } else if (this.playback.waitingFor.includes(conn.clientId!)) {
      conn.cancelHold?.();
      this.release(conn, 'report.buffer');
    }
  }

  private hold(conn: Connection): void {
    this.reanchor();
    this.playback.waitingFor.push(conn.clientId!);
    conn.cancelHold = this.vt.schedule(() => this.release(conn, 'hold-limit'), HOLD_LIMIT_MS);
    this.broadcastState('report.buffer', conn.clientId);
  }

  private release(conn: Connection, kind: string): void {
    this.reanchor();
    this.playback.waitingFor = this.playback.waitingFor.filter((id) => id !== conn.clientId);
    this.broadcastState(kind, conn.clientId);
  }

  private reanchor(): void {
    this.playback.anchorMediaTime = this.truePosition();
    this.playback.anchorServerTime = this.serverNow();
  }

  private clamp(t: number): number {
    const bound = this.playback.content?.durationSec ?? MAX_MEDIA_TIME;
    return Math.min(Math.max(Number.isFinite(t) ? t : 0, 0), bound);
  }

  private broadcastState(kind: string, by: string | undefined): void {
    this.playback.version += 1;
    for (const c of this.conns) {
      if (c.clientId) this.sendSeq(c, 'state', { playback: this.playback, cause: by ? { by, kind } : undefined });
    }
    this.onChange?.(kind);
  }

  private participants(): unknown[] {
    return [...this.conns]
      .filter((c) => c.clientId)
      .map((c) => ({ clientId: c.clientId, uid: c.clientId, name: c.clientId, role: 'member', buffering: c.buffering }));
  }

  private sendSeq(conn: Connection, t: string, d: Record<string, unknown>): void {
    conn.seq += 1;
    this.send(conn, t, { seq: conn.seq, ...d });
  }

  private send(conn: Connection, t: string, d: Record<string, unknown>): void {
    if (this.conns.has(conn)) conn.deliver(JSON.stringify({ v: 1, t, d }));
  }

  /** Whether the room holds now. */
  get holding(): boolean {
    return isHolding(this.playback);
  }
}
