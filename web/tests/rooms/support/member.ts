// One member of a room as the page makes it: a real SyncClient on a real WebSocket to the rooms
// server, entered with a ticket taken over HTTP with the development credential.
import WebSocket from 'ws';
import type { Participant, PlaybackState, ServerFrame } from '@ruvo/protocol';
import { type Player, type ReconcileParams, SyncClient } from '@ruvo/sync-core';
import { until } from './wait';

export const WAIT_MS = 10000;

/** The development credential of `uid` named `name`. */
export function devAuth(uid: string, name: string): Record<string, string> {
  return { Authorization: `Bearer dev:${uid}:${name}`, 'Content-Type': 'application/json' };
}

/** Creates a room as `uid` and answers its code. */
export async function createRoom(base: string, uid: string, mode: 'group' | 'intimate'): Promise<string> {
  const res = await fetch(`${base}/v1/rooms`, {
    method: 'POST',
    headers: devAuth(uid, uid),
    body: JSON.stringify({ mode, visibility: 'private', title: `sala de ${uid}` }),
  });
  if (res.status !== 201) throw new Error(`creating a room answered ${res.status}: ${await res.text()}`);
  return ((await res.json()) as { code: string }).code;
}

/** The socket address of a room as the page builds it from a ticket. */
export async function socketAddress(base: string, code: string, uid: string): Promise<string> {
  const res = await fetch(`${base}/v1/rooms/${code}/ticket`, { method: 'POST', headers: devAuth(uid, uid), body: '{}' });
  if (res.status !== 200) throw new Error(`ticket answered ${res.status}: ${await res.text()}`);
  const reply = (await res.json()) as { ws: string; ticket: string };
  return base.replace('http', 'ws') + reply.ws + '?ticket=' + new URLSearchParams({ t: reply.ticket }).toString().slice(2);
}

/**
 * A page's monotonic clock: milliseconds since that page loaded. Every member has its own, as
 * every member's page loaded at its own moment; its players must use the same one.
 */
export function pageClock(): () => number {
  const loaded = performance.now();
  return () => performance.now() - loaded;
}

let nextId = 0;
/** A fresh 12-digit clientId that differs between test processes and members. */
export function newClientId(): string {
  nextId += 1;
  return ((process.pid % 0xffff) * 0x1000000 + nextId).toString(16).padStart(12, '0').slice(-12);
}

export class Member {
  readonly client: SyncClient;
  /** Every frame the sync client passed on, in order. */
  readonly frames: ServerFrame[] = [];
  /** Every frame the sync client sent, decoded. */
  readonly sent: { t: string; d: Record<string, unknown> }[] = [];
  /** Close codes of the member's sockets, in order. */
  readonly closes: number[] = [];
  private ws: WebSocket | undefined;
  /** The player the sync client drives; only its stall hooks reach the client, as in the page. */
  private driven: Player;

  constructor(
    public base: string,
    readonly code: string,
    readonly uid: string,
    readonly player: Player,
    params: Readonly<ReconcileParams>,
    clock: () => number,
    readonly clientId = newClientId(),
  ) {
    this.client = new SyncClient(
      {
        clientId,
        clock,
        send: (raw) => {
          this.sent.push(JSON.parse(raw));
          if (this.ws?.readyState === WebSocket.OPEN) this.ws.send(raw);
        },
        schedule: (fn, ms) => {
          const timer = setTimeout(fn, ms);
          return () => clearTimeout(timer);
        },
      },
      player,
      params,
    );
    this.client.onMessage = (frame) => this.frames.push(frame);
    this.driven = player;
    this.hook(player);
  }

  /** Switches the sync client to `player`, as the room screen does when the content changes kind. */
  drive(player: Player, params: Readonly<ReconcileParams>): void {
    this.driven = player;
    this.hook(player);
    this.client.usePlayer(player, params);
  }

  /**
   * The page gives up on its socket without the server seeing it close (a half-open link):
   * from now on frames are lost, and the server still holds the old socket.
   */
  abandon(): void {
    this.ws = undefined;
    this.client.disconnected();
  }

  /** Opens a socket with a fresh ticket and waits for the welcome that answers its hello. */
  async connect(): Promise<ServerFrame> {
    const address = await socketAddress(this.base, this.code, this.uid);
    const mark = this.frames.length;
    const ws = new WebSocket(address);
    this.ws = ws;
    // Like the page, only the member's present socket feeds its sync client.
    ws.on('message', (data) => {
      if (this.ws === ws) this.client.receive(data.toString());
    });
    ws.on('close', (code) => {
      this.closes.push(code);
      if (this.ws === ws) this.client.disconnected();
    });
    ws.on('error', () => {});
    await new Promise<void>((resolve, reject) => {
      ws.once('open', () => resolve());
      ws.once('close', (code) => reject(new Error(`socket closed with ${code} before it opened`)));
    });
    this.client.connected();
    return this.next('welcome', () => true, mark);
  }

  /** Closes the socket and waits until it is closed. */
  async disconnect(): Promise<void> {
    const ws = this.ws;
    if (!ws || ws.readyState === WebSocket.CLOSED) return;
    const closed = new Promise<void>((resolve) => ws.once('close', () => resolve()));
    ws.close();
    await closed;
  }

  /** The next passed-on frame of type `t` after index `from` that satisfies `pred`. */
  next(t: string, pred: (d: Record<string, unknown>) => boolean = () => true, from = 0): Promise<ServerFrame> {
    return until(`a "${t}" frame at ${this.clientId}`, () => this.frames.slice(from).find((f) => f.t === t && pred(f.d)), WAIT_MS);
  }

  /** The next "state" after index `from` whose playback satisfies `pred`. */
  async nextState(pred: (p: PlaybackState) => boolean, from = 0): Promise<PlaybackState> {
    const f = await this.next('state', (d) => pred(d.playback as PlaybackState), from);
    return f.d.playback as PlaybackState;
  }

  /** How far the player is from where the room expects it, in seconds; undefined until synced. */
  gap(): number | undefined {
    const expected = this.client.expected();
    return expected === undefined ? undefined : this.player.now() - expected;
  }

  /** This member as the last member list from the server shows it. */
  shownBy(other: Member = this): Participant | undefined {
    const lists = other.frames.filter((f) => f.t === 'welcome' || f.t === 'presence');
    const last = lists.at(-1)?.d.participants as Participant[] | undefined;
    return last?.find((p) => p.clientId === this.clientId);
  }

  get mark(): number {
    return this.frames.length;
  }

  private hook(player: Player): void {
    player.attach({
      stalled: () => {
        if (this.driven === player) this.client.stalled();
      },
      ready: () => {
        if (this.driven === player) this.client.ready();
      },
    });
  }
}
