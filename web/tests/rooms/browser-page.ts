// Runs inside Chromium: the real sync client driving an Html5Player over a real video element,
// on the browser's own WebSocket to the rooms server.
import type { ServerFrame } from '@ruvo/protocol';
import { Html5Player } from '@ruvo/providers';
import { DEFAULT_PARAMS, SyncClient } from '@ruvo/sync-core';

export class PageMember {
  readonly el: HTMLVideoElement;
  readonly player: Html5Player;
  readonly client: SyncClient;
  readonly frames: ServerFrame[] = [];
  readonly sent: { t: string; d: Record<string, unknown> }[] = [];
  private readonly ws: WebSocket;

  constructor(src: string, address: string, clientId: string) {
    this.el = document.createElement('video');
    this.el.muted = true;
    this.el.preload = 'auto';
    document.body.append(this.el);
    this.el.src = src;
    this.player = new Html5Player(this.el);
    this.client = new SyncClient(
      {
        clientId,
        clock: () => performance.now(),
        send: (raw) => {
          this.sent.push(JSON.parse(raw));
          if (this.ws.readyState === WebSocket.OPEN) this.ws.send(raw);
        },
        schedule: (fn, ms) => {
          const id = setTimeout(fn, ms);
          return () => clearTimeout(id);
        },
      },
      this.player,
      DEFAULT_PARAMS,
    );
    this.player.attach({ stalled: () => this.client.stalled(), ready: () => this.client.ready() });
    this.client.onMessage = (frame) => this.frames.push(frame);
    this.ws = new WebSocket(address);
    this.ws.onopen = () => this.client.connected();
    this.ws.onmessage = (e) => this.client.receive(e.data);
    this.ws.onclose = () => this.client.disconnected();
  }

  /** Seconds between the element and where the room expects it; NaN until synced. */
  gap(): number {
    const expected = this.client.expected();
    return expected === undefined ? Number.NaN : this.player.now() - expected;
  }

  close(): void {
    this.ws.close();
  }
}
