// A stand-in for the streaming service's web site, for tests: a catalogue page with title tiles,
// a title page with a hero image, and watch pages under "/video/watch/<id>/<id>" with a real
// video and the control bar, title elements and play/pause button the bridge relies on. Artwork
// comes from the service's image host. Every host of the service answers from here: a test puts
// it behind request interception (Chromium) or behind a loopback https server and proxy.
import { readFileSync } from 'node:fs';
import deployment from '@ruvo/deployment';

export const WATCH_ID = '0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d';
export const EPISODE_ID = '11111111-2222-4333-8444-555555555555';
export const OTHER_ID = 'abcdefab-cdef-4abc-8def-abcdefabcdef';
export const WEB_HOST = new URL(deployment.hbo_start_url).host;
export const ART_HOST: string = deployment.art_host;
export const WATCH_PATH = `/video/watch/${WATCH_ID}/${EPISODE_ID}`;
export const SHOW = 'A Casa do Dragão';
export const EPISODE = 'T1 E2:';
export const SUBTITLE = 'O Príncipe Rebelde';

export interface SiteResponse {
  status: number;
  headers: Record<string, string>;
  body: string | Buffer;
}

// Read where the module runs from: beside this file, or beside its bundle.
const serviceScript = readFileSync(new URL('./service.js', import.meta.url), 'utf8');

/** An SVG of the given size, so that the page sees the natural size the bridge tests. */
function image(width: number, height: number): string {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}"><rect width="100%" height="100%" fill="#456"/></svg>`;
}

export const artUrl = (name: string): string => `https://${ART_HOST}/images/${name}.svg?w=120`;

/** `seekMs`: how long the page's player holds the video after a seek (0: not at all). */
function page(title: string, body: string, seekMs = 0): string {
  return `<!doctype html><html><head><meta charset="utf-8" data-own><title>${title}</title>
<style data-own>body{margin:0;background:#000;color:#fff;font-family:sans-serif}video{width:100vw;height:100vh;display:block}
[data-testid="player-ux-controls"]{position:fixed;left:0;right:0;bottom:0;height:60px;background:#c00}</style>
<script src="/static/service.js" data-own data-seek-ms="${seekMs}"></script></head><body>${body}</body></html>`;
}

function catalogue(): string {
  const tile = (id: string, name: string) =>
    `<a href="/video/watch/${id}/${EPISODE_ID}" data-testid="${id}_tileImage"><img src="${artUrl(name)}" width="160" height="90"></a>`;
  return page(
    'HBO Max',
    `<main>${tile(WATCH_ID, 'tile-watch')}${tile(OTHER_ID, 'tile-other')}` +
      `<div data-testid="not-a-video-id_tileImage"><img src="${artUrl('tile-bad')}"></div>` +
      `<div data-testid="${OTHER_ID.replace('abcdefab', '12345678')}_tileImage"><img src="https://elsewhere.example/x.svg"></div></main>`,
  );
}

function titlePage(): string {
  return page(
    `${SHOW} | HBO Max`,
    `<div data-testid="details-hero-container"><img src="${artUrl('hero-wide')}"><img src="${artUrl('hero-narrow')}"><img src="${artUrl('hero-banner')}"></div>`,
  );
}

function watchPage(seekMs: number): string {
  return page(
    `${SHOW}: ${SUBTITLE} | HBO Max`,
    `<video src="/media/clip.webm" preload="auto" playsinline></video>
<div data-testid="player-ux-controls">
  <button data-testid="player-ux-play-pause-button">play/pause</button>
  <div data-testid="player-ux-asset-title">${SHOW}</div>
  <div data-testid="player-ux-season-episode">${EPISODE} </div>
  <div data-testid="player-ux-asset-subtitle">${SUBTITLE}</div>
  <div data-testid="player_controls_seekbar"></div>
</div>`,
    seekMs,
  );
}

/** A page that tries to take the view to another site, as a hostile or hijacked page would. */
function leavingPage(): string {
  return page(
    'Leaving',
    `<a id="away" href="https://evil.example/">away</a><script>setTimeout(() => { location.href = 'https://evil.example/'; }, 300);
setTimeout(() => { location.href = 'http://${WEB_HOST}/'; }, 800);</script>`,
  );
}

/**
 * A hostile page: reports as fast as it can with large forged states, calls commands that are
 * not its own and forges replies, all bounded. `window.__flood` holds what it got back.
 */
