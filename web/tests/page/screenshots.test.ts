// The look at the window's default size and at its minimum: the entry, home, room and create
// dialog, photographed into build/screenshots (or RUVO_SCREENSHOTS) for people to look at, with
// the checks a photo cannot make by itself.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import type { Member } from '../rooms/support/member';
import { pageFixture } from './support/fixture';
import { createRoom, fill, leaveAll } from './support/members';

const f = pageFixture();
const out = process.env.RUVO_SCREENSHOTS ?? join(__dirname, '../../../build/screenshots');
const SIZES = [
  { width: 1280, height: 760 },
  { width: 720, height: 480 },
];
let members: Member[] = [];

beforeAll(async () => {
  await mkdir(out, { recursive: true });
  const base = f.rooms().base;
  const rooms = await Promise.all([createRoom(base, 'Carla', 'Maratona de domingo'), createRoom(base, 'Davi', 'Clássicos')]);
  members = [...(await fill(base, rooms[0]!, ['Carla', 'Edu', 'Fabi', 'Gui', 'Helo', 'Ivo'])), ...(await fill(base, rooms[1]!, ['Davi']))];
});

afterAll(async () => {
  await leaveAll(members);
});

/** Nothing sticks out of the window: the document never scrolls. */
async function fitsTheWindow(page: Page): Promise<void> {
  const overflow = await page.evaluate(() => ({
    x: document.documentElement.scrollWidth - window.innerWidth,
    y: document.documentElement.scrollHeight - window.innerHeight,
  }));
  expect(overflow).toEqual({ x: 0, y: 0 });
}

it.each(SIZES)('looks right at $width x $height', async (size) => {
  const name = (screen: string) => join(out, `${screen}-${size.width}x${size.height}.png`);
  const entry = await f.open(null, undefined, size);
  await entry.page.waitForSelector('#entry:not([hidden])');
  await fitsTheWindow(entry.page);
  await entry.page.screenshot({ path: name('entry') });

  const { page } = await f.open({ uid: 'ana', name: 'Ana' }, undefined, size);
  await expect.poll(() => page.locator('#rooms .room-card').count()).toBe(2);
  await fitsTheWindow(page);
  await page.screenshot({ path: name('home') });

  await page.click('#open-create');
  await page.fill('#create-title', 'Sessão da noite');
  const dialog = await page.locator('#create-dialog').boundingBox();
  expect(dialog!.width).toBeGreaterThanOrEqual(360);
  await page.screenshot({ path: name('create') });
  await page.keyboard.press('Enter');
  await page.waitForSelector('#room:not([hidden])');
  await expect.poll(() => page.locator('#people li').count()).toBe(1);
  await page.fill('#chat-text', 'Começa às 21h, tragam pipoca!');
  await page.press('#chat-text', 'Enter');
  await expect.poll(() => page.locator('#messages li').count()).toBe(1);
  await fitsTheWindow(page);
  // The panel keeps its width; the notice lies over it, never over the screen.
  const [panel, screen] = await Promise.all([page.locator('.panel').boundingBox(), page.locator('#screen').boundingBox()]);
  expect(panel!.width).toBe(340);
  await page.click('#copy-code');
  await page.waitForSelector('#toast.show');
  const notice = (await page.locator('#toast').boundingBox())!;
  expect(notice.x).toBeGreaterThanOrEqual(screen!.x + screen!.width);
  await page.screenshot({ path: name('room') });
});

/**
 * Where each background light stands at the start of its drift, in window pixels: a disc 60 % of
 * the larger side, the first from the top left, the second from the right, the third from the
 * bottom. The lights are drawn small and scaled up; this is what the user sees.
 */
const lightBoxes = (page: Page) =>
  page.$$eval('.aurora i', (lights) => {
    for (const light of lights) for (const drift of light.getAnimations()) drift.currentTime = 0;
    return lights.map((light) => {
      const box = light.getBoundingClientRect();
      return [box.left, box.top, box.right, box.bottom].map(Math.round);
    });
  });

it.each(SIZES)('draws the background lights at their full size at $width x $height, moving or not', async (size) => {
  const { page } = await f.open(null, undefined, size);
  const vmax = Math.max(size.width, size.height) / 100;
  const disc = 60 * vmax;
  const at = (left: number, top: number) => [left, top, left + disc, top + disc].map(Math.round);
  const expected = [
    at(-18 * vmax, -20 * vmax),
    at(size.width + 26 * vmax - disc, size.height / 10),
    at(size.width / 5, size.height + 30 * vmax - disc),
  ];
  expect(await lightBoxes(page)).toEqual(expected);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  expect(await lightBoxes(page)).toEqual(expected);
});

it('keeps the background lights still when the system asks for reduced motion', async () => {
  const { page } = await f.open(null);
  const animations = () => page.$$eval('.aurora i', (lights) => lights.map((l) => getComputedStyle(l).animationName));
  expect(await animations()).toEqual(['drift', 'drift', 'drift']);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  expect(await animations()).toEqual(['none', 'none', 'none']);
});
