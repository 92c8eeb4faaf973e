// A stand-in for the streaming service's page: its player is a SimVideo that cannot change
// rate and lands seeks slowly, and its bridge reports a snapshot four times a second and after
// every command, as the real bridge does. The page's RemoteVideoPlayer is fed those snapshots
// and drives the stand-in through the same command words it sends to the real page.
import { type HboSnapshot, RemoteVideoPlayer } from '@ruvo/providers';
import { SimVideo } from './sim-video';

const REPORT_EVERY_MS = 250;
const SERVICE_SEEK_MS = 400;
/** How long a command takes to reach the service's player, in milliseconds. */
const COMMAND_MS = 20;

/** How much media the page holds after the playhead while it is not stalled, in seconds. */
const BUFFERED_AHEAD_SEC = 30;

export class StreamingPage {
  readonly video: SimVideo;
  readonly player: RemoteVideoPlayer;
  /** As WebKit does: a paused video reports readyState 2 however much media it holds. */
  pausedAtCurrentData = false;
  private readonly timer: ReturnType<typeof setInterval>;

  /** `drift`: how much faster than the clock the service's media runs. */
  constructor(
    readonly clock: () => number,
    drift = 1,
  ) {
    this.video = new SimVideo(clock, SERVICE_SEEK_MS, false, drift);
    this.player = new RemoteVideoPlayer(
      (action, value) => {
        // A command reaches the service's player through the native side a moment later.
        setTimeout(() => {
          if (action === 'play') this.video.play();
          else if (action === 'pause') this.video.pause();
          else this.video.seek(value ?? 0);
          this.report(`echo:${action}`);
        }, COMMAND_MS);
      },
      SERVICE_SEEK_MS,
      0,
      clock,
    );
    this.report('tick');
    this.timer = setInterval(() => this.report('tick'), REPORT_EVERY_MS);
  }

  close(): void {
    clearInterval(this.timer);
  }

  private report(kind: string): void {
    const v = this.video;
    const snap: HboSnapshot = {
      kind,
      present: true,
      t: v.now(),
      paused: v.paused,
      ended: false,
      rate: v.rate,
      rs: v.stalled || (v.paused && this.pausedAtCurrentData) ? 2 : 4,
      ahead: v.stalled ? 0 : BUFFERED_AHEAD_SEC,
      seeking: v.seeking,
      dur: null,
      title: 'Stand-in title',
      overlay: false,
    };
    this.player.update(snap);
  }
}
