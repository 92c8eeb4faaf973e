// Playing and pausing the service's player for the room. The service's own play/pause button
// does it, as the service undoes a bare pause of the video; the element itself is the fallback,
// and for a while the wanted state is kept against the service's own pauses and plays. A service
// that undoes every try must not start a fight without end: each want gets a few spaced tries.
import { QUIET_PLAY_PAUSE_MS, WANT_MAX_TRIES, WANT_MS, WANT_RETRY_MS, WANT_TRY_SPACING_MS } from './constants';

/** What a want reads and does of the video element. */
export interface WantVideo {
  readonly paused: boolean;
  play(): Promise<void>;
  pause(): void;
}

export interface WantEnv {
  /** Wall-clock instant in ms. */
  now(): number;
  /** Runs `fn` once after `ms` milliseconds. */
  later(fn: () => void, ms: number): void;
  video(): WantVideo | null;
  /** Clicks the service's play/pause button; false when the page has none. */
  clickButton(): boolean;
  /** The video's events until `ms` from now are echoes of our own doing. */
  quiet(ms: number): void;
}

export class PlayWant {
  private want: 'play' | 'pause' | null = null;
  private until = 0;
  private tries = 0;
  private lastTry = Number.NEGATIVE_INFINITY;
  private tryPending = false;

  constructor(private readonly env: WantEnv) {}

  /** Plays (true) or pauses (false) for the room. */
  set(play: boolean): void {
    const env = this.env;
    const v = env.video();
    if (!v) return;
    this.want = play ? 'play' : 'pause';
    this.until = env.now() + WANT_MS;
    this.tries = 0;
    this.lastTry = Number.NEGATIVE_INFINITY;
    env.quiet(QUIET_PLAY_PAUSE_MS);
    // Already so: the want alone guards it against the service's own moves.
    if (v.paused !== play) return;
    if (env.clickButton()) this.lastTry = env.now();
    else this.apply();
    // The service ignored the click, or it resumed or paused by itself right after.
    for (const ms of WANT_RETRY_MS) env.later(() => this.apply(), ms);
  }

  /** A play or pause event of the video: while the want lasts, the wanted state is restored. */
  onPlayOrPause(): void {
    if (this.want && this.env.now() < this.until) this.env.later(() => this.apply(), 0);
  }

  private apply(): void {
    const env = this.env;
    const v = env.video();
    const now = env.now();
    if (!v || !this.want || now > this.until || this.tries >= WANT_MAX_TRIES) return;
    const play = this.want === 'play';
    if (v.paused !== play) return;
    const wait = this.lastTry + WANT_TRY_SPACING_MS - now;
    if (wait > 0) {
      if (!this.tryPending) {
        this.tryPending = true;
        env.later(() => {
          this.tryPending = false;
          this.apply();
        }, wait);
      }
      return;
    }
    this.tries += 1;
    this.lastTry = now;
    env.quiet(QUIET_PLAY_PAUSE_MS);
    if (play) v.play().catch(() => undefined);
    else v.pause();
  }
}
