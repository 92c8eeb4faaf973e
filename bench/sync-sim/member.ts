// One member of the simulated room: its own clock, network path and player, the real sync
// client, and the few duties of the room screen (open and close the socket, forward the
// player's stall hooks, load the content the room names).
import { Html5Player } from '@ruvo/providers';
import { type Player, type ReconcileParams, SyncClient, type VirtualTime } from '@ruvo/sync-core';
import type { Connection, ModelRoom } from './model-server';
import { Path, type PathParams } from './network';
import type { Rng } from './rng';
import { SimStreamingPage, STREAMING_TIMING } from './streaming-page';
import { type MediaTiming, SimVideoElement } from './video-element';

export type PlayerKind = 'page-video' | 'streaming';

/** The page's own video element: seeks of about 120 ms, some much slower; starts of about 40 ms. */
export const PAGE_VIDEO_TIMING: MediaTiming = {
  seekMedianMs: 120,
  seekSigma: 0.45,
  startMedianMs: 40,
  startSigma: 0.5,
  loadMs: 600,
  readNoiseMs: 8,
};

/** What stands between a member's media and the real world. */
export interface MediaModel {
  /** Noise on each read of the position, in ms (standard deviation). */
  readNoiseMs: number;
  /** Each member's media clock runs off real time by up to this much either way, in ppm. */
  driftPpm: number;
  /** Whether each start and each seek takes a time of its own; if not, every one takes the median. */
  spread: boolean;
}

/** The media's timing, without the spread of starts and seeks when the model asks so. */
export function withSpread(timing: MediaTiming, media: MediaModel): MediaTiming {
  const t = { ...timing, readNoiseMs: media.readNoiseMs };
  return media.spread ? t : { ...t, seekSigma: 0, startSigma: 0 };
}

/** Swaps the correction step of a sync client: how a peer would correct, on the same client. */
export type Correction = (client: SyncClient) => void;

export class Member {
  readonly client: SyncClient;
  readonly path: Path;
  readonly video: SimVideoElement;
  /** This page's monotonic clock minus simulation time, in ms. */
  readonly clockOffsetMs: number;
  private readonly player: Player;
  private conn: Connection | undefined;
  private socket = 0;
  private contentId: string | null = null;
  /** Simulation instant of the last join, in ms. */
  joinedAt = Number.NaN;
  /** Simulation time spent in the room, in ms, up to the last leave. */
  private roomMs = 0;

  constructor(
    private readonly vt: VirtualTime,
    rng: Rng,
    private readonly room: ModelRoom,
    readonly kind: PlayerKind,
    params: Readonly<ReconcileParams>,
    pathParams: PathParams,
    clientId: string,
    /** How long the streaming player must buffer before that counts as a stall, in ms. */
    remoteStallAfterMs: number,
    media: MediaModel,
    correction: Correction | undefined,
  ) {
    this.clockOffsetMs = rng.uniform(1e3, 1e7);
    const clock = (): number => vt.now() + this.clockOffsetMs;
    this.path = new Path(vt, rng.fork(), pathParams);
    const drift = rng.uniform(-media.driftPpm, media.driftPpm);
    if (kind === 'page-video') {
      this.video = new SimVideoElement(vt, rng.fork(), withSpread(PAGE_VIDEO_TIMING, media), drift);
      this.player = new Html5Player(this.video as unknown as HTMLVideoElement, 150, clock);
    } else {
      const page = new SimStreamingPage(vt, rng.fork(), clock, remoteStallAfterMs, withSpread(STREAMING_TIMING, media), drift);
      this.video = page.video;
      this.player = page.player;
    }
    this.client = new SyncClient(
      {
        clientId,
        clock,
        send: (raw) => {
          const conn = this.conn;
          if (conn) this.path.up.carry(() => this.room.receive(conn, raw));
        },
        schedule: (fn, ms) => vt.schedule(fn, ms),
      },
      this.player,
      params,
    );
    correction?.(this.client);
    this.player.attach({ stalled: () => this.client.stalled(), ready: () => this.client.ready() });
    this.client.onMessage = (f) => {
      if (f.t === 'welcome' || f.t === 'state') this.follow();
    };
  }

  get inRoom(): boolean {
    return this.conn !== undefined;
  }

  join(): void {
    const socket = ++this.socket;
    this.conn = this.room.open(
      (raw) => this.path.down.carry(() => socket === this.socket && this.client.receive(raw)),
      // The browser answers the server's WebSocket pings itself.
      (pong) => this.path.down.carry(() => socket === this.socket && this.path.up.carry(pong)),
    );
    this.joinedAt = this.vt.now();
    this.client.connected();
  }

  leave(): void {
    if (!this.conn) return;
    const conn = this.conn;
    this.path.up.carry(() => this.room.close(conn));
    this.conn = undefined;
    this.socket += 1;
    this.roomMs += this.vt.now() - this.joinedAt;
    this.client.disconnected();
  }

  /** Minutes spent in the room so far. */
  roomMinutes(): number {
    return (this.roomMs + (this.inRoom ? this.vt.now() - this.joinedAt : 0)) / 60000;
  }

  /** The true position of this member's media, in seconds. */
  position(): number {
    return this.video.truePosition;
  }

  /** The gap between player and room as this member measures it, in ms; infinite before it can. */
  measuredErrorMs(): number {
    const expected = this.client.expected();
    if (expected === undefined || !this.showsRoomContent()) return Infinity;
    return Math.abs(this.player.now() - expected) * 1000;
  }

  /** Whether this member's media is loaded and showing the room's content. */
  showsRoomContent(): boolean {
    return this.video.loaded && this.contentId === (this.room.playback.content?.id ?? null);
  }

  /** The room screen loads the content a newly applied state names. */
  private follow(): void {
    const c = this.client.state?.content;
    const id = c?.id ?? null;
    if (id === this.contentId) return;
    this.contentId = id;
    if (c) this.video.load(c.durationSec ?? 7200);
  }
}
