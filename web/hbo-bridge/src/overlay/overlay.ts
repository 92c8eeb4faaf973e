// The app's player controls over the service's video. Clicks and keys never act on the player:
// each becomes a room intent, so that every member's player does the same. Only the volume is
// this member's own.
import type { BridgeView } from './bridge-view';
import { formatTime } from '../time-format';
import { icon, type IconName } from './icons';
import { OVERLAY_CSS } from './style';

const HOST_ID = 'ruvo-overlay-host';
/** How long a toggle's assumed state stands before the video's own state is shown again. */
const OPTIMISTIC_MS = 1500;
const IDLE_AFTER_MS = 2600;
const IDLE_AFTER_TAP_MS = 3500;
/** A single click in the middle waits this long for a second one. */
const DOUBLE_CLICK_MS = 230;
/** Mouse movement shorter than this (horizontal plus vertical, pixels) is not movement. */
const MOVE_MIN_PX = 3;

/** Keys that would open the service's episode drawer: swallowed. */
const SWALLOWED_KEYS = new Set(['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown']);
const KEY_ACTIONS: Record<string, string> = {
  Space: 'toggle',
  KeyK: 'toggle',
  ArrowLeft: 'back',
  KeyJ: 'back',
  ArrowRight: 'fwd',
  KeyL: 'fwd',
  KeyF: 'fullscreen',
  Escape: 'escape',
};

interface Elements {
  host: HTMLDivElement;
  layer: HTMLDivElement;
  flash: HTMLDivElement;
  center: HTMLDivElement;
  bar: HTMLDivElement;
  toggles: HTMLButtonElement[];
  info: HTMLDivElement;
  art: HTMLImageElement;
  show: HTMLElement;
  ep: HTMLElement;
  time: HTMLDivElement;
  scrub: HTMLInputElement;
  volume: HTMLInputElement;
}

// The track's filled share, which the style paints in the accent over the whole track.
function paintSlider(s: HTMLInputElement): void {
  s.style.setProperty('--p', `${(Number(s.value) / Number(s.max)) * 100}%`);
}

export class Overlay {
  private el: Elements | null = null;
  private shownPaused: boolean | null = null;
  private infoKey = '';
  private hideTimer: ReturnType<typeof setTimeout> | null = null;
  private touchShown = false;
  private lastPointer = 'mouse';
  private clickTimer: ReturnType<typeof setTimeout> | null = null;
  private dragging = false;
  private optimisticPaused: boolean | null = null;
  private optimisticAt = 0;
  private lastMove: { x: number; y: number } | null = null;

  constructor(
    private readonly bridge: BridgeView,
    private readonly doc: Document,
  ) {}

  /** Keys are caught on the window in the capture phase, before the service's own listeners. */
  listenToKeys(): void {
    window.addEventListener('keydown', (e) => this.onKey(e), true);
  }

  /** Shows the overlay while the app wants it over a masked player, hides it otherwise. */
  sync(): void {
    const wanted = this.bridge.overlayOn && this.bridge.masked && this.bridge.video() !== null;
    if (!wanted) {
      this.el?.host.style.setProperty('display', 'none', 'important');
      return;
    }
    if (!this.el) {
      this.el = this.build();
      this.poke();
    }
    // The service may replace the body, so the host hangs off the root element.
    if (!this.el.host.isConnected) this.doc.documentElement.appendChild(this.el.host);
    this.el.host.style.setProperty('display', 'block', 'important');
    this.render();
  }

  render(): void {
    const el = this.el;
    if (!el || !this.bridge.overlayOn) return;
    const paused = this.paused();
    if (paused !== this.shownPaused) {
      // Only on change: each rewrite moves the layout under the pointer.
      this.shownPaused = paused;
      for (const button of el.toggles) {
        button.replaceChildren(icon(this.doc, paused ? 'play' : 'pause'));
        button.setAttribute('aria-label', paused ? 'Reproduzir' : 'Pausar');
      }
    }
    this.renderInfo(el);
    const v = this.bridge.video();
    if (v && !this.dragging) {
      const d = Number.isFinite(v.duration) ? v.duration : 0;
      el.time.textContent = `${formatTime(v.currentTime)} / ${formatTime(d)}`;
      el.scrub.value = String(d ? Math.round((v.currentTime / d) * 1000) : 0);
      paintSlider(el.scrub);
      el.scrub.classList.toggle('dim', d === 0);
    }
    const idle = el.layer.classList.contains('idle');
    el.layer.classList.toggle('showc', paused || (this.touchShown && !idle));
    if (paused) {
      el.layer.classList.remove('idle');
      this.cancelIdle();
    } else if (!idle && this.hideTimer === null) {
      this.poke();
    }
  }

