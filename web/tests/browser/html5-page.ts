// Runs inside the test page: an Html5Player over a fresh video element, with its hook calls
// recorded and a clock the test can move ahead.
import { Html5Player } from '@ruvo/providers';

export class Rig {
  readonly el: HTMLVideoElement;
  readonly player: Html5Player;
  readonly calls: string[] = [];
  /** Added to the page's clock, to make a seek look slower than it was. */
  clockOffsetMs = 0;

  constructor(src?: string) {
    this.el = document.createElement('video');
    this.el.muted = true;
    document.body.append(this.el);
    this.player = new Html5Player(this.el, undefined, () => performance.now() + this.clockOffsetMs);
    this.player.attach({ stalled: () => this.calls.push('stalled'), ready: () => this.calls.push('ready') });
    if (src !== undefined) this.el.src = src;
  }

  /** Seeks through the player and resolves once the element has landed. */
  async seek(sec: number): Promise<void> {
    const landed = nextEvent(this.el, 'seeked');
    this.player.seek(sec);
    await landed;
  }
}

/** Resolves on the target's next `type` event; rejects after `ms`. */
export function nextEvent(target: EventTarget, type: string, ms = 15000): Promise<void> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      target.removeEventListener(type, done);
      reject(new Error(`no "${type}" event within ${ms} ms`));
    }, ms);
    function done() {
      clearTimeout(timer);
      resolve();
    }
    target.addEventListener(type, done, { once: true });
  });
}
