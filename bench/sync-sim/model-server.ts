// A model of the rooms server's live room, keeping what the page relies on: "welcome" answers
// "hello" with the whole state, one seq counter per connection, versions that only grow, every
// accepted intent back to every member as "state", "clock.pong" echoing c0, and one server
// clock. Like our rooms server it anchors play and pause at the sender's position when the
// sender saw the current version, holds the room for a member stalled longer than the grace
// for at most 10 s, and ignores lastSeq and caps.
//
// With a lead (`--lead`), the anchor of a state that starts or stops the room is placed where the
// members will be: each starts or stops when the state reaches it, so without a lead each runs
// behind by its own downlink delay plus its player's start latency, and stops ahead by its delay.
// A start is anchored a little in the future (the delay plus a fixed allowance for the start), a
// stop a little further on. The server learns each member's delay as half the shortest round trip
// of its WebSocket pings (the browser answers those itself).
import { type ContentRef, decodeServerFrame, expectedMediaTime, isHolding, MAX_MEDIA_TIME, type PlaybackState } from '@ruvo/protocol';
import type { VirtualTime } from '@ruvo/sync-core';

/** The longest one stall may hold the room, in ms. */
const HOLD_LIMIT_MS = 10000;
/** How long a member must stay stalled before the room waits for it, in ms, as our server. */
export const STALL_HOLD_GRACE_MS = 1000;
/** The server's own time between a ping's arrival and its pong's departure, in ms. */
const PONG_PROCESSING_MS = 0.3;
/** The server pings every member this often to learn its delay, in ms. */
const PROBE_EVERY_MS = 2000;
/** Round trips kept per member. */
const PROBES_KEPT = 8;
/** What the lead allows for a player to start, in ms. */
export const START_ALLOWANCE_MS = 30;
/** The longest lead, in ms. */
const MAX_LEAD_MS = 250;

export interface Connection {
  clientId: string | undefined;
  seq: number;
  deliver: (raw: string) => void;
  buffering: boolean;
  cancelGrace: (() => void) | undefined;
  cancelHold: (() => void) | undefined;
  /** Sends a WebSocket ping; `pong` runs when its answer arrives. */
  probe: (pong: () => void) => void;
  rttsMs: number[];
  cancelProbe: (() => void) | undefined;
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
    /** Whether states that start the room moving are anchored ahead by the learned lead. */
    private readonly lead = false,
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

  open(deliver: (raw: string) => void, probe: (pong: () => void) => void): Connection {
    const conn: Connection = {
      clientId: undefined,
      seq: 0,
      deliver,
      buffering: false,
      cancelGrace: undefined,
      cancelHold: undefined,
      probe,
      rttsMs: [],
      cancelProbe: undefined,
    };
    this.conns.add(conn);
    if (this.lead) this.probe(conn);
    return conn;
  }

  private probe(conn: Connection): void {
    const sent = this.vt.now();
    conn.probe(() => {
      conn.rttsMs.push(this.vt.now() - sent);
      if (conn.rttsMs.length > PROBES_KEPT) conn.rttsMs.shift();
    });
    conn.cancelProbe = this.vt.schedule(() => this.probe(conn), PROBE_EVERY_MS);
  }

  /** The learned one-way delay to the members, in ms: midway between the nearest and the farthest. */
  private downMs(): number {
    if (!this.lead) return 0;
    const delays = [...this.conns].filter((c) => c.clientId && c.rttsMs.length).map((c) => this.delayOf(c));
    return delays.length ? (Math.min(...delays) + Math.max(...delays)) / 2 : 0;
  }

  /** Half of a member's best round trip, in ms. */
  private delayOf(conn: Connection): number {
    return conn.rttsMs.length ? Math.min(...conn.rttsMs) / 2 : 0;
  }

  /**
   * Moves the anchor of a state that just changed between holding and moving to where the
   * members will be: a room that stops is anchored where they stop (each when the state
   * reaches it), a room that starts a lead ahead, so that they start together.
   */
  private anchorForMembers(wasHolding: boolean): void {
    const p = this.playback;
    if (!this.lead || wasHolding === isHolding(p)) return;
    if (isHolding(p)) p.anchorMediaTime = this.clamp(p.anchorMediaTime + (this.downMs() / 1000) * p.rate);
    else p.anchorServerTime += Math.min(MAX_LEAD_MS, this.downMs() + START_ALLOWANCE_MS);
  }

  close(conn: Connection): void {
    if (!this.conns.delete(conn)) return;
    conn.cancelProbe?.();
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
    const wasHolding = isHolding(p);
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
        // The sender's position left it one uplink delay ago; the room has moved on since.
        p.anchorMediaTime =
          d.baseVersion === p.version
            ? this.clamp(Number(d.atMediaTime) + (isHolding(p) ? 0 : (this.delayOf(conn) / 1000) * p.rate))
            : this.truePosition();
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
    this.anchorForMembers(wasHolding);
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
    const wasHolding = this.holding;
    this.reanchor();
    this.playback.waitingFor.push(conn.clientId!);
    this.anchorForMembers(wasHolding);
    conn.cancelHold = this.vt.schedule(() => this.release(conn, 'hold-limit'), HOLD_LIMIT_MS);
    this.broadcastState('report.buffer', conn.clientId);
  }

  private release(conn: Connection, kind: string): void {
    const wasHolding = this.holding;
    this.reanchor();
    this.playback.waitingFor = this.playback.waitingFor.filter((id) => id !== conn.clientId);
    this.anchorForMembers(wasHolding);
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