  /** Wakes the overlay and restarts the idle countdown. */
  poke(): void {
    const el = this.el;
    if (!el) return;
    el.layer.classList.remove('idle');
    el.layer.classList.toggle('showc', this.paused() || this.touchShown);
    this.cancelIdle();
    this.hideTimer = setTimeout(
      () => {
        this.hideTimer = null;
        const over = el.bar.matches(':hover') || el.center.matches(':hover');
        if (!this.paused() && !this.dragging && !over) this.goIdle();
        else this.poke();
      },
      this.touchShown ? IDLE_AFTER_TAP_MS : IDLE_AFTER_MS,
    );
  }

  act(action: string): void {
    switch (action) {
      case 'toggle': {
        const v = this.bridge.video();
        this.optimisticPaused = v ? !v.paused : false;
        this.optimisticAt = Date.now();
        this.render();
        // Resuming flashes and the centre controls go; pausing brings them up, its own feedback.
        if (!this.optimisticPaused) {
          this.touchShown = false;
          this.flash('mid-flash', 'play');
        }
        this.bridge.intent('toggle');
        this.render();
        return;
      }
      case 'back':
        this.flash('left', 'back', '−10 s');
        this.bridge.intent('back');
        return;
      case 'fwd':
        this.flash('right', 'fwd', '+10 s');
        this.bridge.intent('fwd');
        return;
      case 'full':
        this.bridge.intent('fullscreen');
        return;
      default:
        this.bridge.intent(action);
    }
  }

  private paused(): boolean {
    if (this.optimisticPaused !== null) {
      if (Date.now() - this.optimisticAt < OPTIMISTIC_MS) return this.optimisticPaused;
      this.optimisticPaused = null;
    }
    return this.bridge.video()?.paused ?? true;
  }

  private cancelIdle(): void {
    if (this.hideTimer !== null) clearTimeout(this.hideTimer);
    this.hideTimer = null;
  }

  private goIdle(): void {
    if (!this.el) return;
    this.cancelIdle();
    this.touchShown = false;
    this.el.layer.classList.add('idle');
    this.el.layer.classList.remove('showc');
  }

  private renderInfo(el: Elements): void {
    const { show, ep } = this.bridge.meta();
    const art = this.bridge.currentArt();
    const key = JSON.stringify([art, show, ep]);
    if (key === this.infoKey) return;
    this.infoKey = key;
    el.show.textContent = show;
    el.ep.textContent = ep;
    const validArt = art !== null && this.bridge.artOk(art);
    if (validArt) el.art.src = art;
    else el.art.removeAttribute('src');
    el.art.hidden = !validArt;
    el.info.classList.toggle('has', Boolean(show) || validArt);
    el.info.classList.toggle('art', validArt);
    el.info.title = [show, ep].filter(Boolean).join(' · ');
  }

  private flash(kind: 'left' | 'right' | 'mid-flash', glyph: IconName, label?: string): void {
    const flash = this.el?.flash;
    if (!flash) return;
    flash.className = `glass flash ${kind}`;
    flash.replaceChildren(icon(this.doc, glyph));
    if (label) flash.appendChild(this.make('span', '', label));
    // Computing the style again restarts the animation on repeated clicks.
    void getComputedStyle(flash).opacity;
    flash.classList.add('go');
  }

  private onKey(e: KeyboardEvent): void {
    if (!this.bridge.overlayOn || !this.bridge.masked) return;
    if (SWALLOWED_KEYS.has(e.code)) {
      e.preventDefault();
      e.stopImmediatePropagation();
      return;
    }
    const action = KEY_ACTIONS[e.code];
    if (!action) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    // Holding a skip key keeps skipping; holding the others acts once.
    if (!e.repeat || action === 'back' || action === 'fwd') this.act(action);
  }

  private onClick(e: MouseEvent): void {
    const el = this.el!;
    const target = e.target instanceof Element ? e.target : null;
    const button = target?.closest('button');
    if (button) {
      e.stopPropagation();
      this.act(button.dataset.action ?? '');
      this.poke();
      return;
    }
    if (target?.closest('.bar')) return;
    if (this.lastPointer !== 'mouse') {
      if (el.layer.classList.contains('showc') && !this.paused()) {
        this.touchShown = false;
        this.goIdle();
      } else {
        this.touchShown = true;
        this.poke();
      }
      return;
    }
    const x = e.clientX / window.innerWidth;
    if (x < 1 / 3) this.act('back');
    else if (x > 2 / 3) this.act('fwd');
    else {
      this.cancelClick();
      this.clickTimer = setTimeout(() => {
        this.clickTimer = null;
        this.act('toggle');
      }, DOUBLE_CLICK_MS);
    }
  }

  private onDoubleClick(e: MouseEvent): void {
    const target = e.target instanceof Element ? e.target : null;
    if (this.lastPointer !== 'mouse' || target?.closest('button, .bar')) return;
    const x = e.clientX / window.innerWidth;
    // In the outer thirds the two clicks have already skipped twice.
    if (x < 1 / 3 || x > 2 / 3) return;
    this.cancelClick();
    this.act('fullscreen');
  }

