// Runs inside the test page: the real sync client driving an Html5Player, over a socket that
// a small stand-in for the rooms server answers in the page. Clock pongs come back at once;
// playback states go out when the test says so.
import type { PlaybackState } from '@ruvo/protocol';
import { DEFAULT_PARAMS, SyncClient } from '@ruvo/sync-core';
import { Rig } from './html5-page';

export { nextEvent } from './html5-page';

/** The server's clock runs this far ahead of the page's (ms). */
const SERVER_AHEAD_MS = 5_000_000;
export const ME = '0a1b2c3d4e5f';

export class Room {
  readonly rig: Rig;
  readonly client: SyncClient;
  /** Every frame the client sent, decoded. */
  readonly sent: { t: string; d: Record<string, unknown> }[] = [];
  private seq = 0;
  private version = 0;

  constructor(src: string) {
    this.rig = new Rig(src);
    this.client = new SyncClient(
      {
        clientId: ME,
        clock: () => performance.now(),
        send: (raw) => this.fromClient(raw),
        schedule: (fn, ms) => {
          const id = setTimeout(fn, ms);
          return () => clearTimeout(id);
        },
      },
      this.rig.player,
      DEFAULT_PARAMS,
    );
    this.rig.player.attach({
      stalled: () => {
        this.rig.calls.push('stalled');
        this.client.stalled();
      },
      ready: () => {
        this.rig.calls.push('ready');
        this.client.ready();
      },
    });
    this.client.connected();
  }

  serverNow(): number {
    return performance.now() + SERVER_AHEAD_MS;
  }

  /** Broadcasts a new playback state anchored at the server's present instant. */
  state(paused: boolean, anchorMediaTime: number, waitingFor: string[] = [], type: 'welcome' | 'state' = 'state'): void {
    const playback: PlaybackState = {
      paused,
      rate: 1,
      anchorMediaTime,
      anchorServerTime: this.serverNow(),
      waitingFor,
      version: ++this.version,
      content: null,
    };
    this.client.receive(JSON.stringify({ v: 1, t: type, d: { seq: ++this.seq, playback } }));
  }

  /** Seconds between the player and where the room expects it; NaN until the client is synced. */
  gap(): number {
    const expected = this.client.expected();
    return expected === undefined ? Number.NaN : this.rig.player.now() - expected;
  }

  private fromClient(raw: string): void {
    const frame = JSON.parse(raw) as { t: string; d: Record<string, unknown> };
    this.sent.push(frame);
    if (frame.t !== 'clock.ping') return;
    // Answer on a later turn, as a socket would.
    setTimeout(() => {
      const at = this.serverNow();
      this.client.receive(JSON.stringify({ v: 1, t: 'clock.pong', d: { c0: frame.d.c0, s1: at, s2: at } }));
    }, 0);
  }
}
