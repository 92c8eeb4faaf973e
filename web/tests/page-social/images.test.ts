// Avatar and banner from the page against the real rooms server: the picked file framed in the
// crop editor, uploaded, and shown with the position chosen; and each refusal's notice.
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { devHeaders, pageFixture } from '../page/support/fixture';
import type { TestShell } from '../page/support/test-shell';
import { bmp, png } from './support/images';
import { clearNotices, home as homeOf, peopleCalls, toast } from './support/social';

const f = pageFixture();
const home = (user: { uid: string; name: string }) => homeOf(f, user);

let dir: string;
const file = (name: string) => join(dir, name);
beforeAll(async () => {
  dir = await mkdtemp(join(tmpdir(), 'ruvo-images-'));
  await writeFile(file('wide.png'), png(300, 100));
  await writeFile(file('square.png'), png(120, 120));
  await writeFile(file('wider-than-served.png'), png(4097, 1));
  await writeFile(file('picture.bmp'), bmp(40, 40));
  await writeFile(file('notes.png'), 'not a picture at all');
  await writeFile(file('huge.png'), Buffer.alloc(20 * 1024 * 1024 + 1));
});
afterAll(() => rm(dir, { recursive: true, force: true }));

async function openProfile(page: Page): Promise<void> {
  await page.click('#me');
  await page.click('#open-profile');
  await page.waitForSelector('#profile-dialog[open]');
}

/** Presses the pointer in the middle of the crop frame, moves it by (dx, dy) and lets go. */
async function drag(page: Page, dx: number, dy: number): Promise<void> {
  const box = (await page.locator('#crop-frame').boundingBox())!;
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y + dy, { steps: 4 });
  await page.mouse.up();
}

const uploads = (shell: TestShell) => shell.count('upload_profile_image');
const positions = (shell: TestShell) =>
  peopleCalls(shell, '/v1/me/profile').map((c) => c.args.body as Record<string, Record<string, number>>);
const background = (page: Page, selector: string) => page.$eval(selector, (el: HTMLElement) => el.style.backgroundImage);

it('frames a wide avatar and a square banner, uploads them and shows them where they were put', async () => {
  const ANA = { uid: 'ana6', name: 'Ana' };
  const { page, shell } = await home(ANA);
  await expect.poll(() => page.locator('#me-name').textContent()).toBe('Ana (teste local)');
  await openProfile(page);

  // A picture three times as wide as high, in the round avatar frame: it moves only sideways.
  shell.pickable = file('wide.png');
  await page.click('#pf-avatar');
  await page.waitForSelector('#crop-dialog[open]');
  expect(await page.textContent('#crop-title')).toBe('Ajustar foto');
  // A round frame as high as it is wide.
  const frame = (await page.locator('#crop-frame').boundingBox())!;
  expect([await page.$eval('#crop-frame', (el) => el.classList.contains('round')), frame.height]).toEqual([true, frame.width]);
  await drag(page, -60, -60);
  await page.locator('#crop-zoom').fill('2');
  await page.click('#crop-dialog button[value="ok"]');
  await expect.poll(() => toast(page)).toBe('Foto atualizada');
  expect(uploads(shell)).toBe(1);
  const avatarPos = positions(shell).at(-1)!.avatarPos!;
  // Sent with its members in this order.
  expect(Object.keys(avatarPos)).toEqual(['x', 'y', 'z', 'ar']);
  expect(avatarPos).toMatchObject({ y: 50, z: 2, ar: 3 });
  expect(avatarPos.x).toBeGreaterThan(50);
  expect(avatarPos.x).toBeLessThanOrEqual(100);

  // A square picture as a banner: as wide as the frame, so it moves only up and down.
  shell.pickable = file('square.png');
  await page.click('#pf-banner-btn');
  await page.waitForSelector('#crop-dialog[open]');
  expect(await page.textContent('#crop-title')).toBe('Ajustar banner');
  expect(await page.$eval('#crop-frame', (el) => el.classList.contains('round'))).toBe(false);
  expect(await page.locator('#crop-zoom').inputValue()).toBe('1');
  await drag(page, 40, 30);
  await page.click('#crop-dialog button[value="ok"]');
  await expect.poll(() => toast(page)).toBe('Banner atualizado');
  const bannerPos = positions(shell).at(-1)!.bannerPos!;
  expect(bannerPos).toMatchObject({ x: 50, z: 1, ar: 1 });
  expect(bannerPos.y).toBeLessThan(50);

  // The server keeps both, and the page shows them from its answer at every refresh.
  const res = await fetch(f.rooms().base + '/v1/me', { headers: devHeaders(ANA) });
  const profile = (await res.json()) as Record<string, unknown>;
  expect(profile).toMatchObject({ avatarPos, bannerPos });
  expect(await background(page, '#me')).toBe(`url("${profile.avatar}")`);
  expect(await background(page, '#pf-banner')).toBe(`url("${profile.banner}")`);
  expect(await page.$eval('#pf-avatar', (el: HTMLElement) => [el.classList.contains('has-img'), el.style.backgroundPosition])).toEqual([
    true,
    `${avatarPos.x}% 50%`,
  ]);
  // The server's own copy of the picture, as WebP.
  const image = await fetch(String(profile.avatar));
  expect([image.status, image.headers.get('content-type')]).toEqual([200, 'image/webp']);

  // Her own page shows the picture, and her initial beneath it stays unseen.
  await page.click('#profile-dialog button[value="cancel"]');
  await page.click('#me');
  await page.click('#open-my-page');
  await page.waitForSelector('#page-dialog[open]');
  expect(
    await page.$eval('#pg-avatar', (el: HTMLElement) => [el.style.backgroundImage, el.textContent, getComputedStyle(el).color]),
  ).toEqual([`url("${profile.avatar}")`, 'A', 'rgba(0, 0, 0, 0)']);
});