  private onPointerMove(e: PointerEvent): void {
    if (e.pointerType !== 'mouse') return;
    // A resting cursor gets movements whenever the content under it changes.
    const last = this.lastMove;
    if (last && Math.abs(e.screenX - last.x) + Math.abs(e.screenY - last.y) < MOVE_MIN_PX) return;
    this.lastMove = { x: e.screenX, y: e.screenY };
    this.lastPointer = 'mouse';
    this.poke();
  }

  private cancelClick(): void {
    if (this.clickTimer !== null) clearTimeout(this.clickTimer);
    this.clickTimer = null;
  }

  private make<K extends keyof HTMLElementTagNameMap>(tag: K, className = '', text = ''): HTMLElementTagNameMap[K] {
    const node = this.doc.createElement(tag);
    if (className) node.className = className;
    if (text) node.textContent = text;
    return node;
  }

  private button(className: string, action: string, label: string, glyph: IconName, small?: string): HTMLButtonElement {
    const b = this.make('button', className);
    b.type = 'button';
    b.dataset.action = action;
    b.setAttribute('aria-label', label);
    b.appendChild(icon(this.doc, glyph));
    if (small) b.appendChild(this.make('small', '', small));
    return b;
  }

  private slider(className: string, max: number, value: number, label: string): HTMLInputElement {
    const s = this.make('input', className);
    s.type = 'range';
    s.min = '0';
    s.max = String(max);
    s.value = String(value);
    s.setAttribute('aria-label', label);
    paintSlider(s);
    s.addEventListener('input', () => paintSlider(s));
    return s;
  }

  private build(): Elements {
    const host = this.make('div');
    host.id = HOST_ID;
    const root = host.attachShadow({ mode: 'closed' });
    const style = this.make('style', '', OVERLAY_CSS);
    const layer = this.make('div', 'layer');
    const flash = this.make('div', 'glass flash');
    flash.setAttribute('aria-hidden', 'true');

    const center = this.make('div', 'center');
    const bigToggle = this.button('glass big', 'toggle', 'Reproduzir', 'play');
    center.append(
      this.button('glass mid', 'back', 'Voltar 10 segundos', 'back', '10'),
      bigToggle,
      this.button('glass mid', 'fwd', 'Avançar 10 segundos', 'fwd', '10'),
    );

    const bar = this.make('div', 'glass bar');
    const info = this.make('div', 'info');
    const art = this.make('img');
    art.alt = '';
    art.hidden = true;
    const names = this.make('div', 'names');
    const show = this.make('b');
    const ep = this.make('span');
    names.append(show, ep);
    info.append(art, names);
    const barToggle = this.button('', 'toggle', 'Reproduzir', 'play');
    const time = this.make('div', 'time', '0:00 / 0:00');
    const scrub = this.slider('scrub', 1000, 0, 'Posição');
    const vol = this.make('div', 'vol');
    vol.title = 'Volume (só para você)';
    const volume = this.slider('volume', 100, 100, 'Volume');
    vol.append(icon(this.doc, 'volume'), volume);
    bar.append(info, barToggle, time, scrub, vol, this.button('', 'full', 'Tela cheia', 'full'));

    layer.append(this.make('div', 'shade'), flash, center, bar);
    root.append(style, layer);

    const el: Elements = { host, layer, flash, center, bar, toggles: [bigToggle, barToggle], info, art, show, ep, time, scrub, volume };
    this.listen(el);
    return el;
  }

  private listen(el: Elements): void {
    el.layer.addEventListener('pointerdown', (e) => (this.lastPointer = e.pointerType || 'mouse'), true);
    el.layer.addEventListener('click', (e) => this.onClick(e));
    el.layer.addEventListener('dblclick', (e) => this.onDoubleClick(e));
    el.layer.addEventListener('pointermove', (e) => this.onPointerMove(e));
    // The service would open its episode drawer behind the overlay and shrink the video.
    el.layer.addEventListener(
      'wheel',
      (e) => {
        e.preventDefault();
        e.stopPropagation();
        this.poke();
      },
      { passive: false },
    );
    el.layer.addEventListener('contextmenu', (e) => e.preventDefault());
    el.volume.addEventListener('input', () => {
      const v = this.bridge.video();
      if (v) {
        v.volume = Number(el.volume.value) / 100;
        v.muted = v.volume === 0;
      }
      this.poke();
    });
    el.scrub.addEventListener('input', () => {
      this.dragging = true;
      const v = this.bridge.video();
      if (v && Number.isFinite(v.duration)) {
        const at = (Number(el.scrub.value) / 1000) * v.duration;
        el.time.textContent = `${formatTime(at)} / ${formatTime(v.duration)}`;
      }
      this.poke();
    });
    el.scrub.addEventListener('change', () => {
      this.dragging = false;
      const v = this.bridge.video();
      if (v && Number.isFinite(v.duration)) {
        this.bridge.intent('seek', { to: (Number(el.scrub.value) / 1000) * v.duration });
      }
    });
  }
}
