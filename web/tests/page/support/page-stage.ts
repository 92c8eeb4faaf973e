// The built page (index.html, app.js, style.css and its fonts) served from loopback to a headless Chromium,
// with a test shell in place of the desktop program's channel.
import { execFile } from 'node:child_process';
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { Browser, Page } from 'playwright-core';
import { expect } from 'vitest';
import { launchChromium } from '../../browser/support/chromium';
import { startMediaServer, type MediaServer } from '../../browser/support/media-server';
import type { CommandName } from '@ruvo/bridge';
import type { TestShell } from './test-shell';

export interface PageStage {
  browser: Browser;
  server: MediaServer;
  /** Opens the page with `shell` as its channel, at the given window size. */
  open(shell: TestShell, size?: { width: number; height: number }): Promise<Page>;
  close(): Promise<void>;
}

declare global {
  interface Window {
    __ruvoShellInvoke(cmd: string, args: string): Promise<{ value?: unknown; error?: string }>;
    __ruvoListeners: Record<string, ((e: { payload: unknown }) => void)[]>;
    /** Every notice the page raised, in order, shown now or already faded. */
    __notices: string[];
  }
}

/** `web`: the page's source folder, when not the one this file lies in. */
export async function startPageStage(web = join(__dirname, '../../..')): Promise<PageStage> {
  const dist = await mkdtemp(join(tmpdir(), 'ruvo-page-'));
  await promisify(execFile)(process.execPath, [join(web, 'build.mjs'), dist]);
  const server = await startMediaServer();
  for (const [file, type] of [
    ['index.html', 'text/html; charset=utf-8'],
    ['app.js', 'text/javascript'],
    ['style.css', 'text/css'],
  ] as const) {
    server.route(`/${file}`, type, await readFile(join(dist, file)));
  }
  for (const font of await readdir(join(dist, 'fonts')))
    server.route(`/fonts/${font}`, 'font/woff2', await readFile(join(dist, 'fonts', font)));
  server.route('/', 'text/html; charset=utf-8', await readFile(join(dist, 'index.html')));
  const browser = await launchChromium();
  return {
    browser,
    server,
    async open(shell, size = { width: 1280, height: 760 }) {
      const page = await browser.newPage({ viewport: size });
      await page.exposeFunction('__ruvoShellInvoke', async (cmd: string, args: string) => {
        try {
          return { value: await shell.invoke(cmd as CommandName, JSON.parse(args) ?? {}) };
        } catch (e) {
          return { error: e instanceof Error ? e.message : String(e) };
        }
      });
      await page.addInitScript(() => {
        window.__ruvoListeners = {};
        // A notice shows for a few seconds, which a loaded machine can spend before a test looks.
        window.__notices = [];
        document.addEventListener('DOMContentLoaded', () => {
          new MutationObserver((records) => {
            for (const record of records) for (const node of record.addedNodes) window.__notices.push(node.textContent ?? '');
          }).observe(document.getElementById('toast')!, { childList: true });
        });
        window.__RUVO_SHELL__ = {
          invoke: async (cmd, args) => {
            const answer = await window.__ruvoShellInvoke(cmd, JSON.stringify(args ?? {}));
            if ('error' in answer) throw answer.error;
            return answer.value;
          },
          listen: async (event, handler) => {
            (window.__ruvoListeners[event] ??= []).push(handler as (e: { payload: unknown }) => void);
            return () => {};
          },
        };
      });
      await page.goto(server.origin + '/');
      return page;
    },
    async close() {
      await browser.close();
      await server.close();
      await rm(dist, { recursive: true, force: true });
    },
  };
}

/** The last notice the page raised, shown now or already faded, or null: a notice shows for a few seconds, which a loaded machine can spend before a test looks. */
export const lastNotice = (page: Page) => page.evaluate(() => window.__notices.at(-1) ?? null);

/** Every notice the page raised so far, in order. */
export const notices = (page: Page) => page.evaluate(() => [...window.__notices]);

/** Sends a native event to the page, as the program does. */
export async function emit(page: Page, event: string, payload: unknown): Promise<void> {
  await page.evaluate(
    ([event, payload]) => {
      for (const handler of window.__ruvoListeners[event as string] ?? []) handler({ payload });
    },
    [event, payload] as const,
  );
}

/** Joins a room as the user does: the join dialog, the code typed, Enter. */
export async function joinInPage(page: Page, typed: string): Promise<void> {
  await page.click('#open-join');
  await page.fill('#code', typed);
  await page.keyboard.press('Enter');
}

/** The room's code, once the room screen shows one. */
export async function shownRoomCode(page: Page): Promise<string> {
  await expect.poll(() => page.locator('#room-code').textContent()).toMatch(/^[0-9A-Z]{8}$/);
  return (await page.locator('#room-code').textContent())!;
}
