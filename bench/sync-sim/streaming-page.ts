// The streaming service's page as the sync client meets it: a video inside another webview,
// known only from the bridge's snapshots every 250 ms and driven by commands, each crossing the
// native side with a small delay. The page side is the real RemoteVideoPlayer.
import { RemoteVideoPlayer } from '@ruvo/providers';
import type { VirtualTime } from '@ruvo/sync-core';
import type { Rng } from './rng';
import { type MediaTiming, SimVideoElement } from './video-element';

/** The bridge script's loop period, in ms. */
const SNAPSHOT_EVERY_MS = 250;
/** Delay of a command or a snapshot crossing between the two webviews, in ms. */
const HOP_MIN_MS = 3;
const HOP_MAX_MS = 15;
/** The seek latency the page's remote player is built with, in ms. */
const REMOTE_SEEK_LATENCY_MS = 400;

export const STREAMING_TIMING: MediaTiming = {
  seekMedianMs: 400,
  seekSigma: 0.2,
  startMedianMs: 150,
  startSigma: 0.5,
  loadMs: 2500,
  readNoiseMs: 8,
};

/** An ordered hop between the webviews: a later message never overtakes an earlier one. */
class Hop {
  private last = Number.NEGATIVE_INFINITY;
  constructor(
    private readonly vt: VirtualTime,
    private readonly rng: Rng,
  ) {}
  carry(fn: () => void): void {
    const at = Math.max(this.vt.now() + this.rng.uniform(HOP_MIN_MS, HOP_MAX_MS), this.last);
    this.last = at;
    this.vt.schedule(fn, at - this.vt.now());
  }
}

export class SimStreamingPage {
  readonly video: SimVideoElement;
  readonly player: RemoteVideoPlayer;

  constructor(vt: VirtualTime, rng: Rng, clock: () => number, stallAfterMs: number, timing: MediaTiming, driftPpm: number) {
    const video = new SimVideoElement(vt, rng.fork(), timing, driftPpm);
    const toVideo = new Hop(vt, rng.fork());
    const toPage = new Hop(vt, rng.fork());
    this.video = video;
    this.player = new RemoteVideoPlayer(
      (action, value) =>
        toVideo.carry(() => {
          if (action === 'play') void video.play();
          else if (action === 'pause') video.pause();
          else if (value !== undefined && value <= 86400) video.currentTime = value;
        }),
      REMOTE_SEEK_LATENCY_MS,
      stallAfterMs,
      clock,
    );
    const report = (): void => {
      const snap = video.loaded
        ? {
            present: true,
            t: video.currentTime,
            paused: video.paused,
            ended: video.ended,
            rate: video.playbackRate,
            rs: video.readyState,
            seeking: video.seeking,
            dur: video.duration,
          }
        : { present: false };
      toPage.carry(() => this.player.update(snap));
      vt.schedule(report, SNAPSHOT_EVERY_MS);
    };
    vt.schedule(report, rng.uniform(0, SNAPSHOT_EVERY_MS));
  }
}
