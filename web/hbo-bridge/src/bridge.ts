// The bridge inside the streaming service's page: it reports the service's player to the app,
// carries out the app's commands on it, hides the service's control bar and keeps the overlay's
// controls in its place.
import { bufferedAhead, type HboSnapshot, holdsMedia } from '@ruvo/providers';
import { Artwork, artOk, watchId } from './artwork';
import {
  ART_EVERY_RUNS,
  CONTROL_SELECTORS,
  LOOP_MS,
  MASK_STYLE_ID,
  MAX_TITLE_LENGTH,
  PLAY_PAUSE_BUTTON,
  QUIET_RATE_MS,
  QUIET_SEEK_MS,
  REPORTED_EVENTS,
  TICK_AFTER_MS,
} from './constants';
import { diagnostics } from './diagnostics';
import { EventReports, tellsNews } from './event-reports';
import { TitleNames, type Names } from './names';
import type { BridgeView } from './overlay/bridge-view';
import { Overlay } from './overlay/overlay';
import { PlayWant } from './want';

interface ShellPageApi {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
}

const now = (): number => Date.now();

export class Bridge implements BridgeView {
  masked = true;
  overlayOn = false;
  private quietUntil = 0;
  private lastSent = 0;
  private lastReport: HboSnapshot | null = null;
  private diagSent = false;
  private runs = 0;
  private readonly hooked = new WeakSet<HTMLVideoElement>();
  private readonly artwork = new Artwork();
  private readonly names = new TitleNames();
  private readonly mask: HTMLStyleElement;
  private readonly overlay: Overlay;
  private readonly want = new PlayWant({
    now,
    later: (fn, ms) => void setTimeout(fn, ms),
    video: () => this.video(),
    clickButton: () => {
      const button = this.doc.querySelector(PLAY_PAUSE_BUTTON);
      if (!(button instanceof HTMLElement)) return false;
      button.click();
      return true;
    },
    quiet: (ms) => void (this.quietUntil = now() + ms),
  });

  private readonly eventReports = new EventReports({
    now,
    later: (fn, ms) => void setTimeout(fn, ms),
    news: () => tellsNews(this.lastReport, this.snapshot(''), now() - this.lastSent),
    report: (kind) => this.report(kind),
  });

  constructor(private readonly doc: Document) {
    this.mask = doc.createElement('style');
    this.mask.id = MASK_STYLE_ID;
    this.overlay = new Overlay(this, doc);
  }

  start(): void {
    this.overlay.listenToKeys();
    setInterval(() => this.loop(), LOOP_MS);
  }

  /** The first video the service has loaded media into, else its first video. */
  video(): HTMLVideoElement | null {
    const videos = this.doc.getElementsByTagName('video');
    for (const v of videos) if (v.readyState > 0) return v;
    return videos[0] ?? null;
  }

  cmd(action: string, value?: number): void {
    if (action === 'controls') {
      this.masked = !value;
      this.applyMask();
      this.overlay.sync();
      this.report('controls');
      return;
    }
    if (action === 'overlay') {
      this.overlayOn = Boolean(value);
      this.overlay.sync();
      this.report('overlay');
      return;
    }
    const v = this.video();
    if (!v) return;
    // The loop may not have seen this element yet; the events the command causes must be reported.
    this.hook(v);
    const n = Number(value);
    switch (action) {
      case 'play':
      case 'pause':
        this.want.set(action === 'play');
        break;
      case 'seek':
        this.quietUntil = now() + QUIET_SEEK_MS;
        if (Number.isFinite(n)) v.currentTime = Math.max(0, n);
        break;
      case 'rate':
        this.quietUntil = now() + QUIET_RATE_MS;
        try {
          v.playbackRate = n;
        } catch {
          // A rate the element cannot take leaves it as it was.
        }
        break;
      case 'volume':
        if (Number.isFinite(n)) {
          v.volume = Math.min(1, Math.max(0, n));
          v.muted = n === 0;
        }
        break;
    }
    this.overlay.render();
  }

  intent(word: string, extra?: Partial<HboSnapshot>): void {
    this.report(`ruvo:${word}`, extra);
    this.overlay.poke();
  }

  meta(): Names {
    return this.names.read(this.doc, watchId(location.pathname));
  }

  currentArt(): string | null {
    return this.artwork.current(location.pathname, now());
  }

  artOk(address: string): boolean {
    return artOk(address);
  }

  private loop(): void {
    if (this.runs++ % ART_EVERY_RUNS === 0) this.artwork.collect(this.doc, now());
    this.applyMask();
    const v = this.video();
    if (v) this.hook(v);
    this.overlay.sync();
    if (now() - this.lastSent > TICK_AFTER_MS) this.report('tick');
  }

  private applyMask(): void {
    const text = this.masked ? `${CONTROL_SELECTORS.join(',')}{visibility:hidden!important;pointer-events:none!important}` : '';
    if (this.mask.textContent !== text) this.mask.textContent = text;
    // The service may drop or replace the head's children: the style goes back in.
    if (!this.mask.isConnected && this.doc.head) this.doc.head.appendChild(this.mask);
  }

  private hook(v: HTMLVideoElement): void {
    if (this.hooked.has(v)) return;
    this.hooked.add(v);
    for (const name of REPORTED_EVENTS) {
      v.addEventListener(name, () => {
        if (name === 'play' || name === 'pause') this.want.onPlayOrPause();
        this.eventReports.event(`${now() < this.quietUntil ? 'echo' : 'event'}:${name}`);
        this.overlay.render();
      });
    }
  }

  private report(kind: string, extra?: Partial<HboSnapshot>): void {
    this.lastSent = now();
    const state: HboSnapshot = { ...this.snapshot(kind), ...extra };
    this.lastReport = state;
    if (!this.diagSent && holdsMedia(state)) {
      this.diagSent = true;
      state.diag = diagnostics(this.doc);
    }
    const shell = (window as { __RUVO_SHELL__?: ShellPageApi }).__RUVO_SHELL__;
    if (!shell) return;
    try {
      shell.invoke('hbo_report', { state }).catch(() => undefined);
    } catch {
      // A report that cannot leave is dropped; the next one carries the current state.
    }
  }

  private snapshot(kind: string): HboSnapshot {
    const v = this.video();
    if (!v) return { kind, present: false, overlay: this.overlayOn };
    const { show, ep } = this.meta();
    return {
      kind,
      present: true,
      t: v.currentTime,
      paused: v.paused,
      ended: v.ended,
      rate: v.playbackRate,
      volume: v.volume,
      muted: v.muted,
      rs: v.readyState,
      ahead: bufferedAhead(v.buffered, v.currentTime),
      seeking: v.seeking,
      dur: Number.isFinite(v.duration) ? v.duration : null,
      title: (this.doc.title ?? '').slice(0, MAX_TITLE_LENGTH),
      controlsMasked: this.masked ? this.controlCount() : -1,
      overlay: this.overlayOn,
      art: this.currentArt(),
      show,
      ep,
    };
  }

  /** Elements the control selectors match, counted selector by selector. */
  private controlCount(): number {
    return CONTROL_SELECTORS.reduce((sum, selector) => sum + this.doc.querySelectorAll(selector).length, 0);
  }
}
