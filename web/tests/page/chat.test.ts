// A long chat in Chromium with the page's real structure and style: the newest line shows,
// the user can scroll back to the first one, and the lines laid out stay few however long the
// chat grows.
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { bundleForPage } from '../browser/support/bundle';
import type * as ChatPage from './support/chat-page';
import { type PageStage, startPageStage } from './support/page-stage';
import { TestShell } from './support/test-shell';

declare global {
  interface Window {
    chatPage: typeof ChatPage;
  }
}

let stage: PageStage;
let script: string;

beforeAll(async () => {
  [stage, script] = await Promise.all([startPageStage(), bundleForPage(join(__dirname, 'support/chat-page.ts'), 'chatPage')]);
});

afterAll(async () => {
  await stage?.close();
});

/**
 * A page with a chat of `lines` lines. Nobody signed in: the page stays on the entry screen and
 * leaves the chat list to the test.
 */
async function chatOf(lines: number): Promise<{ page: Page; list: Locator }> {
  const page = await stage.open(new TestShell('http://127.0.0.1:9', null));
  await page.waitForSelector('#entry:not([hidden])');
  await page.addScriptTag({ content: script });
  await page.evaluate((n) => window.chatPage.addLines(n), lines);
  return { page, list: page.locator('#messages') };
}

/** Whether the chat's view shows its end. */
const atTheEnd = (list: Locator) => list.evaluate((l) => Math.abs(l.scrollTop + l.clientHeight - l.scrollHeight) <= 1);

/** How many lines of the chat are laid out. */
const laidOut = (list: Locator) => list.evaluate((l) => [...l.children].filter((li) => li.getClientRects().length > 0).length);

/** The text of the line at the top of the chat's view, and how far it sits from that top, in pixels. */
const topLine = (page: Page) =>
  page.$eval('#messages', (list) => {
    const top = list.getBoundingClientRect().top;
    const line = [...list.children].find((li) => li.getBoundingClientRect().bottom > top)!;
    return { text: line.lastChild!.textContent, offset: Math.round(line.getBoundingClientRect().top - top) };
  });

it('shows the newest of 2000 lines, lays out a few hundred, and scrolls back to the first one', async () => {
  const { page, list } = await chatOf(2000);
  expect(await list.locator('li').count()).toBe(2000);
  expect(await atTheEnd(list)).toBe(true);
  await expect(list.locator('li').last().isVisible()).resolves.toBe(true);
  expect(await laidOut(list)).toBeLessThanOrEqual(400);

  // Each scroll to the top brings older lines in above the one shown there, which stays in place.
  let steps = 0;
  for (;;) {
    await list.evaluate((l) => l.scrollTo({ top: 0 }));
    const before = await topLine(page);
    if (before.text === 'linha 0') break;
    await expect.poll(async () => (await topLine(page)).text === before.text && (await list.evaluate((l) => l.scrollTop)) > 0).toBe(true);
    expect(Math.abs((await topLine(page)).offset - before.offset)).toBeLessThanOrEqual(1);
    expect(++steps).toBeLessThan(20);
  }
  expect(steps).toBeGreaterThan(0);

  // A new line brings the view back to the end.
  await page.evaluate(() => window.chatPage.addLines(1));
  await expect(list.locator('li').last().isVisible()).resolves.toBe(true);
  expect(await atTheEnd(list)).toBe(true);
});

it('keeps the newest 5000 lines of a chat that goes on and on', async () => {
  const { list } = await chatOf(5300);
  expect(await list.locator('li').count()).toBe(5000);
  expect(
    await list
      .locator('li')
      .first()
      .evaluate((li) => li.lastChild!.textContent),
  ).toBe('linha 300');
  await expect(list.locator('li').last().isVisible()).resolves.toBe(true);
  expect(await laidOut(list)).toBeLessThanOrEqual(400);
});