it('says why a picture is refused, and uploads nothing the user did not confirm', async () => {
  const BIA = { uid: 'bia6', name: 'Bia' };
  const { page, shell } = await home(BIA);
  await openProfile(page);
  const cases: {
    what: string;
    pick: string | null;
    setup?: () => Promise<void>;
    /** How the crop dialog closes, when it opens. */
    close?: 'ok' | 'cancel';
    notice: string | null;
  }[] = [
    { what: 'the dialog cancelled', pick: null, notice: null },
    { what: 'a file over 20 MB', pick: 'huge.png', notice: 'A imagem passa de 20 MB.' },
    { what: 'a file that is no picture', pick: 'notes.png', notice: 'Use PNG, JPG, WebP ou GIF.' },
    { what: 'the crop cancelled', pick: 'square.png', close: 'cancel', notice: null },
    // The browser shows a BMP; the rooms server takes none.
    { what: 'a picture of a kind the server refuses', pick: 'picture.bmp', close: 'ok', notice: 'Use PNG, JPG, WebP ou GIF.' },
    {
      what: 'a picture wider than the server serves',
      pick: 'wider-than-served.png',
      close: 'ok',
      notice: 'Imagem grande demais: até 4096 pixels de lado.',
    },
    {
      what: 'too many uploads within the hour',
      pick: 'square.png',
      close: 'ok',
      notice: 'Muitos envios. Tente mais tarde.',
      // Uploads behind the page's back use up the hour's allowance.
      async setup() {
        let status = 0;
        for (let i = 0; i < 100 && status !== 429; i++) {
          const res = await fetch(`${f.rooms().base}/v1/me/image?kind=banner`, {
            method: 'POST',
            headers: { ...devHeaders(BIA), 'Content-Type': 'application/octet-stream' },
            body: new Uint8Array(png(2, 2)),
          });
          status = res.status;
          if (status !== 429) expect(status).toBe(200);
        }
        expect(status).toBe(429);
      },
    },
  ];
  for (const c of cases) {
    await c.setup?.();
    await clearNotices(page);
    const [uploadsBefore, positionsBefore] = [uploads(shell), positions(shell).length];
    shell.pickable = c.pick && file(c.pick);
    await page.click('#pf-avatar');
    await expect.poll(() => shell.count('pick_profile_image'), { message: c.what }).toBe(cases.indexOf(c) + 1);
    if (c.close) {
      await page.waitForSelector('#crop-dialog[open]');
      await page.click(`#crop-dialog button[value="${c.close}"]`);
      expect(await page.locator('#crop-dialog').evaluate((d: HTMLDialogElement) => d.open)).toBe(false);
    }
    if (c.notice) await expect.poll(() => toast(page), { message: c.what }).toBe(c.notice);
    else expect(await page.isVisible('#toast.show'), c.what).toBe(false);
    expect(await page.locator('#crop-dialog').evaluate((d: HTMLDialogElement) => d.open), c.what).toBe(false);
    expect(uploads(shell) - uploadsBefore, c.what).toBe(c.close === 'ok' ? 1 : 0);
    // The position goes only with a stored image.
    expect(positions(shell).length, c.what).toBe(positionsBefore);
  }
  expect(await page.$eval('#me', (el) => el.classList.contains('has-img'))).toBe(false);
});
