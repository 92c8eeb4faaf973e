// The stage every browser test plays on: a loopback media server serving a bundled test page and
// a fresh clip, and one headless Chromium.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import { bundleForPage } from './bundle';
import { launchChromium } from './chromium';
import { makeClip } from './clip';
import { startMediaServer, type MediaServer } from './media-server';

export interface ClipStage {
  server: MediaServer;
  browser: Browser;
  /** The clip's bytes, also served whole at "/clip.webm". */
  clip: Buffer;
  close(): Promise<void>;
}

/**
 * Serves `pageModule` bundled under the global `globalName` at "/" and a clip of `clipSec`
 * seconds at "/clip.webm", and launches the browser.
 */
export async function startClipStage(pageModule: string, globalName: string, clipSec?: number): Promise<ClipStage> {
  const dir = await mkdtemp(join(tmpdir(), `ruvo-${globalName}-`));
  let server: MediaServer | undefined;
  let browser: Browser | undefined;
  const close = async () => {
    await browser?.close();
    await server?.close();
    await rm(dir, { recursive: true, force: true });
  };
  try {
    server = await startMediaServer();
    const [clipPath, script] = await Promise.all([makeClip(dir, clipSec), bundleForPage(pageModule, globalName)]);
    const clip = await readFile(clipPath);
    server.route('/', 'text/html', '<!doctype html><body><script src="/page.js"></script></body>');
    server.route('/page.js', 'text/javascript', script);
    server.media('/clip.webm', clip);
    browser = await launchChromium();
    return { server, browser, clip, close };
  } catch (e) {
    await close();
    throw e;
  }
}

export interface PagePerTest {
  readonly server: MediaServer;
  /** The clip's bytes, also served whole at "/clip.webm". */
  readonly clip: Buffer;
  /** The test page at "/", fresh for each test. */
  readonly page: Page;
}

/**
 * The stage (see startClipStage) for the tests of one file, started before them and closed after
 * them, and a new page of the test page for each test, closed after it.
 */
export function usePagePerTest(pageModule: string, globalName: string): PagePerTest {
  let stage: ClipStage | undefined;
  let page: Page | undefined;
  const started = (): ClipStage => {
    if (!stage) throw new Error('the stage is not set up');
    return stage;
  };

  beforeAll(async () => {
    stage = await startClipStage(pageModule, globalName);
  });

  afterAll(async () => {
    await stage?.close();
  });

  beforeEach(async () => {
    page = await started().browser.newPage();
    await page.goto(started().server.origin + '/');
  });

  afterEach(async () => {
    await page?.close();
  });

  return {
    get server() {
      return started().server;
    },
    get clip() {
      return started().clip;
    },
    get page() {
      if (!page) throw new Error('no test is running');
      return page;
    },
  };
}