function floodingPage(): string {
  return page(
    'Flood',
    `<script>(() => {
  const shell = window.__RUVO_SHELL__;
  const result = window.__flood = { sent: 0, refused: 0, granted: 0, done: false };
  const big = 'x'.repeat(10000);
  const tally = (p) => p.then(() => result.granted++, () => result.refused++);
  let round = 0;
  (function burst() {
    for (let i = 0; i < 100; i++, result.sent++) {
      shell.invoke('hbo_report', { state: { kind: 'tick', present: false, overlay: false, flood: result.sent, big } }).catch(() => undefined);
      if (i % 10 === 0) for (const cmd of ['sign_out', 'config', 'hbo_cmd', 'hbo_open']) tally(shell.invoke(cmd, { action: 'play', url: 'https://play.max.com/', rect: [0, 0, 1, 1] }));
      // Forged replies reach only this document's own calls; these name none of them.
      document.dispatchEvent(new CustomEvent('ruvo-shell-reply', { detail: JSON.stringify({ id: 1e9 + result.sent, ok: true, value: 'null' }) }));
    }
    if (++round < 20) setTimeout(burst, 0); else result.done = true;
  })();
})();</script>`,
  );
}

/** A page that reloads itself with a new address as soon as it starts, without end. */
function loopingPage(): string {
  return page('Loop', `<script>location.replace('/test/loop?n=' + (Number(new URLSearchParams(location.search).get('n')) + 1));</script>`);
}

/** A page whose script never gives its thread back once its report saying so has been taken. */
function busyPage(): string {
  return page(
    'Busy',
    `<script>window.__RUVO_SHELL__.invoke('hbo_report', { state: { busy: true } }).then(() => { for (;;) {} });</script>`,
  );
}

const IMAGES: Record<string, [number, number]> = {
  'tile-watch': [320, 180],
  'tile-other': [320, 180],
  'tile-bad': [320, 180],
  'hero-wide': [1280, 720],
  'hero-narrow': [400, 600],
  'hero-banner': [1920, 400],
};

/**
 * Answers a request of the site. `range` is the request's Range header: the clip is served in
 * pieces as a media server does. `seekMs`: how long its player holds the video after a seek, as
 * the service's player takes about that long to land one; 0 lands seeks as the element does.
 */
export function siteResponse(host: string, path: string, clip: Buffer, range?: string, seekMs = 0): SiteResponse {
  const text = (body: string, type: string): SiteResponse => ({
    status: 200,
    headers: { 'content-type': type, 'cache-control': 'no-store' },
    body,
  });
  const bare = host.replace(/:\d+$/, '');
  if (bare === ART_HOST) {
    const size = IMAGES[/^\/images\/([\w-]+)\.svg$/.exec(path)?.[1] ?? ''];
    return size ? text(image(...size), 'image/svg+xml') : { status: 404, headers: {}, body: '' };
  }
  if (path === '/static/service.js') return text(serviceScript, 'text/javascript');
  if (path === '/media/clip.webm') return media(clip, range);
  if (path === '/' || path === '/catalogue') return text(catalogue(), 'text/html; charset=utf-8');
  if (path.startsWith('/video/watch/')) return text(watchPage(seekMs), 'text/html; charset=utf-8');
  if (path.startsWith('/title/')) return text(titlePage(), 'text/html; charset=utf-8');
  if (path === '/test/leave') return text(leavingPage(), 'text/html; charset=utf-8');
  if (path === '/test/flood') return text(floodingPage(), 'text/html; charset=utf-8');
  if (path === '/test/loop') return text(loopingPage(), 'text/html; charset=utf-8');
  if (path === '/test/busy') return text(busyPage(), 'text/html; charset=utf-8');
  return { status: 404, headers: { 'content-type': 'text/plain' }, body: 'not found' };
}

function media(clip: Buffer, range?: string): SiteResponse {
  const size = clip.length;
  const m = /^bytes=(\d+)-(\d*)$/.exec(range ?? '');
  const base = { 'content-type': 'video/webm', 'accept-ranges': 'bytes', 'cache-control': 'no-store' };
  if (!m) return { status: 200, headers: { ...base, 'content-length': String(size) }, body: clip };
  const start = Number(m[1]);
  const end = m[2] ? Math.min(Number(m[2]), size - 1) : size - 1;
  if (start >= size || start > end) return { status: 416, headers: { 'content-range': `bytes */${size}` }, body: '' };
  return {
    status: 206,
    headers: { ...base, 'content-range': `bytes ${start}-${end}/${size}`, 'content-length': String(end - start + 1) },
    body: clip.subarray(start, end + 1),
  };
}
