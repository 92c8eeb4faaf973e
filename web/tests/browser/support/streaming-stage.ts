// The bridge script in Chromium inside the fake streaming site, reached at the service's real
// addresses through request interception, so the page sees the service's own origin. A stand-in
// for the shell's page object records every report the bridge sends.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { ART_HOST, siteResponse, WEB_HOST } from '../../streaming-site/site';
import { bundleForPage } from './bundle';
import { launchChromium } from './chromium';
import { makeClip } from './clip';

const BRIDGE_ENTRY = join(__dirname, '../../../hbo-bridge/src/index.ts');

/** Stands in for the shell: keeps each call, answers null. Runs before the bridge. */
const RECORDING_SHELL = `(() => {
  window.__calls = [];
  Object.defineProperty(window, '__RUVO_SHELL__', { value: Object.freeze({
    invoke(cmd, args) {
      window.__calls.push({ cmd, at: Date.now(), state: JSON.parse(JSON.stringify(args && args.state)) });
      return Promise.resolve(null);
    },
    listen() { return Promise.resolve(() => undefined); },
  }) });
  // Lets the test reach into the overlay's closed shadow root.
  const attach = Element.prototype.attachShadow;
  Element.prototype.attachShadow = function (init) {
    const root = attach.call(this, init);
    if (this.id === 'ruvo-overlay-host') window.__overlayRoot = root;
    return root;
  };
})();`;

export interface StreamingStage {
  browser: Browser;
  bridgeScript: string;
  /**
   * Opens `path` of the service's web host in a fresh context of `width` by `height`. With
   * `fakeClock` the page's timers are faked before the bridge starts, so its loop follows them.
   * `seekMs`: how long the site's player holds the video after a seek. `before` runs in the page
   * ahead of the bridge.
   */
  open(path: string, size?: { width: number; height: number }, fakeClock?: boolean, seekMs?: number, before?: string): Promise<Page>;
  close(): Promise<void>;
}

export async function startStreamingStage(): Promise<StreamingStage> {
  const dir = await mkdtemp(join(tmpdir(), 'ruvo-streaming-'));
  const contexts: BrowserContext[] = [];
  let browser: Browser | undefined;
  const close = async () => {
    await browser?.close();
    await rm(dir, { recursive: true, force: true });
  };
  try {
    const [clipPath, bridgeScript] = await Promise.all([makeClip(dir, 20), bundleForPage(BRIDGE_ENTRY, 'ruvoHboBridge')]);
    const clip = await readFile(clipPath);
    browser = await launchChromium();
    const b = browser;
    return {
      browser: b,
      bridgeScript,
      async open(path, size = { width: 1000, height: 600 }, fakeClock = false, seekMs = 0, before) {
        const context = await b.newContext({ viewport: size });
        contexts.push(context);
        if (fakeClock) await context.clock.install();
        await context.route('**/*', async (route) => {
          const url = new URL(route.request().url());
          if (url.protocol !== 'https:' || (url.host !== WEB_HOST && url.host !== ART_HOST)) return route.abort();
          const range = await route.request().headerValue('range');
          const r = siteResponse(url.host, url.pathname, clip, range ?? undefined, seekMs);
          await route.fulfill({ status: r.status, headers: r.headers, body: r.body });
        });
        await context.addInitScript(RECORDING_SHELL);
        if (before) await context.addInitScript(before);
        await context.addInitScript(bridgeScript);
        const page = await context.newPage();
        await page.goto(`https://${WEB_HOST}${path}`);
        return page;
      },
      close,
    };
  } catch (e) {
    await close();
    throw e;
  }
}
